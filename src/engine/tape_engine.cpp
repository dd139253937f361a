/*
 * Joins the source walk to the volume writer: a run and a counting pass each build a fresh walk,
 * and a visitor turns what it finds into written files or into sums. Opening the output comes
 * first and forgets the volume's form; starting or continuing a volume then sets the counters,
 * name tables and VOL1 that later files build on. Progress is one shared object, which the volume
 * writer updates before it calls back here after a record.
 */
#include "engine/tape_engine.hpp"

#include "platform/text.hpp"

namespace reelwright {

// The walk's visitor of a run: each file it is handed is written.
class TapeEngine::Writer final : public WalkVisitor {
public:
    explicit Writer(TapeEngine& engine) : m_engine(engine) {}
    void File(const std::string& path, const ListedFile* listed) override { m_engine.WriteFile(path, listed); }
    void Met(const JobEvent& event) override { m_engine.Report(event); }
    void Between() override { m_engine.m_volume.EventPoint(); }
    [[nodiscard]] bool WantsAhead() const override { return m_engine.ReadFilesAhead && !m_engine.m_readAhead.Active(); }
    void Ahead(std::vector<SourceFile>&& files) override
    {
        if (files.size() >= 2) {  // fewer: nothing to gain
            m_engine.m_readAhead.Start(std::move(files));
        }
    }
    void LeavingDirectory() override { m_engine.m_readAhead.Stop(); }

private:
    TapeEngine& m_engine;
};

// The walk's visitor of a counting pass: the files and their listed sizes
// are summed; nothing is read, written or reported.
class TapeEngine::Counter final : public WalkVisitor {
public:
    explicit Counter(VolumeWriter& volume) : m_volume(volume) {}
    void File(const std::string& /*path*/, const ListedFile* listed) override
    {
        ++Totals.Files;
        // A file without a listing still counts, with no bytes: listed files of 100 and 50 bytes
        // and one unlisted give 3 files and 150 bytes.
        Totals.Bytes += listed != nullptr ? listed->Facts.Size : 0;
    }
    void Met(const JobEvent& /*event*/) override {}
    void Between() override { m_volume.EventPoint(); }

