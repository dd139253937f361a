#pragma once

// The tape engine: the output image, the volume, the labelled files and the
// walk over sources. It is handed options, reports through an observer and
// obeys a run token; it knows nothing of windows.
//
// One engine lives as long as its output: a window keeps one across runs so
// later runs append to the same volume.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/events.hpp"
#include "engine/file_identifier.hpp"
#include "engine/name_table.hpp"
#include "engine/read_ahead.hpp"
#include "engine/options.hpp"
#include "format/labels.hpp"
#include "platform/clock.hpp"
#include "platform/files.hpp"

namespace reelwright {

struct DirEntry;
struct Listing;

// How a source names what to write.
enum class SourceForm {
    Pattern,  // the last part may hold wildcards: "dir/*.*", "dir/*.TXT", "dir/a.txt"
    Literal,  // one file or directory, byte for byte
};

struct SourceResult {
    bool ListedAny = false;  // the source named at least one entry
};

class TapeEngine {
public:
    TapeEngine(const Clock& clock, JobObserver& observer);
    TapeEngine(const TapeEngine&) = delete;
    TapeEngine& operator=(const TapeEngine&) = delete;
    ~TapeEngine();

    // May be changed between files; a file keeps the lengths it started with.
    [[nodiscard]] TapeOptions& Options() { return m_options; }
    [[nodiscard]] const TapeOptions& Options() const { return m_options; }
    [[nodiscard]] RunToken& Token() { return m_token; }

    // ---- the output image
    // Opens the image for a new tape. An existing image keeps its content
    // until the new tape holds a file written whole (or PublishImage is
    // called): the new tape is written beside it and takes its name then.
    // Closed before that, the new tape is dropped and the old image stays
    // as it was. The output counts as open even when the opening fails, so
    // the failure shows again at every write. Returns 0 or the failure's
    // code, which is reported as an event unless `report` is false.
    int OpenOutput(const std::string& path, bool report = true);
    // Makes the tape written so far the image now, whatever it holds (a
    // volume the user started on purpose).
    void PublishImage();
    // Two tape marks, and the image cut off behind them.
    void EndTape();
    // Ends the tape and closes the image.
    void CloseOutput();
    [[nodiscard]] bool OutputOpen() const { return m_outputOpen; }
    // Whether an older image stays as it was if the output is closed now
    // (no file has been written whole to the tape in hand).
    [[nodiscard]] bool KeepsFormerImage() const { return m_image.IsOpen() && m_image.Replacing(); }
    [[nodiscard]] bool ImageIsOpen() const { return m_image.IsOpen(); }
    [[nodiscard]] const std::string& OutputName() const { return m_outputName; }
    [[nodiscard]] std::uint64_t ImagePosition() const { return m_image.Position(); }
    // Pushes buffered bytes to the image (tests look at the file this way).
    [[nodiscard]] int FlushImage() { return m_image.Flush(); }

    // ---- the volume
    // Starts the volume where the output stands: counters back to zero and
    // the VOL1 label written and pushed out to the image.
    void InitializeVolume();

    // ---- sources and files
    // Writes what a source names: every selected file of a directory tree
    // (depth first, names sorted), or one file.
    SourceResult WriteSource(const std::string& source, SourceForm form);
    // Writes one file as one labelled file of the tape. `listed` is what a
    // directory listing found out about it, if anything.
    void WriteFile(const std::string& path, const ListedFile* listed = nullptr);
    // Whether the extension filter takes the file called `name`.
    [[nodiscard]] bool ExtensionSelected(std::string_view name) const;
    // Reports the end of a run.
    void FinishRun();

    // The files and bytes a source would give, from the directory listing
    // alone: nothing is read or written and nothing reported. Obeys the run
    // token and reaches the event points, like a run.
    SourceTotals CountSource(const std::string& source, SourceForm form);
    // Starts the run's progress afresh with the totals of a counting pass.
    void StartRunProgress(const SourceTotals& totals);

    // ---- framing
    enum class Flush { Later, Now };
    // One framed record, counted as written even when its writes fail.
    void WriteRecord(const void* data, std::uint32_t length);
    // One tape mark when the output counts as open; Flush::Now pushes every
    // byte before it out to the image, so a failure to store any of it is
    // reported here at the latest.
    void WriteTapeMark(Flush flush = Flush::Later);

