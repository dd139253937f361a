#include "engine/volume_writer.hpp"

#include <algorithm>

#include "format/simh.hpp"

namespace reelwright {

namespace {

Label SystemLabel(std::string_view id, const LabelField& field, std::string_view text)
{
    Label label = BlankLabel();
    PutText(label, kLabelId, id);
    PutText(label, field, text);
    return label;
}

}  // namespace

VolumeWriter::VolumeWriter(JobObserver& observer, RunToken& token, Progress& progress, RecordCounter& counter)
    : m_observer(observer), m_token(token), m_progress(progress), m_counter(counter)
{
}

// ------------------------------------------------------------ the image

Status VolumeWriter::OpenToAppend(const std::string& path, std::uint64_t end, std::uint64_t size)
{
    return OpenImage(
        path, [&] { return m_image.OpenToAppend(path, end, size); }, true);
}

Status VolumeWriter::Open(const std::string& path, bool report)
{
    return OpenImage(
        path, [&] { return m_image.Create(path); }, report);
}

Status VolumeWriter::OpenImage(const std::string& path, const std::function<Status()>& open, bool report)
{
    if (m_outputOpen && m_image.IsOpen()) {
        EndTape();
        (void)m_image.Close();  // the tape marks pushed everything out; a close has nothing to report
    }
    const Status opened = open();
    m_outputError = opened.Code();
    if (report && !opened) {
        Fail(Step::OpenOutput, opened.Code());
    }
    m_outputName = path;
    m_outputOpen = true;
    if (opened) {
        ReportInPlace();
    }
    m_imageFailure = 0;
    m_imageFailureReported = false;
    m_imageFailureWaiting.clear();
    m_fileEnds.clear();
    m_wholeEnd = 0;
    return opened;
}

void VolumeWriter::Publish()
{
    if (m_image.IsOpen() && m_image.Replacing()) {
        const InPlaceReason planned = m_image.InPlaceWay().Reason;
        const Status published = m_image.Publish();
        if (m_image.InPlaceWay().Reason != planned) {
            ReportInPlace();  // the name refused the new file
        }
        CheckImage(Step::PublishOutput, published);
    }
}

void VolumeWriter::ReportInPlace()
{
    const OutputFile::InPlace& way = m_image.InPlaceWay();
    if (m_image.IsOpen() && way.Reason != InPlaceReason::None) {
        events::ImageInPlace note;
        note.Path = m_outputName;
        note.Reason = way.Reason;
        note.Code = way.Code;
        Report(note);
    }
}

void VolumeWriter::EndTape()
{
    ReleaseReports(true);
    if (m_image.IsOpen() && (m_image.Replacing() || m_image.AppendPending())) {
        return;  // no file made it (or the files added are not kept): the old image stays as it was
    }
    if (m_imageFailure != 0 && m_image.IsOpen()) {
        // The image took no more bytes: the tape ends after the last file it
        // holds whole, so that it reads to its end.
        const std::uint64_t end = WholeEnd();
        if (end < m_image.Position() && m_image.CutBack(end)) {
            m_fileEnds.clear();
        }
    }
    WriteTapeMark(Flush::Now);
    WriteTapeMark(Flush::Now);
    if (m_outputOpen && m_image.IsOpen()) {
        CheckImage(Step::TruncateOutput, m_image.TruncateHere());
        if (!m_image.StillNamed()) {
            events::ImageReplaced replaced;
            replaced.Path = m_outputName;
            Report(replaced);
        }
    }
}

void VolumeWriter::Close()
{
    EndTape();
    (void)m_image.Close();  // as in Open
    m_outputOpen = false;
}

void VolumeWriter::NoteFileEnd()
{
    (void)WholeEnd();
    const std::uint64_t end = m_image.Position();
    if (end <= m_image.StoredPosition()) {
        m_wholeEnd = end;
    } else {
        m_fileEnds.push_back(end);
    }
}

std::uint64_t VolumeWriter::WholeEnd()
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

// --------------------------------------------------------------- framing

void VolumeWriter::WriteRecord(const void* data, std::uint32_t length)
{
    std::uint8_t word[simh::kWordSize];
    simh::EncodeWord(length, word);

    CheckImage(Step::BlockPrelude, m_image.Write(word, sizeof word));
    Status dataResult = m_image.Write(data, length);
    if (dataResult && length % 2 != 0 && PadOddRecords) {
        // Odd records are padded to an even length (not in the E11
        // framing); the length words keep the true length.
        static constexpr std::uint8_t kPad = 0;
        dataResult = m_image.Write(&kPad, 1);
    }
    ++m_progress.BlocksWritten;
    m_progress.ImageBytes = m_image.Position();
    m_counter.RecordWritten();
    CheckImage(Step::BlockData, dataResult);
    CheckImage(Step::BlockPostscript, m_image.Write(word, sizeof word));
}

VolumeWriter::BlockRoom VolumeWriter::PlaceBlocks(std::uint32_t length, bool keepFirst)
{
    const std::size_t stride = Framed(length);
    const bool keep = keepFirst && m_placed != nullptr;
    const OutputFile::Room room = m_image.MakeRoom(2 * stride, keep ? m_placed : nullptr, keep ? stride : 0);
    CheckImage(Step::BlockPrelude, room.Outcome);
    if (room.Place == nullptr) {
        m_placed = m_placedEnd = nullptr;
        return {};
    }
    m_placed = room.Place;
    m_placedEnd = room.Place + room.Size;
    return {room.Place + simh::kWordSize, stride, room.Size / stride};
}

const std::uint8_t* VolumeWriter::PlacedData()
{
    return SettlePlaced() + simh::kWordSize;
}

std::uint8_t* VolumeWriter::SettlePlaced()
{
    if (m_image.Tail() == m_placed) {
        return m_placed;  // where they were placed
    }
    // A push of the buffer since the blocks were placed (reports released
    // at an event point) leaves them behind: they move to the front of it.
    const auto placed = static_cast<std::size_t>(m_placedEnd - m_placed);
    const OutputFile::Room room = m_image.MakeRoom(0, m_placed, placed);
    m_placed = room.Place;
    m_placedEnd = room.Place + placed;
    return m_placed;
}

void VolumeWriter::WritePlaced(std::uint32_t length)
{
    std::uint8_t* const data = SettlePlaced() + simh::kWordSize;
    simh::EncodeWord(length, data - simh::kWordSize);
    std::uint8_t* after = data + length;
    if (length % 2 != 0 && PadOddRecords) {
        *after++ = 0;  // as WriteRecord pads an odd record
    }
    simh::EncodeWord(length, after);
    const std::size_t framed = Framed(length);
    m_image.Commit(framed);
    m_placed += framed;
    ++m_progress.BlocksWritten;
    m_progress.ImageBytes = m_image.Position();
    m_counter.RecordWritten();
}

void VolumeWriter::WriteTapeMark(Flush flush)
{
    if (!m_outputOpen) {
        return;
    }
    std::uint8_t mark[simh::kWordSize];
    simh::EncodeWord(simh::kTapeMark, mark);
    Status result = m_image.Write(mark, sizeof mark);
    if (result && flush == Flush::Now) {
        result = m_image.Flush();
    }
    CheckImage(Step::TapeMark, result);
}

// ------------------------------------------------ the volume and its files

void VolumeWriter::StartVolume(const Label* vol1)
{
    if (vol1 != nullptr) {
        WriteRecord(vol1->data(), kLabelLength);
    }
    NoteFileEnd();
    // The label reaches the image now, not with the next file: a volume
    // started by itself must be on disk when the tool goes idle.
    if (m_image.IsOpen()) {
        CheckImage(Step::WriteOutput, m_image.Flush());
    }
    events::VolumeInitialized initialized;
    Report(initialized);
    ReportImageFull();
}

VolumeWriter::LabelPlaces VolumeWriter::WriteFileLabels(std::string_view kind, const GuestProfile& profile,
                                                        FileLabels& labels)
{
    // Where a label's bytes go: behind the length word that leads its record.
    const auto dataPlace = [this] { return m_image.Position() + simh::kWordSize; };
    LabelPlaces places;
    labels.First.Id = std::string(kind) + "1";
    const Label first = BuildLabel(labels.First);
    WriteRecord(first.data(), kLabelLength);
    if (!profile.WritesHdr2) {
        return places;
    }
    labels.Second.Id = std::string(kind) + "2";
    const Label second = BuildLabel(labels.Second);
    places.Hdr2 = dataPlace();
    WriteRecord(second.data(), kLabelLength);
    if (!labels.Third.empty()) {
        const Label third = SystemLabel(std::string(kind) + "3", hdr3::kSystemUse, labels.Third);
        places.Hdr3 = dataPlace();
        WriteRecord(third.data(), kLabelLength);
    }
    if (!labels.Fourth.empty()) {
        const Label fourth = SystemLabel(std::string(kind) + "4", hdr4::kFileIdContinuation, labels.Fourth);
        WriteRecord(fourth.data(), kLabelLength);
    }
    return places;
}

void VolumeWriter::PatchLabels(const LabelPlaces& places, FileLabel2& hdr2, const std::string& hdr3)
{
    if (!m_image.IsOpen()) {
        return;
    }
    if (places.Hdr2 != 0) {
        hdr2.Id = "HDR2";
        const Label second = BuildLabel(hdr2);
        CheckImage(Step::BlockData, m_image.Patch(places.Hdr2, second.data(), kLabelLength));
    }
    if (places.Hdr3 != 0 && !hdr3.empty()) {
        const Label third = SystemLabel("HDR3", hdr3::kSystemUse, hdr3);
        CheckImage(Step::BlockData, m_image.Patch(places.Hdr3, third.data(), kLabelLength));
    }
}

std::uint64_t VolumeWriter::BeginFile()
{
    m_fileWriteFailure = 0;
    return m_image.Position();
}

void VolumeWriter::EndFile(bool whole)
{
    // The whole file reaches the image before it is reported as written:
    // now, or (ReportDelay) with a later push, its reports waiting for it.
    // The first file written whole makes the new tape the image.
    const bool publish = whole && m_image.IsOpen() && m_image.Replacing();
    const bool hold = !publish && ReportDelay > std::chrono::steady_clock::duration::zero() && m_image.IsOpen();
    WriteTapeMark(hold ? Flush::Later : Flush::Now);
    NoteFileEnd();
    if (publish && m_fileWriteFailure == 0) {
        Publish();
    }
    if (hold) {
        if (!m_holding) {
            m_holding = true;
            m_heldSince = std::chrono::steady_clock::now();
        }
        m_heldUntil = m_image.Position();
    }
}

// -------------------------------------------------------------- failures

void VolumeWriter::Fail(Step step, int code)
{
    events::IoFailure failure;
    failure.FailedStep = step;
    failure.Code = code;
    Report(failure);
}

void VolumeWriter::ImageFailed(Step step, int code)
{
    Fail(step, code);
    if (m_fileWriteFailure == 0) {
        m_fileWriteFailure = code;
    }
    if (code != kNotOpen && m_imageFailure == 0) {
        m_imageFailure = code;
        m_imageFailureWaiting = m_image.WaitingElsewhere() ? m_image.WaitingPath() : std::string();
        m_token.StopRequested = true;
    }
}

void VolumeWriter::ReportImageFull()
{
    if (m_imageFailure != 0 && !m_imageFailureReported) {
        m_imageFailureReported = true;
        events::ImageFull full;
        full.Code = m_imageFailure;
        full.Path = m_imageFailureWaiting;
        Report(full);
    }
}

// --------------------------------------------------------------- reports

void VolumeWriter::Hold(const JobEvent& event)
{
    HeldReport& held = m_held.emplace_back();
    held.Event = event;
    std::visit(
        [&held](auto& alternative) {
            alternative.Texts([&held](std::string_view text) { held.Texts.emplace_back(text); });
        },
        held.Event);
    held.FileEnd = std::holds_alternative<events::FileWritten>(event) ? m_heldUntil : 0;
}

void VolumeWriter::ReleaseReports(bool force)
{
    if (!m_holding) {
        return;
    }
    const auto now = std::chrono::steady_clock::now();
    // Due: everything held goes out now, pushed out first if need be.
    // Otherwise only the reports before the first file whose bytes are not
    // all stored yet.
    const bool due = force || now - m_heldSince >= ReportDelay;
    events::IoFailure failure;
    failure.FailedStep = Step::TapeMark;
    if (due && m_image.StoredPosition() < m_heldUntil) {
        const Status pushed = m_image.IsOpen() ? m_image.Flush() : Status(Failure {kNotOpen});
        if (!pushed) {
            // Said where the first file it leaves short is reported.
            failure.Code = pushed.Code();
            if (pushed.Code() != kNotOpen && m_imageFailure == 0) {
                m_imageFailure = pushed.Code();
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
            const auto& written = std::get<events::FileWritten>(report.Event);
            events::FileIncomplete incomplete;
            incomplete.Path = written.Path;
            incomplete.FileNumber = written.FileNumber;
            report.Event = incomplete;
        }
        std::size_t next = 0;
        std::visit(
            [&](auto& alternative) { alternative.Texts([&](std::string_view& text) { text = report.Texts[next++]; }); },
            report.Event);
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

void VolumeWriter::RestartEventPacing()
{
    m_lastEventPoint = std::chrono::steady_clock::now();
    m_pointsSinceClockCheck = 0;
}

void VolumeWriter::EventPointSlow()
{
    if (m_holding && (m_heldFirst == m_held.size() || m_held[m_heldFirst].FileEnd <= m_image.StoredPosition())) {
        ReleaseReports(false);
    }
    if (m_clockChecked && ++m_pointsSinceClockCheck < kPointsPerClockCheck) {
        return;
    }
    m_pointsSinceClockCheck = 0;
    const auto now = std::chrono::steady_clock::now();
    if (m_holding && now - m_heldSince >= ReportDelay) {
        ReleaseReports(false);
    }
    if (now - m_lastEventPoint >= m_eventInterval) {
        m_lastEventPoint = now;
        m_observer.OnEventPoint();
    }
}

}  // namespace reelwright
