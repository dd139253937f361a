#include "engine/tape_engine.hpp"

#include "format/simh.hpp"
#include "platform/text.hpp"

namespace reelwright {

TapeEngine::TapeEngine(const Clock& clock, JobObserver& observer)
    : m_clock(clock), m_observer(observer), m_record(kMaxRecordLength), m_block(kMaxBlockSize + kBlockSlack)
{
}

TapeEngine::~TapeEngine() = default;

void TapeEngine::ImageFailed(Step step, int code)
{
    Fail(step, code);
    if (m_fileWriteFailure == 0) {
        m_fileWriteFailure = code;
    }
    if (code != kNotOpen && m_imageFailure == 0) {
        m_imageFailure = code;
        m_token.StopRequested = true;
    }
}

void TapeEngine::Fail(Step step, int code)
{
    JobEvent event;
    event.Kind = EventKind::IoFailure;
    event.FailedStep = step;
    event.Code = code;
    Report(event);
}

void TapeEngine::RestartEventPacing()
{
    m_lastEventPoint = std::chrono::steady_clock::now();
    m_pointsSinceClockCheck = 0;
}

void TapeEngine::HoldReports()
{
    if (!m_holding) {
        m_holding = true;
        m_heldSince = std::chrono::steady_clock::now();
    }
    m_heldUntil = m_image.Position();
}

void TapeEngine::Hold(const JobEvent& event)
{
    HeldReport& held = m_held.emplace_back();
    held.Event = event;
    held.Path = event.Path;
    held.Text = event.Text;
    held.Detail = event.Detail;
    held.FileEnd = event.Kind == EventKind::FileWritten ? m_heldUntil : 0;
}

void TapeEngine::ReleaseReports(bool force)
{
    if (!m_holding) {
        return;
    }
    const auto now = std::chrono::steady_clock::now();
    // Due: everything held goes out now, pushed out first if need be.
    // Otherwise only the reports before the first file whose bytes are not
    // all stored yet.
    const bool due = force || now - m_heldSince >= ReportDelay;
    JobEvent failure;
    if (due && m_image.StoredPosition() < m_heldUntil) {
        if (const int result = m_image.IsOpen() ? m_image.Flush() : kNotOpen; result != 0) {
            // Said where the first file it leaves short is reported.
            failure.Kind = EventKind::IoFailure;
            failure.FailedStep = Step::TapeMark;
            failure.Code = result;
            if (result != kNotOpen && m_imageFailure == 0) {
                m_imageFailure = result;
                m_token.StopRequested = true;
            }
        }
    }
    const std::uint64_t stored = m_image.StoredPosition();
    while (m_heldFirst < m_held.size()) {
        HeldReport& report = m_held[m_heldFirst];
        if (report.FileEnd > stored) {
            if (!due) {
                break;  // its bytes are still on their way
            }
            if (failure.Code != 0) {
                m_observer.OnEvent(failure);
                failure.Code = 0;
            }
            report.Event.Kind = EventKind::FileIncomplete;
        }
        report.Event.Path = report.Path;
        report.Event.Text = report.Text;
        report.Event.Detail = report.Detail;
        ++m_heldFirst;
        m_observer.OnEvent(report.Event);
    }
    if (failure.Code != 0) {
        m_observer.OnEvent(failure);
    }
    if (m_heldFirst == m_held.size()) {
        m_held.clear();  // keeps the room for the next ones
        m_heldFirst = 0;
        m_holding = false;
        ReportImageFull();
        return;
    }
    // What was delivered leaves the front, so the reports held stay as many
    // as the files in the output buffer.
    if (m_heldFirst * 2 >= m_held.size()) {
        m_held.erase(m_held.begin(), m_held.begin() + static_cast<std::ptrdiff_t>(m_heldFirst));
        m_heldFirst = 0;
    }
    m_heldSince = now;
}

void TapeEngine::EventPoint()
{
    if (m_holding && (m_heldFirst == m_held.size() || m_held[m_heldFirst].FileEnd <= m_image.StoredPosition())) {
        ReleaseReports(false);
    }
    // Reading the clock costs more than writing a small block on some
    // machines, so it is read only every few points.
    constexpr std::uint32_t kPointsPerClockCheck = 32;
    if (EventInterval > std::chrono::steady_clock::duration::zero() &&
        ++m_pointsSinceClockCheck < kPointsPerClockCheck) {
        return;
    }
    m_pointsSinceClockCheck = 0;
    const auto now = std::chrono::steady_clock::now();
    if (m_holding && now - m_heldSince >= ReportDelay) {
        ReleaseReports(false);
    }
    if (now - m_lastEventPoint >= EventInterval) {
        m_lastEventPoint = now;
        m_observer.OnEventPoint();
    }
}

std::chrono::year_month_day TapeEngine::LabelDay() const
{
    return m_options.LabelDate ? *m_options.LabelDate : m_clock.Today();
}

// ------------------------------------------------------------ the output

int TapeEngine::OpenOutput(const std::string& path, bool report)
{
    if (m_outputOpen && m_image.IsOpen()) {
        EndTape();
        (void)m_image.Close();  // the tape marks pushed everything out; a close has nothing to report
    }
    m_outputError = m_image.Create(path);
    if (report) {
        Check(Step::OpenOutput, m_outputError);
    }
    m_outputName = path;
    m_outputOpen = true;
    m_imageFailure = 0;
    m_imageFailureReported = false;
    m_fileEnds.clear();
    m_wholeEnd = 0;
    return m_outputError;
}

void TapeEngine::PublishImage()
{
    if (m_image.IsOpen() && m_image.Replacing()) {
        CheckImage(Step::PublishOutput, m_image.Publish());
    }
}

void TapeEngine::NoteFileEnd()
{
    (void)WholeEnd();
    const std::uint64_t end = m_image.Position();
    if (end <= m_image.StoredPosition()) {
        m_wholeEnd = end;
    } else {
        m_fileEnds.push_back(end);
    }
}

std::uint64_t TapeEngine::WholeEnd()
{
    const std::uint64_t stored = m_image.StoredPosition();
    std::size_t settled = 0;
    while (settled < m_fileEnds.size() && m_fileEnds[settled] <= stored) {
        m_wholeEnd = m_fileEnds[settled++];
    }
    if (settled != 0) {
        m_fileEnds.erase(m_fileEnds.begin(), m_fileEnds.begin() + static_cast<std::ptrdiff_t>(settled));
    }
    return m_wholeEnd;
}

void TapeEngine::EndTape()
{
    ReleaseReports(true);
    if (m_image.IsOpen() && m_image.Replacing()) {
        return;  // no file made it: the new tape is dropped and the old image stays as it was
    }
    if (m_imageFailure != 0 && m_image.IsOpen()) {
        // The image took no more bytes: the tape ends after the last file it
        // holds whole, so that it reads to its end.
        const std::uint64_t end = WholeEnd();
        if (end < m_image.Position() && m_image.CutBack(end) == 0) {
            m_fileEnds.clear();
        }
    }
    WriteTapeMark(Flush::Now);
    WriteTapeMark(Flush::Now);
    if (m_outputOpen && m_image.IsOpen()) {
        CheckImage(Step::TruncateOutput, m_image.TruncateHere());
    }
}

void TapeEngine::CloseOutput()
{
    EndTape();
    (void)m_image.Close();  // as in OpenOutput
    m_outputOpen = false;
}

// --------------------------------------------------------------- framing

void TapeEngine::WriteRecord(const void* data, std::uint32_t length)
{
    std::uint8_t word[simh::kWordSize];
    simh::EncodeWord(length, word);

    CheckImage(Step::BlockPrelude, m_image.Write(word, sizeof word));
    int dataResult = m_image.Write(data, length);
    if (dataResult == 0 && length % 2 != 0) {
        // Odd records are padded to an even length; the length words keep
        // the true length.
        static constexpr std::uint8_t kPad = 0;
        dataResult = m_image.Write(&kPad, 1);
    }
    ++m_progress.BlocksWritten;
    m_progress.ImageBytes = m_image.Position();
    m_progress.RunBytesDone = m_runBytesEnded + (m_source.IsOpen() ? m_source.Delivered() : 0);
    m_observer.OnRecordWritten(m_progress);
    CheckImage(Step::BlockData, dataResult);
    CheckImage(Step::BlockPostscript, m_image.Write(word, sizeof word));
}

void TapeEngine::WriteTapeMark(Flush flush)
{
    if (!m_outputOpen) {
        return;
    }
    std::uint8_t mark[simh::kWordSize];
    simh::EncodeWord(simh::kTapeMark, mark);
    int result = m_image.Write(mark, sizeof mark);
    if (result == 0 && flush == Flush::Now) {
        result = m_image.Flush();
    }
    CheckImage(Step::TapeMark, result);
}

// ------------------------------------------------------------ the volume

void TapeEngine::InitializeVolume()
{
    m_progress.FileNumber = 0;
    m_progress.BlocksWritten = 0;
    m_identifiers.Clear();
    m_guestNames.Clear();
    m_nextNumber.clear();

    VolumeLabel fields;
    fields.LabelStandard = std::string(1, ProfileOf(m_options.GuestSystem).LabelStandard);
    fields.VolumeId = LabelAscii(Trim(m_options.VolumeId));
    fields.OwnerId = LabelAscii(m_options.Owner);
    m_vol1 = BuildLabel(fields);
    WriteRecord(m_vol1.data(), kLabelLength);
    NoteFileEnd();
    // The label reaches the image now, not with the next file: a volume
    // started by itself must be on disk when the tool goes idle.
    if (m_image.IsOpen()) {
        CheckImage(Step::WriteOutput, m_image.Flush());
    }
    Report(EventKind::VolumeInitialized);
    ReportImageFull();
}

void TapeEngine::ReportImageFull()
{
    if (m_imageFailure != 0 && !m_imageFailureReported) {
        m_imageFailureReported = true;
        JobEvent full;
        full.Kind = EventKind::ImageFull;
        full.Code = m_imageFailure;
        Report(full);
    }
}

SourceTotals TapeEngine::CountSource(const std::string& source, SourceForm form)
{
    SourceTotals totals;
    m_counting = &totals;
    (void)WriteSource(source, form);
    m_counting = nullptr;
    return totals;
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
    ReleaseReports(true);
    if (m_runFilesWritten == 0) {
        // Said plainly, as the tape may look written to the one who ran it.
        JobEvent nothing;
        nothing.Kind = EventKind::NothingWritten;
        nothing.Path = m_outputName;
        nothing.Count = m_image.IsOpen() && m_image.Replacing() ? 1 : 0;
        Report(nothing);
    }
    m_runFilesWritten = 0;
    Report(EventKind::RunDone);
}

}  // namespace reelwright
