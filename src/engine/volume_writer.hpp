#pragma once

// The volume writer: the tape image, its volume label, the framing of
// records and tape marks, the labels of each file, and the reports of the
// files it holds. It knows nothing of where the data of a file comes from;
// it writes what it is handed, and says what became of it.
//
// Reports go out through it, in the order of the work. When files may wait
// in the output buffer (ReportDelay), their reports wait with them: a file
// is reported written only once its last byte is stored, and every report
// after it waits too.

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/events.hpp"
#include "format/guest_profile.hpp"
#include "format/labels.hpp"
#include "format/simh.hpp"
#include "platform/files.hpp"

namespace reelwright {

// Told of every record written, for the counters of a run.
class RecordCounter {
public:
    virtual ~RecordCounter() = default;
    virtual void RecordWritten() = 0;
};

class VolumeWriter {
public:
    VolumeWriter(JobObserver& observer, RunToken& token, Progress& progress, RecordCounter& counter);

    // ---- the image
    // Opens the image for a new tape (see OutputFile: an existing image
    // keeps its content until Publish). The output counts as open even when
    // the opening fails, so the failure shows again at every write. The
    // failure is reported unless `report` is false.
    Status Open(const std::string& path, bool report);
    // Opens the existing image `path` to add files to its tape at `end`
    // (see OutputFile::OpenToAppend): until KeepAppended, closing it puts
    // the image back as it was.
    Status OpenToAppend(const std::string& path, std::uint64_t end, std::uint64_t size);
    // What was added stays: the tape is ended and closed as a new one is.
    void KeepAppended() { m_image.KeepAppended(); }
    // The tape written so far becomes the image now.
    void Publish();
    // Two tape marks, and the image cut off behind them; after a failure to
    // store bytes, the tape ends after the last file the image holds whole.
    void EndTape();
    // Ends the tape and closes the image.
    void Close();
    [[nodiscard]] bool OutputOpen() const { return m_outputOpen; }
    [[nodiscard]] bool ImageIsOpen() const { return m_image.IsOpen(); }
    [[nodiscard]] bool KeepsFormerImage() const
    {
        return m_image.IsOpen() && (m_image.Replacing() || m_image.AppendPending());
    }
    [[nodiscard]] const std::string& OutputName() const { return m_outputName; }
    [[nodiscard]] int OutputError() const { return m_outputError; }
    [[nodiscard]] std::uint64_t Position() const { return m_image.Position(); }
    [[nodiscard]] const OutputFile& Image() const { return m_image; }
    [[nodiscard]] Status FlushImage() { return m_image.Flush(); }

    // ---- framing
    enum class Flush { Later, Now };
    // One framed record, counted as written even when its writes fail.
    void WriteRecord(const void* data, std::uint32_t length);

    // Blocks framed where they stand: the data of blocks of one length is
    // put straight into the image's buffer (read there from the source),
    // and each is then framed in place and written, with no copy between.
    struct BlockRoom {
        std::uint8_t* First = nullptr;  // where the data of the first block goes
        std::size_t Stride = 0;         // from one block's data to the next's
        std::size_t Count = 0;          // how many blocks the room holds (0: the image cannot take them so)
    };
    // Room for blocks of `length` bytes, at least two. `keepFirst`: the
    // first block placed before and not yet written stays the first one.
    [[nodiscard]] BlockRoom PlaceBlocks(std::uint32_t length, bool keepFirst);
    // Frames the first block placed and not yet written and writes it,
    // counted as WriteRecord counts it.
    void WritePlaced(std::uint32_t length);
    // The data of the first block placed and not yet written.
    [[nodiscard]] const std::uint8_t* PlacedData();

    // One tape mark when the output counts as open; Flush::Now pushes every
    // byte before it out to the image, so a failure to store any of it is
    // reported here at the latest.
    void WriteTapeMark(Flush flush = Flush::Later);

    // ---- the volume and its files
    // Starts a volume: writes VOL1 (none on a tape without labels) and
    // pushes it out to the image.
    void StartVolume(const Label* vol1);
    // Goes on with the volume the image holds, whose files end here.
    void ContinueVolume() { NoteFileEnd(); }
    // Where HDR2 and HDR3 of the file in hand stand in the image (0: not written).
    struct LabelPlaces {
        std::uint64_t Hdr2 = 0;
        std::uint64_t Hdr3 = 0;
    };
    // The labels of a file, as its header ("HDR") or trailer ("EOF").
    struct FileLabels {
        FileLabel1 First;
        FileLabel2 Second;
        std::string Third;   // HDR3 system use, empty: none
        std::string Fourth;  // HDR4 continuation of the name, empty: none
    };
    LabelPlaces WriteFileLabels(std::string_view kind, const GuestProfile& profile, FileLabels& labels);
    // Writes HDR2 and HDR3 again over those at `places`.
    void PatchLabels(const LabelPlaces& places, FileLabel2& hdr2, const std::string& hdr3);

