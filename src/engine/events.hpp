#pragma once

// What the engine reports while it writes a tape: one type per kind of
// event, the closed set of them (JobEvent), progress counters, and event
// points at which a front end may let its own events through and ask the
// run to stop.
//
// Every event says whether it reports something that did not get onto the
// tape (kFailure) and hands its texts to a visitor (Texts), so that a report
// held back can keep copies of them. A front end words the events by
// visiting them: a new kind that is not handled there does not build.
//
// Texts are views into the engine's own strings, valid while the event is
// being delivered.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string_view>
#include <variant>

#include "platform/files.hpp"

namespace reelwright {

// The step of the work a failure code belongs to.
enum class Step {
    OpenOutput,       // creating or opening the tape image
    WriteOutput,      // pushing the volume label out to the image
    BlockPrelude,     // the length word before a record
    BlockData,        // a record's data
    BlockPostscript,  // the length word after a record
    TapeMark,         // a tape mark (the one that closes a file pushes the file out)
    TruncateOutput,   // cutting the image off behind the end of the tape
    PublishOutput,    // giving a new tape the image's name, in place of the old one
    ReadSource,       // reading a source file
    CloseSource,      // closing a source file
};

namespace events {

// An event with no text.
template <bool Failure>
struct Plain {
    static constexpr bool kFailure = Failure;
    template <typename F>
    void Texts(F&& /*visit*/)
    {
    }
};

// An event about one file (or directory) named by its path.
template <bool Failure>
struct AboutPath {
    static constexpr bool kFailure = Failure;
    std::string_view Path;
    template <typename F>
    void Texts(F&& visit)
    {
        visit(Path);
    }
};

// An event about a file of the tape: its path and its number there.
template <bool Failure>
struct AboutFile {
    static constexpr bool kFailure = Failure;
    std::string_view Path;
    std::uint64_t FileNumber = 0;
    template <typename F>
    void Texts(F&& visit)
    {
        visit(Path);
    }
};

// The VOL1 label has been written.
struct VolumeInitialized : Plain<false> {};
// A file is about to be written.
struct FileStarted : AboutFile<false> {};
// The whole file is in the image.
struct FileWritten : AboutFile<false> {};
// Ended early by an abort, its trailer written after its first `Blocks` data blocks.
struct FileCutShort : AboutFile<true> {
    std::uint64_t Blocks = 0;
};
// Ended early and cut off the image again: not on the tape.
struct FileDropped : AboutPath<true> {};
// Not all of its bytes reached the image.
struct FileIncomplete : AboutFile<true> {};
// Its size or time changed while it was read. `OnImage`: its copy is in
// the image now (not only on a new tape that waits to replace an older one).
struct SourceChanged : AboutFile<true> {
    bool OnImage = true;
};
// The image takes no more bytes; the run ends after the file in hand.
// `Path`: the temporary file the new tape waits in, when it was that file
// that took no more (the image itself is not touched then); else empty.
struct ImageFull : AboutPath<true> {
    int Code = 0;
};
// From file `Number` on, HDR1 holds only the last four digits of the file number.
struct FileNumberOverflow : Plain<false> {
    std::uint64_t Number = 0;
};
// EOF1 holds only the last six digits of the file's `Blocks`.
struct BlockCountOverflow : AboutFile<false> {
    std::uint64_t Blocks = 0;
};
// The file gets the `Identifier` an earlier file of the volume has.
struct IdentifierClash : AboutFile<false> {
    std::string_view Identifier;
    std::uint64_t EarlierFile = 0;
    template <typename F>
    void Texts(F&& visit)
    {
        visit(Path);
        visit(Identifier);
    }
};
// The name the guest sees, and whether the file went as the guest's text.
struct GuestNameGiven : AboutFile<false> {
    std::string_view Name;
    bool Text = false;
    template <typename F>
    void Texts(F&& visit)
    {
        visit(Path);
        visit(Name);
    }
};
// The name the file would have had is an earlier file's: it goes as `Name`.
struct GuestNameChanged : AboutFile<false> {
    std::string_view Name;
    std::string_view Wanted;
    std::uint64_t EarlierFile = 0;
    template <typename F>
    void Texts(F&& visit)
    {
        visit(Path);
        visit(Name);
        visit(Wanted);
    }
};
// `Bytes` bytes outside ASCII, kept as they are.
struct TextNonAscii : AboutPath<false> {
    std::uint64_t Bytes = 0;
};
// A line longer than a record carries (`Longest`): written as binary.
struct TextLinesTooLong : AboutPath<false> {
    std::uint32_t Longest = 0;
};
// Lines broken in `Splits` places to fit records of at most `Longest`.
struct TextLinesSplit : AboutPath<false> {
    std::uint64_t Splits = 0;
    std::uint32_t Longest = 0;
};
// The tape image itself, named as a source.
struct OutputPassedOver : AboutPath<false> {};
// The tape image itself, met in a directory.
struct OutputPassedInWalk : AboutPath<false> {};
// A directory reached again through a link.
struct LinkLoopSkipped : AboutPath<false> {};
// A source that could not be opened.
struct SourceUnreadable : AboutPath<true> {
    int Code = 0;
};
// A directory that exists but cannot be read.
struct DirectoryUnreadable : AboutPath<true> {
    int Code = 0;
};
// No file a guest reads can be made with these lengths.
struct LengthsRefused : AboutPath<true> {
    std::uint32_t RecordLength = 0;
    std::uint32_t BlockSize = 0;
};
// A file to write while no output is open.
struct OutputNotOpen : AboutPath<true> {};
// A step of the work failed with `Code`.
struct IoFailure : Plain<true> {
    Step FailedStep = Step::OpenOutput;
    int Code = 0;
};
// An existing image at `Path` is to be written in place, not replaced by
// a new file under its name, for `Reason` (with the system's `Code` where
// one said why): the new tape waits aside until it holds a whole file.
struct ImageInPlace : AboutPath<false> {
    InPlaceReason Reason = InPlaceReason::None;
    int Code = 0;
};
// The run wrote no file whole; `FormerKept`: an older image at the output
// (`Path`) stays as it was.
struct NothingWritten : AboutPath<false> {
    bool FormerKept = false;
    std::uint64_t Untrusted = 0;  // files on the tape all the same: they changed while they were read
};
// The image (`Path`) no longer names the file this run wrote: another
// run (or program) put a file of its own under its name meanwhile, and
// this run's tape is not in it.
struct ImageReplaced : AboutPath<true> {};
// Every source has been walked.
struct RunDone : Plain<false> {};

}  // namespace events

using JobEvent =
    std::variant<events::VolumeInitialized, events::FileStarted, events::FileWritten, events::FileCutShort,
                 events::FileDropped, events::FileIncomplete, events::SourceChanged, events::ImageFull,
                 events::FileNumberOverflow, events::BlockCountOverflow, events::IdentifierClash,
                 events::GuestNameGiven, events::GuestNameChanged, events::TextNonAscii, events::TextLinesTooLong,
                 events::TextLinesSplit, events::OutputPassedOver, events::OutputPassedInWalk, events::LinkLoopSkipped,
                 events::SourceUnreadable, events::DirectoryUnreadable, events::LengthsRefused, events::OutputNotOpen,
                 events::IoFailure, events::ImageInPlace, events::NothingWritten, events::ImageReplaced,
                 events::RunDone>;

// Whether an event reports something that did not get onto the tape.
[[nodiscard]] inline bool IsFailure(const JobEvent& event)
{
    return std::visit([](const auto& alternative) { return alternative.kFailure; }, event);
}

struct Progress {
    std::uint64_t FileNumber = 0;     // files started on this volume
    std::uint64_t BlocksWritten = 0;  // records written since the volume started, labels included
    std::uint64_t FileBlocks = 0;     // data blocks of the file in hand
    std::uint64_t ImageBytes = 0;     // bytes handed to the image since it was opened