    // ---- counters
    [[nodiscard]] const Progress& Counters() const { return m_progress; }
    [[nodiscard]] bool SourceOpen() const { return m_source.IsOpen(); }
    void SetFileNumber(std::uint64_t number) { m_progress.FileNumber = number; }
    [[nodiscard]] const Label& VolumeLabelRecord() const { return m_vol1; }

    // Event points reach the observer at most this often (zero: every one).
    std::chrono::steady_clock::duration EventInterval = std::chrono::milliseconds(30);
    // Zero: every file is pushed out to the image as it ends, and reported
    // then. Otherwise its bytes may wait in the output buffer (pushed out
    // when it fills, or this long after the first file left waiting), and
    // the reports wait with them: a file is reported written once its last
    // byte is stored, and every event after it waits too, so the order of
    // the reports stays the order of the work. FinishRun and EndTape deliver
    // whatever still waits.
    std::chrono::steady_clock::duration ReportDelay = std::chrono::steady_clock::duration::zero();
    // Whether runs of small files in a directory are read ahead by threads
    // of their own while the files before them are written (the tape is the
    // same either way).
    bool ReadFilesAhead = true;
    // Starts the pacing of event points afresh, as a run begins.
    void RestartEventPacing();

    // The day the labels of a file written now carry (before a guest's limits).
    [[nodiscard]] std::chrono::year_month_day LabelDay() const;

    // The code of the last failed attempt to open the output (0 when it is open).
    [[nodiscard]] int OutputError() const { return m_outputError; }

private:
    void Report(const JobEvent& event)
    {
        if (m_counting != nullptr) {
            return;
        }
        if (m_holding) {
            Hold(event);
            return;
        }
        m_observer.OnEvent(event);
    }
    // The file in hand has ended at the image's present position: its
    // reports, and all after them, wait until its bytes are stored.
    void HoldReports();
    void Hold(const JobEvent& event);
    // Delivers the reports held as far as the bytes they wait for are
    // stored; `force`, or ReportDelay after the oldest, pushes out the rest
    // and delivers all.
    void ReleaseReports(bool force);
    void Report(EventKind kind)
    {
        JobEvent event;
        event.Kind = kind;
        Report(event);
    }
    void Fail(Step step, int code);
    void Check(Step step, int code)
    {
        if (code != 0) {
            Fail(step, code);
        }
    }
    // As Check, for a write to the image: a failure there also means the
    // file in hand is not whole, and (unless nothing is open) that the image
    // takes no more, so the run ends after this file.
    void CheckImage(Step step, int code)
    {
        if (code != 0) {
            ImageFailed(step, code);
        }
    }
    void ImageFailed(Step step, int code);
    // A file (or the volume label) ends at the image's present position.
    void NoteFileEnd();
    // The end of the last file the image holds whole.
    [[nodiscard]] std::uint64_t WholeEnd();
    // Says once that the image takes no more bytes, as the run ends for it.
    void ReportImageFull();
    void EventPoint();

