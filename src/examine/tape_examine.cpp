#include "examine/tape_examine.hpp"

#include "examine/form_examiner.hpp"
#include "format/dos11.hpp"
#include "format/ebcdic.hpp"
#include "format/labels.hpp"
#include "platform/clock.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <iterator>
#include <map>

namespace reelwright {

TapeForm FormOfFirstRecord(std::span<const std::uint8_t> first)
{
    if (IsDos11Header(first)) {
        return TapeForm::Dos11;
    }
    if (IsEbcdicLabel(first, true) && EbcdicAsLatin1(first.first(4)) == "VOL1") {
        return TapeForm::Ibm;
    }
    if (IsAnyLabel(first) ||
        (first.size() > kLabelLength && reelwright::IsLabel(first.first(kLabelLength), std::string_view("VOL")))) {
        return TapeForm::Labelled;
    }
    return TapeForm::Unlabelled;
}

std::string LabelDateText(const std::string& field)
{
    const auto date = ParseLabelDate(field);
    if (!date) {
        return field;
    }
    return IsoDateText(*date);
}

namespace {

// Whether two messages are the same but for their figures.
bool SameButFigures(std::string_view a, std::string_view b)
{
    const auto digit = [](char c) { return c >= '0' && c <= '9'; };
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < a.size() && j < b.size()) {
        if (digit(a[i]) && digit(b[j])) {
            while (i < a.size() && digit(a[i])) {
                ++i;
            }
            while (j < b.size() && digit(b[j])) {
                ++j;
            }
        } else if (a[i++] != b[j++]) {
            return false;
        }
    }
    return i == a.size() && j == b.size();
}

// Counts `message` as a repeat of a finding kept of the same file (the
// file's findings stand together at the end of the list), if there is one.
bool Repeated(std::vector<Finding>& kept, int file, const std::string& message)
{
    if (file == 0) {
        return false;
    }
    for (auto finding = kept.rbegin(); finding != kept.rend() && finding->File == file; ++finding) {
        if (SameButFigures(finding->Message, message)) {
            ++finding->Repeats;
            return true;
        }
    }
    return false;
}

}  // namespace

TapeFileInfo& TapeReport::BeginFile(TapeFileInfo file)
{
    CloseFile();
    file.Index = static_cast<int>(++FileCount);
    return m_open.emplace(std::move(file));
}

void TapeReport::CloseFile()
{
    if (!m_open) {
        return;
    }
    if (OnFile) {
        OnFile(*this, *m_open);
    }
    if (Files.size() < KeepFiles) {
        Files.push_back(std::move(*m_open));
    }
    m_open.reset();
}

void TapeReport::AddFault(std::uint64_t offset, int file, std::string message)
{
    if (Repeated(Faults, file, message)) {
        return;
    }
    if (++FaultCount <= kMaxFindings) {
        Faults.push_back({offset, file, std::move(message)});
    }
}

void TapeReport::AddNote(std::uint64_t offset, int file, std::string message)
{
    if (Repeated(Notes, file, message)) {
        return;
    }
    if (++NoteCount <= kMaxFindings) {
        Notes.push_back({offset, file, std::move(message)});
    }
}

bool TallyItem(TapeReport& report, const TapeItem& item, int file)
{
    switch (item.Kind) {
        case ItemKind::Damaged:
            report.AddFault(item.Offset, file, item.Problem);
            return false;
        case ItemKind::Trailing:
            report.AddNote(item.Offset, file,
                           "bytes after the end of the tape, not read as tape (" + item.Problem + ")");
            return false;
        case ItemKind::EraseGap:
            report.AddNote(item.Offset, file, "erase gap");
            return false;
        case ItemKind::HalfGap:
            report.AddNote(item.Offset, file, "half erase gap");
            return false;
        case ItemKind::EndOfMedium:
            report.AddNote(item.Offset, file, "end-of-medium marker");
            return false;
        case ItemKind::TapeMark:
            ++report.TapeMarks;
            return true;
        case ItemKind::Record:
            ++report.Records;
            if (item.ErrorFlag) {
                report.AddFault(item.Offset, file, "record marked bad (error flag set in its length word)");
            }
            return true;
    }
    return false;
}