    // The run in hand: files ended and source bytes read, and the totals a
    // counting pass found before it (0 files: not known).
    std::uint64_t RunFilesDone = 0;
    std::uint64_t RunBytesDone = 0;
    std::uint64_t RunFilesTotal = 0;
    std::uint64_t RunBytesTotal = 0;
};

// What a counting pass over sources found: the files a run would write and
// their sizes as the directory listing gives them.
struct SourceTotals {
    std::uint64_t Files = 0;
    std::uint64_t Bytes = 0;
};

class JobObserver {
public:
    virtual ~JobObserver() = default;
    virtual void OnEvent(const JobEvent& event) = 0;
    // After every record written: keep it cheap.
    virtual void OnRecordWritten(const Progress& /*progress*/) {}
    // At block points and between files, at most once per event interval.
    virtual void OnEventPoint() {}
};

// How the front end asks a run to end. The requests may come from another
// thread than the run's (a window's), which only ever sets them.
struct RunToken {
    std::atomic<bool> StopRequested {false};   // end after the file in hand
    std::atomic<bool> AbortRequested {false};  // end the file in hand at the next record
    std::atomic<bool> CloseRequested {false};  // as an abort, and the front end goes away
    std::atomic<bool> DropPartialFile {
        false};  // with an abort: cut the file in hand off the image instead of closing it

    // No request: as a run begins.
    void Clear() { StopRequested = AbortRequested = CloseRequested = DropPartialFile = false; }
};

}  // namespace reelwright