    // A file begins here: its write failures are counted afresh.
    [[nodiscard]] std::uint64_t BeginFile();
    // Goes back to where a file began, to write it again or to leave it off.
    [[nodiscard]] Status GoBackTo(std::uint64_t position) { return m_image.Rewind(position); }
    // The file in hand has ended with its closing tape mark. `whole`: every
    // byte of it was written; the first such file makes the new tape the
    // image. Its reports wait for its bytes (ReportDelay) or go out now.
    void EndFile(bool whole);

    // ---- failures
    // The first write failure on the image during the file in hand.
    [[nodiscard]] int FileWriteFailure() const { return m_fileWriteFailure; }
    // A failure to store bytes in the image: the run ends after the file in hand.
    [[nodiscard]] int ImageFailure() const { return m_imageFailure; }
    void Fail(Step step, int code);
    // As Fail, for a step on the image: a failure there also means the file
    // in hand is not whole, and (unless nothing is open) that the image
    // takes no more, so the run ends after this file.
    void CheckImage(Step step, const Status& status)
    {
        if (!status) {
            ImageFailed(step, status.Code());
        }
    }
    // Says once that the image takes no more bytes, as the run ends for it.
    void ReportImageFull();

    // ---- reports
    void Report(const JobEvent& event)
    {
        if (m_holding) {
            Hold(event);
            return;
        }
        m_observer.OnEvent(event);
    }
    // Delivers the reports held as far as the bytes they wait for are
    // stored; `force`, or ReportDelay after the oldest, pushes out the rest
    // and delivers all.
    void ReleaseReports(bool force);
    // A point between blocks or files: held reports whose bytes are stored
    // go out, and the observer's event point is reached at most every
    // event interval (SetEventInterval).
    void EventPoint()
    {
        // Most points have nothing to do: no reports held, and the clock not
        // due to be read (it costs more than writing a small block on some
        // machines, so it is read only every few points).
        if (!m_holding && m_clockChecked && ++m_pointsSinceClockCheck < kPointsPerClockCheck) {
            return;
        }
        EventPointSlow();
    }
    void RestartEventPacing();

    // How often the observer's event point is reached, at most.
    void SetEventInterval(std::chrono::steady_clock::duration interval)
    {
        m_eventInterval = interval;
        m_clockChecked = interval > std::chrono::steady_clock::duration::zero();
    }
    std::chrono::steady_clock::duration ReportDelay = std::chrono::steady_clock::duration::zero();
    // Whether an odd record gets its pad byte (SimH) or not (E11).
    bool PadOddRecords = true;

private:
    // Opens the image through `open` (a new tape, or one added to).
    Status OpenImage(const std::string& path, const std::function<Status()>& open, bool report);
    // The bytes a record of `length` takes in the image, framed.
    [[nodiscard]] std::size_t Framed(std::uint32_t length) const
    {
        return simh::kWordSize + length + (PadOddRecords && length % 2 != 0 ? 1 : 0) + simh::kWordSize;
    }
    void ImageFailed(Step step, int code);
    // Says why the image is written in place, when it is.
    void ReportInPlace();
    void EventPointSlow();
    // The frame of the first block placed and not yet written, where it
    // stands now.
    std::uint8_t* SettlePlaced();
    void Hold(const JobEvent& event);
    // A file (or the volume label) ends at the image's present position.
    void NoteFileEnd();
    // The end of the last file the image holds whole.
    [[nodiscard]] std::uint64_t WholeEnd();

    JobObserver& m_observer;
    RunToken& m_token;
    Progress& m_progress;
    RecordCounter& m_counter;

    OutputFile m_image;
    std::string m_outputName;
    // Where the volume label and each file written so far end in the image:
    // after a failure to store bytes, the tape ends at the last of these
    // that the image holds whole (m_wholeEnd); the others wait in m_fileEnds.
    std::vector<std::uint64_t> m_fileEnds;
    std::uint64_t m_wholeEnd = 0;

    std::chrono::steady_clock::time_point m_lastEventPoint {};

    // Blocks placed in the image's buffer: the frame of the first not yet
    // written, and the end of the room they were placed in.
    std::uint8_t* m_placed = nullptr;
    std::uint8_t* m_placedEnd = nullptr;

    // Reports waiting for their file's bytes to be stored, with their own
    // copies of the texts the events point at; FileEnd is where the file
    // reported written ends in the image.
    struct HeldReport {
        JobEvent Event;
        std::vector<std::string> Texts;
        std::uint64_t FileEnd = 0;
    };
    std::vector<HeldReport> m_held;
    std::size_t m_heldFirst = 0;  // the first not yet delivered
    std::uint64_t m_heldUntil = 0;
    std::chrono::steady_clock::time_point m_heldSince {};

    int m_outputError = 0;
    int m_fileWriteFailure = 0;
    int m_imageFailure = 0;
    static constexpr std::uint32_t kPointsPerClockCheck = 32;
    std::chrono::steady_clock::duration m_eventInterval = std::chrono::milliseconds(30);
    bool m_clockChecked = true;  // the clock is read only every few points (an interval of 0: at every one)
    std::uint32_t m_pointsSinceClockCheck = 0;
    bool m_outputOpen = false;
    bool m_imageFailureReported = false;
    std::string m_imageFailureWaiting;  // the temporary file that failed, where the new tape waited
    bool m_holding = false;             // reports wait in m_held
};

}  // namespace reelwright