namespace {

// The failure of a stream (a compressed image cut short or corrupt, a
// failed read), never taken for a shorter tape; or what is worth knowing
// of one read whole.
void ReportStreamEnd(TapeReport& report, const ByteSource& source, std::uint64_t end)
{
    if (const std::string failure = source.Failure(); !failure.empty()) {
        report.Faults.push_back({end, 0, "the image cannot be read to its end: " + failure});
        ++report.FaultCount;
    } else if (const std::string remark = source.Remark(); !remark.empty()) {
        report.AddNote(end, 0, remark);
    }
}

// The framing the tape was read in, and whether its odd records fit it.
void JudgeFraming(TapeReport& report, const TapeReader& reader, Framing framing, bool forced)
{
    report.ReadAs = framing;
    report.Unpadded = reader.SawUnpadded();
    report.Padded = reader.SawPadded();
    if (forced) {
        // The framing given is the framing read: odd records in the other
        // form of the SimH format do not fit it.
        if (framing == Framing::SimH && reader.SawUnpadded()) {
            report.AddFault(0, 0,
                            "odd-length records without the pad byte: not the SimH framing asked for, but E11's "
                            "(--framing e11 reads it; SimH attaches it with -F E11)");
        } else if (framing == Framing::E11 && reader.SawPadded()) {
            report.AddFault(0, 0,
                            "odd-length records with a pad byte: not the E11 framing asked for, but SimH's "
                            "(--framing simh reads it; a SimH attach with -F E11 misreads it)");
        }
    } else if (report.Unpadded && (framing == Framing::SimH || framing == Framing::E11)) {
        report.ReadAs = reader.SawPadded() ? Framing::SimH : Framing::E11;
        report.Notes.push_back({0, 0, "odd-length records without the pad byte (the E11 form of the SimH format)"});
        ++report.NoteCount;
    }
}

// An image no framing fits from its start, of which nothing was framed at
// all: no damaged tape of one framing, but bytes none of them frames. One
// fault says so (the failure of a stream stays beside it), and a note per
// framing where it stopped fitting.
void ReportNoFraming(TapeReport& report, const DetectedFraming& detected)
{
    if (detected.Fits || report.HasVolumeLabel || report.Empty || report.Records != 0 || report.TapeMarks != 0) {
        return;
    }
    std::vector<Finding> kept;
    std::copy_if(report.Faults.begin(), report.Faults.end(), std::back_inserter(kept),
                 [](const Finding& f) { return f.Message.rfind("the image cannot be read to its end", 0) == 0; });
    report.Faults = std::move(kept);
    report.FaultCount = report.Faults.size();
    report.AddFault(
        0, 0,
        "no framing this program reads fits the image (SimH, E11, TPC, AWS, HET, P7B): the notes say where each "
        "stopped fitting");
    report.FitsNoFraming = true;
    for (const FramingTrial& trial : detected.Misfits) {
        report.Notes.push_back(
            {trial.StoppedAt, 0,
             std::string("read as ") + FramingName(trial.Tried) + ", the image stops fitting here: " + trial.Problem});
        ++report.NoteCount;
    }
}

}  // namespace

namespace {

// The examiner of the tape's form, fed the items in turn. The first record
// tells the form (FormOfFirstRecord): a tape that opens with a DOS-11 file
// header is read as a DOS-11 tape from there on, one whose first record is
// no label as a tape without labels, one with an EBCDIC VOL1 as an IBM
// tape. Tape marks before it wait for the form, gaps and markers are only
// counted; a tape with no record at all goes to the ANSI labelled check.
class FormsRead {
public:
    explicit FormsRead(TapeReport& report) : m_report(report) {}

    void Feed(const TapeItem& item, std::span<const std::uint8_t> data)
    {
        if (m_examiner) {
            m_examiner->Feed(item, data);
        } else {
            BeforeTheForm(item, data);
        }
    }
    // Whether the next records are a file's data blocks, which DataBlocks
    // takes in a run as Feed would take them one by one.
    [[nodiscard]] bool InData() const { return m_examiner && m_examiner->InData(); }
    void DataBlocks(std::span<const RecordInView> blocks) { m_examiner->DataBlocks(blocks); }
    // The image has no more items: marks still waiting go to the labelled check.
    void NoMoreItems()
    {
        if (!m_examiner) {
            Choose(TapeForm::Labelled);
        }
    }
    void Finish(std::uint64_t end)
    {
        NoMoreItems();
        m_examiner->Finish(end);
    }

private:
    static constexpr std::size_t kMostLeadingMarks = 64;

    void BeforeTheForm(const TapeItem& item, std::span<const std::uint8_t> data)
    {
        if (item.Kind == ItemKind::TapeMark && m_leadingMarks.size() < kMostLeadingMarks) {
            m_leadingMarks.push_back(item);
            return;
        }
        if (item.Kind != ItemKind::Record && item.Kind != ItemKind::TapeMark) {
            TallyItem(m_report, item, 0);  // a gap, a marker or damage: counted, and the form still waited for
            return;
        }
        // The first record, or so many marks and no record: no form to wait for.
        Choose(item.Kind == ItemKind::Record ? FormOfFirstRecord(data) : TapeForm::Labelled);
        m_examiner->Feed(item, data);
    }