    SourceTotals Totals;

private:
    VolumeWriter& m_volume;
};

// The volume writer keeps references to the token, the progress and the engine itself. The token
// and progress are declared before it, so they outlive it; keep that order.
TapeEngine::TapeEngine(const Clock& clock, JobObserver& observer)
    : m_clock(clock),
      m_observer(observer),
      m_volume(observer, m_token, m_progress, *this),
      m_record(kMaxRecordLength),
      m_block(kMaxBlockSize + BlockSink::kSlack)
{
}

TapeEngine::~TapeEngine() = default;

void TapeEngine::RecordWritten()
{
    // Say 5000 bytes ended and 1200 delivered from the open source: 6200 are done. Labels written
    // with no source open report the ended bytes alone.
    m_progress.RunBytesDone = m_runBytesEnded + (m_source.IsOpen() ? m_source.Delivered() : 0);
    m_observer.OnRecordWritten(m_progress);
}

std::chrono::year_month_day TapeEngine::LabelDay() const
{
    return m_options.LabelDate ? *m_options.LabelDate : m_clock.Today();
}

Status TapeEngine::OpenOutput(const std::string& path, bool report)
{
    // Padding is settled here for as long as the output stays open; a framing chosen later takes
    // effect at the next opening.
    m_volume.PadOddRecords = m_options.WriteFraming != Framing::E11;
    m_volumeForm.reset();
    return m_volume.Open(path, report);
}

Status TapeEngine::OpenOutputToAppend(const std::string& path, std::uint64_t end, std::uint64_t size)
{
    m_volume.PadOddRecords = m_options.WriteFraming != Framing::E11;
    m_volumeForm.reset();
    return m_volume.OpenToAppend(path, end, size);
}

void TapeEngine::ContinueVolume(const ExistingVolume& volume)
{
    m_progress.FileNumber = volume.Files;
    m_progress.BlocksWritten = 0;
    m_identifiers.Clear();
    m_guestNames.Clear();
    m_nextNumber.clear();
    // Guests with described names compare file identifiers, the others guest names, so the old
    // names go into just the table that fits the guest.
    const bool described = ProfileOf(m_options.GuestSystem).Names == NameRule::Described;
    std::uint64_t number = 0;
    // Names are numbered from 1 in tape order, and the number moves on whatever Add answers, so a
    // repeated name does not shift those behind it.
    for (const std::string& name : volume.Names) {
        (void)(described ? m_identifiers : m_guestNames).Add(name, ++number);
    }
    // The form is the one found on the image, not that of the guest in the options, so a caller
    // can see when the two differ.
    m_volumeForm = volume.Form;
    m_vol1 = volume.Vol1;
    m_volume.ContinueVolume();
}

void TapeEngine::InitializeVolume()
{
    m_progress.FileNumber = 0;
    m_progress.BlocksWritten = 0;
    m_identifiers.Clear();
    m_guestNames.Clear();
    m_nextNumber.clear();

    const GuestProfile& profile = ProfileOf(m_options.GuestSystem);
    m_volumeForm = profile.Form;
    // With a null label no VOL1 record is written, but the volume is still flushed and announced.
    // The blank label replaces one left from an earlier volume.
    if (profile.Form == TapeForm::Dos11) {
        m_vol1 = BlankLabel();
        m_volume.StartVolume(nullptr);
        return;
    }
    VolumeLabel fields;
    fields.LabelStandard = std::string(1, profile.LabelStandard);
    fields.VolumeId = LabelAscii(Trim(m_options.VolumeId));
    fields.OwnerId = LabelAscii(m_options.Owner);
    m_vol1 = BuildLabel(fields);
    m_volume.StartVolume(&m_vol1);
}

bool TapeEngine::IsOutputImage(const std::string& path, const FileFacts& facts) const
{
    // The name is compared even if the opening failed, as the output counts as open then too. The
    // identity test below finds the image under another name.
    if (m_volume.OutputOpen() && SamePathName(path, m_volume.OutputName(), m_options.Style)) {
        return true;
    }
    return m_volume.Image().IsImage(facts.Identity);
}

SourceWalk TapeEngine::MakeWalk() const
{
    // The walk refers to the engine's extensions and token, and its test captures the engine, so
    // it must not outlive the engine. The output name is fixed as the walk is made.
    return {m_options.Extensions, m_options.Style, m_token,
            [this](const std::string& path, const FileFacts& facts) { return IsOutputImage(path, facts); },
            m_volume.OutputName()};
}

SourceResult TapeEngine::WriteSource(const std::string& source, SourceForm form)
{
    Writer writer(*this);
    return MakeWalk().Walk(source, form, writer);
}

SourceTotals TapeEngine::CountSource(const std::string& source, SourceForm form)
{
    Counter counter(m_volume);
    (void)MakeWalk().Walk(source, form, counter);
    return counter.Totals;
}

void TapeEngine::StartRunProgress(const SourceTotals& totals)
{
    m_runBytesEnded = 0;
    m_progress.RunFilesDone = 0;
    m_progress.RunBytesDone = 0;
    m_progress.RunFilesTotal = totals.Files;
    m_progress.RunBytesTotal = totals.Bytes;
}

void TapeEngine::FinishRun()
{
    // Held reports go out first, so that news of the files comes before the closing events of the
    // run.
    m_volume.ReleaseReports(true);
    if (m_runFilesWritten == 0) {
        // Said plainly, as the tape may look written to the one who ran it.
        events::NothingWritten nothing;
        nothing.Path = m_volume.OutputName();
        nothing.FormerKept = m_volume.KeepsFormerImage();
        nothing.Untrusted = m_runFilesUntrusted;
        Report(nothing);
    }
    // StartRunProgress leaves these two alone, so they must be cleared here, after the test above,
    // or the next run would inherit them.
    m_runFilesWritten = 0;
    m_runFilesUntrusted = 0;
    Report(events::RunDone {});
}

}  // namespace reelwright
