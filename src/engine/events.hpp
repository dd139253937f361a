#pragma once

// What the engine reports while it writes a tape: typed events, progress
// counters, and event points at which a front end may let its own events
// through and ask the run to stop.

#include <chrono>
#include <cstdint>
#include <string_view>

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

enum class EventKind {
    VolumeInitialized,    // the VOL1 label has been written
    FileStarted,          // Path, FileNumber
    FileWritten,          // Path, FileNumber: the whole file is in the image
    FileCutShort,         // Path, FileNumber, Count (data blocks): ended early by an abort, trailer written
    FileDropped,          // Path: ended early and cut off the image again; not on the tape
    FileIncomplete,       // Path, FileNumber: not all of its bytes reached the image
    SourceChanged,        // Path, FileNumber: its size or time changed while it was read
    ImageFull,            // Code: the image takes no more bytes; the run ends after the file in hand
    FileNumberOverflow,   // Count: from this file number on, HDR1 holds only the last four digits
    BlockCountOverflow,   // Path, FileNumber, Count: EOF1 holds only the last six digits of the count
    IdentifierClash,      // Path, FileNumber, Text (identifier), Count (the earlier file with it)
    GuestNameGiven,       // Path, FileNumber, Text (the name the guest sees), Count (1: text, 0: binary)
    GuestNameChanged,     // Path, FileNumber, Text (name given), Detail (name wanted), Count (earlier file)
    TextNonAscii,         // Path, Count: bytes outside ASCII, kept as they are
    TextLinesTooLong,     // Path, BlockSize (the longest line a record takes): written as binary
    TextLinesSplit,       // Path, Count (lines split), BlockSize (longest a record takes)
    OutputPassedOver,     // Path: the tape image itself, named as a source
    OutputPassedInWalk,   // Path: the tape image itself, met in a directory
    LinkLoopSkipped,      // Path: a directory reached again through a link
    SourceUnreadable,     // Path, Code: a source that could not be opened
    DirectoryUnreadable,  // Path, Code: a directory that exists but cannot be read
    LengthsRefused,       // Path, RecordLength, BlockSize: no readable file can be made
    OutputNotOpen,        // Path: a file to write while no output is open
    IoFailure,            // Step, Code
    NothingWritten,  // Path (the output), Count (1: an older image there stays as it was): the run wrote no file whole
    RunDone,         // every source has been walked
};

struct JobEvent {
    EventKind Kind = EventKind::RunDone;
    std::string_view Path;
    std::uint64_t FileNumber = 0;
    Step FailedStep = Step::OpenOutput;
    int Code = 0;
    std::uint32_t RecordLength = 0;
    std::uint32_t BlockSize = 0;
    std::uint64_t Count = 0;
    std::string_view Text;
    std::string_view Detail;
};

// Whether an event reports something that did not get onto the tape.
[[nodiscard]] constexpr bool IsFailure(EventKind kind)
{
    switch (kind) {
        case EventKind::SourceUnreadable:
        case EventKind::DirectoryUnreadable:
        case EventKind::LengthsRefused:
        case EventKind::OutputNotOpen:
        case EventKind::IoFailure:
        case EventKind::FileCutShort:
        case EventKind::FileDropped:
        case EventKind::FileIncomplete:
        case EventKind::SourceChanged:
        case EventKind::ImageFull:
            return true;
        default:
            return false;
    }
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

// How the front end asks a run to end.
struct RunToken {
    bool StopRequested = false;    // end after the file in hand
    bool AbortRequested = false;   // end the file in hand at the next record
    bool CloseRequested = false;   // as an abort, and the front end goes away
    bool DropPartialFile = false;  // with an abort: cut the file in hand off the image instead of closing it
};

}  // namespace reelwright