    void Choose(TapeForm form)
    {
        m_examiner = MakeFormExaminer(form, m_report);
        for (const TapeItem& mark : m_leadingMarks) {
            m_examiner->LeadingMark(mark);
        }
        m_leadingMarks.clear();
    }

    TapeReport& m_report;
    std::unique_ptr<FormExaminer> m_examiner;
    std::vector<TapeItem> m_leadingMarks;
};

}  // namespace

class TapeExamination::Forms : public FormsRead {
public:
    using FormsRead::FormsRead;
};

TapeExamination::TapeExamination(TapeReport& report) : m_report(report), m_forms(std::make_unique<Forms>(report)) {}

TapeExamination::~TapeExamination() = default;

void TapeExamination::Feed(const TapeItem& item, std::span<const std::uint8_t> data)
{
    m_forms->Feed(item, data);
}

bool TapeExamination::InData() const
{
    return m_forms->InData();
}

void TapeExamination::DataBlocks(std::span<const RecordInView> blocks)
{
    m_forms->DataBlocks(blocks);
}

void TapeExamination::Finish(std::uint64_t end)
{
    m_forms->Finish(end);
    m_report.CloseFile();
}

TapeReport ExamineTape(const ByteSource& source, const ExamineOptions& options)
{
    const std::function<bool()>& interrupted = options.Interrupted;
    const std::function<void(std::uint64_t)>& progress = options.Progress;
    std::optional<Framing> framing = options.ReadAs;
    TapeReport report;
    report.KeepFiles = options.KeepFiles;
    report.OnFile = options.OnFile;
    report.Compression = options.Compression;
    DetectedFraming detected;
    const bool forced = framing.has_value();
    if (!framing) {
        detected = DetectFraming(source);
        framing = detected.Found;
    }
    report.ReadAs = *framing;  // as far as the bytes read so far tell it: judged again at the end
    FormsRead forms(report);
    TapeReader reader(source, *framing);
    TapeItem item;
    std::uint32_t sinceAsked = 0;
    constexpr std::uint32_t kItemsPerQuestion = 1024;
    // Whether the reading is to end now; tells the progress on the way.
    const auto endNow = [&] {
        if ((interrupted || progress) && ++sinceAsked == kItemsPerQuestion) {
            sinceAsked = 0;
            if (progress) {
                progress(reader.At());
            }
            if (interrupted && interrupted()) {
                report.Interrupted = true;
                report.CloseFile();
                return true;
            }
        }
        return false;
    };
    const bool asking = interrupted || progress;
    std::array<RecordInView, 64> batch;
    while (reader.Next(item)) {
        if (endNow()) {
            return report;
        }
        forms.Feed(item, reader.Data());
        // A file's data blocks, taken in runs while they stand in view
        // (most of a tape's records, each in few steps); the questions
        // above are still asked every kItemsPerQuestion records.
        while (forms.InData()) {
            const std::size_t most = asking ? kItemsPerQuestion - 1 - sinceAsked : batch.size();
            const std::size_t got = reader.RecordsInView(std::span(batch).first(std::min(most, batch.size())));
            if (got == 0) {
                break;
            }
            forms.DataBlocks(std::span(batch).first(got));
            sinceAsked += static_cast<std::uint32_t>(got);
        }
    }
    forms.NoMoreItems();
    // A signal that came while a read waited ended that read: interrupted.
    if (interrupted && interrupted()) {
        report.Interrupted = true;
        report.CloseFile();
        return report;
    }
    const std::optional<std::uint64_t> found = EndOfImage(source, reader, detected.Fits, interrupted);
    if (!found) {
        report.Interrupted = true;
        report.CloseFile();
        return report;
    }
    const std::uint64_t end = *found;
    if (end == 0 && !reader.Stopped() && source.Failure().empty()) {
        report.Empty = true;
        report.AddFault(0, 0, "the image is empty: it holds no tape");  // as extract says it
    } else {
        forms.Finish(end);
    }
    report.CloseFile();
    ReportStreamEnd(report, source, end);
    JudgeFraming(report, reader, *framing, forced);
    ReportNoFraming(report, detected);
    return report;
}

TapeReport ExamineTape(const ByteSource& source, const std::function<bool()>& interrupted,
                       std::optional<Framing> framing, const std::function<void(std::uint64_t)>& progress)
{
    ExamineOptions options;
    options.Interrupted = interrupted;
    options.ReadAs = framing;
    options.Progress = progress;
    return ExamineTape(source, options);
}

}  // namespace reelwright