    void WalkLevel(const std::string& pattern, int depth, SourceResult& result);
    void WalkListing(Listing& listing, int depth, SourceResult& result);
    // The directory a listing of the walk read, as messages and reopenings name it.
    [[nodiscard]] std::string WalkedDirectory(const Listing& listing) const;
    // Whether the walk takes a listed entry that is not a directory.
    [[nodiscard]] static bool Writable(const DirEntry& entry);
    // Starts reading ahead the files the walk of `listing` writes from its entry `from` on.
    void PlanReadAhead(const Listing& listing, std::size_t from);
    void WalkSubdirectory(Listing& listing, const std::optional<FileIdentity>& identity, const std::string& name,
                          int depth, SourceResult& result);
    void WriteLiteral(const std::string& path, SourceResult& result);
    [[nodiscard]] bool IsOutputImage(const std::string& path, const FileFacts& facts) const;
    // What the data of one file becomes: the guest's text or its binary form.
    struct FilePlan {
        Recording Records;
        bool Text = false;
        // Fixed records: their length; format D: the longest line a record carries.
        std::uint32_t RecordLength = 0;
    };
    // How writing a file as text ended, and what its lines were like.
    enum class TextEnd { Done, NotText, TooLong };
    struct TextFacts {
        TextEnd End = TextEnd::Done;
        std::uint64_t Longest = 0;   // the longest line, in bytes
        std::uint64_t NonAscii = 0;  // bytes of UTF-8 sequences
        std::uint64_t Splits = 0;    // lines broken to fit the records
    };
    // Where HDR2 and HDR3 of the file in hand stand in the image (0: not written).
    struct LabelPlaces {
        std::uint64_t Hdr2 = 0;
        std::uint64_t Hdr3 = 0;
    };
    [[nodiscard]] std::string UniqueGuestName(const std::string& path, const GuestProfile& profile,
                                              const JobEvent& event);
    void BuildFileLabels(const GuestProfile& profile, const FilePlan& plan, std::uint32_t blockSize,
                         const std::string& guestName, FileLabel2& hdr2, std::string& hdr3, std::string& hdr4) const;
    LabelPlaces WriteFileLabels(std::string_view kind, const GuestProfile& profile, FileLabel1& hdr1, FileLabel2& hdr2,
                                const std::string& hdr3, const std::string& hdr4);
    void PatchLabels(const LabelPlaces& places, FileLabel2& hdr2, const std::string& hdr3);
    void WriteData(std::size_t recordLength, std::size_t blockSize, bool padLastBlock, bool& readFailed,
                   bool& cutShort);
    // The bytes read ahead from the source (more are read when none are):
    // empty at its end, after an abort (cutShort), once the image takes no
    // more, or after a read failure (reported; readFailed).
    [[nodiscard]] std::span<const std::uint8_t> NextChunk(bool& readFailed, bool& cutShort);
    // Text as format D records, or as a CR LF stream. Under `sure` every byte
    // is taken; otherwise the first byte that is no text ends the attempt.
    TextFacts WriteLines(std::size_t blockSize, std::size_t longest, bool sure, bool& readFailed, bool& cutShort);
    TextFacts WriteTextStream(std::size_t blockSize, bool sure, bool& readFailed, bool& cutShort);
    // The bytes as they are, in blocks, the last zero-filled.
    void WriteStream(std::size_t blockSize, bool& readFailed, bool& cutShort);
    void FlushBlock(std::size_t length);

    const Clock& m_clock;
    JobObserver& m_observer;
    TapeOptions m_options;

    OutputFile m_image;
    std::string m_outputName;
    // Where the volume label and each file written so far end in the image:
    // after a failure to store bytes, the tape ends at the last of these
    // that the image holds whole (m_wholeEnd); the others wait in m_fileEnds.
    std::vector<std::uint64_t> m_fileEnds;
    std::uint64_t m_wholeEnd = 0;
    // Files written whole in the run in hand.
    std::uint64_t m_runFilesWritten = 0;

    InputFile m_source;
    ReadAhead m_readAhead;
    // Buffers sized for the largest lengths, allocated once; the block has
    // room behind it for a copy that stores whole words.
    static constexpr std::size_t kBlockSlack = 16;
    std::vector<std::uint8_t> m_record;
    std::vector<std::uint8_t> m_block;
    std::size_t m_blockFill = 0;

    Label m_vol1 = BlankLabel();
    Progress m_progress;

    // The file identifiers on the volume, and the names a guest sees there,
    // each with the number of the file that has it.
    NameTable m_identifiers;
    NameTable m_guestNames;
    // For a guest name that was taken: the next number to try in its place.
    std::unordered_map<std::string, unsigned> m_nextNumber;

    // Directories on the walk's present path, so a link back to one of them
    // is not walked again; and that path itself, with its last separator.
    std::vector<FileIdentity> m_walkPath;
    std::string m_walkPrefix;

    // Set while a counting pass walks: files are counted here, not written.
    SourceTotals* m_counting = nullptr;
    // Source bytes of the files ended in this run.
    std::uint64_t m_runBytesEnded = 0;

    std::chrono::steady_clock::time_point m_lastEventPoint {};

    // Reports waiting for their file's bytes to be stored (ReportDelay),
    // with their own copies of the texts the event points at; FileEnd is
    // where the file reported written ends in the image.
    struct HeldReport {
        JobEvent Event;
        std::string Path;
        std::string Text;
        std::string Detail;
        std::uint64_t FileEnd = 0;
    };
    std::vector<HeldReport> m_held;
    std::size_t m_heldFirst = 0;  // the first not yet delivered
    std::uint64_t m_heldUntil = 0;
    std::chrono::steady_clock::time_point m_heldSince {};

    int m_outputError = 0;
    // The first write failure on the image during the file in hand, and on
    // the image at all (reported once; the run then ends).
    int m_fileWriteFailure = 0;
    int m_imageFailure = 0;
    std::uint32_t m_pointsSinceClockCheck = 0;
    RunToken m_token;
    bool m_outputOpen = false;
    bool m_imageFailureReported = false;
    bool m_holding = false;  // reports wait in m_held (above)
};

}  // namespace reelwright
