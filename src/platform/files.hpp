#pragma once

// The file layer. Every operation that can fail yields a Status, or a
// Result with its value: on failure, the operating system's error number,
// or one of our own codes below. Our codes lie above every system error
// number, so the two can never be taken for each other; ReportedCode gives
// the number a log line shows for them (the classic disk error numbers).

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "platform/io.hpp"
#include "platform/result.hpp"

namespace reelwright {

inline constexpr int kOwnCodeBase = 0x10000;
inline constexpr int kShortRead = kOwnCodeBase + 100;      // the file ended before the bytes asked for
inline constexpr int kShortWrite = kOwnCodeBase + 101;     // fewer bytes stored than asked
inline constexpr int kNotOpen = kOwnCodeBase + 103;        // the file is not open
inline constexpr int kNotAFile = kOwnCodeBase + 120;       // neither a regular file nor a directory
inline constexpr int kNotAnImage = kOwnCodeBase + 121;     // an output that is neither a file nor a device
inline constexpr int kImageInUse = kOwnCodeBase + 122;     // the output is locked by another run
inline constexpr int kBadPatch = kOwnCodeBase + 123;       // a patch reaches past the bytes written
inline constexpr int kNotSeekable = kOwnCodeBase + 124;    // an image to read that is no regular file (a pipe)
inline constexpr int kHeldElsewhere = kOwnCodeBase + 125;  // another program holds the image, writing refused
inline constexpr int kNoRoomToReplace =
    kOwnCodeBase + 126;                                   // the image's disk cannot hold the new tape: the old is kept
inline constexpr int kImageMoved = kOwnCodeBase + 127;    // the file locked no longer has the image's name
inline constexpr int kImageChanged = kOwnCodeBase + 128;  // the image to add to changed after it was read

// The number shown for a code in log lines: our own codes as 100 to 127,
// system error numbers as they are.
[[nodiscard]] constexpr int ReportedCode(int code)
{
    return code >= kOwnCodeBase ? code - kOwnCodeBase : code;
}

// Which file a path or open file denotes, independent of how it is spelled.
struct FileIdentity {
    std::uint64_t Device = 0;
    std::uint64_t Inode = 0;
    friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// What a listing or an open file tells about a file.
struct FileFacts {
    FileIdentity Identity;
    std::uint64_t Size = 0;
    bool Regular = false;
    std::int64_t ModifiedNs = 0;  // last modification, nanoseconds since 1970
};

// An open directory, closed when the handle goes. On POSIX systems its
// descriptor opens the entries (openat), so paths of any length work; on
// Windows the entries are opened by the directory's full path, kept in the
// long-path form ("\\?\D:\dir"), and the handle keeps the directory
// from being removed or renamed while it is used.
class DirectoryHandle {
public:
    DirectoryHandle() = default;
#ifdef _WIN32
    DirectoryHandle(UniqueFile handle, std::wstring path) : m_file(std::move(handle)), m_path(std::move(path)) {}
    [[nodiscard]] const std::wstring& Path() const
    {
        return m_path;
    }
#else
    explicit DirectoryHandle(UniqueFile fd) : m_file(std::move(fd)) {}
#endif
    [[nodiscard]] NativeFile Native() const
    {
        return m_file.Get();
    }
    [[nodiscard]] bool IsOpen() const
    {
        return m_file.IsOpen();
    }

private:
    UniqueFile m_file;
#ifdef _WIN32
    std::wstring m_path;
#endif
};

// A file as a directory listing found it: what it is, and where to open it
// without walking its whole path again.
struct ListedFile {
    const DirectoryHandle* Directory = nullptr;  // the open directory that holds it
    std::string Name;                            // its name in that directory
    FileFacts Facts;
};

// The identity of what `path` names (symbolic links followed), if it exists.
[[nodiscard]] std::optional<FileIdentity> IdentityOf(const std::string& path);

// True when `path` names an existing entry that is not a directory.
[[nodiscard]] bool IsExistingFile(const std::string& path);

// True when `path` names an existing directory (symbolic links followed).
[[nodiscard]] bool IsDirectory(const std::string& path);

// True when files can be created in the directory `path`.
[[nodiscard]] bool IsWritableDirectory(const std::string& path);

// The running program's own full path, or an empty text if it cannot be told.
[[nodiscard]] std::string ExecutablePath();

// The system's text for an error code, without trailing blanks, line
// breaks or full stops; our own codes get texts of their own.
[[nodiscard]] std::string ErrorText(int code);

// True for the code of a creation refused because the name exists.
[[nodiscard]] bool IsExistsError(int code);

// True for the code of a write refused for want of room (a full disk, a quota).
[[nodiscard]] bool IsNoSpaceError(int code);

// True for the code of a name that is not there (or whose directory is not).
[[nodiscard]] bool IsMissingError(int code);

// What a path names, symbolic links followed.
enum class PathKind { Missing, File, Directory, Other };
struct PathProbe {
    PathKind Kind = PathKind::Missing;
    int Error = 0;           // why it could not be looked up (Missing)
    std::uint64_t Size = 0;  // of a regular file
};
[[nodiscard]] PathProbe ProbePath(const std::string& path);

// Creates a directory; one that exists already is no error.
[[nodiscard]] Status MakeDirectory(const std::string& path);
// Creates a directory and those of its parents that are missing.
[[nodiscard]] Status MakeDirectories(const std::string& path);
// Opens a directory to create files in it.
[[nodiscard]] Result<DirectoryHandle> OpenDirectory(const std::string& path);
// What `name` in `directory` is, a symbolic link not followed (Other).
[[nodiscard]] PathKind KindIn(const DirectoryHandle& directory, const std::string& name);
// A new file, open for writing, under a name of its own.
struct TemporaryFile {
    std::string Name;
    UniqueFile File;
};
// Creates a new file in `directory` for writing, under a name no entry has
// (`hint` and a suffix of its own).
[[nodiscard]] Result<TemporaryFile> CreateTemporaryIn(const DirectoryHandle& directory, const std::string& hint);
// Gives the closed file `from` in `directory` the name `to`; an entry of
// that name is replaced only when `replace` (IsExistsError otherwise).
[[nodiscard]] Status RenameIn(const DirectoryHandle& directory, const std::string& from, const std::string& to,
                              bool replace);
// Removes the file `name` from `directory`, if it can.
void RemoveIn(const DirectoryHandle& directory, const std::string& name);

// Locks the image `file`, opened by `path`, against other runs of ours
// (kImageInUse when one has it), and makes sure `path` still leads to it:
// kImageMoved, unlocked, when another file took the name meanwhile.
[[nodiscard]] Status LockAsNamed(const std::string& path, const UniqueFile& file);

// Reads a whole (small) file; a missing file is IsMissingError.
[[nodiscard]] Result<std::string> ReadWholeFile(const std::string& path);

// Replaces the file at `path` with `content`: written to a temporary file
// beside it, then renamed over it, so a failed write leaves the old file
// whole.
[[nodiscard]] Status ReplaceFileContent(const std::string& path, std::string_view content);

// Whether the standard error stream is a terminal.
[[nodiscard]] bool StandardErrorIsTerminal();

// Whether `path` names something that can be read only once, in order: a
// pipe, a FIFO, a device (not a regular file, not a directory, not
// missing). A symbolic link is followed.
[[nodiscard]] bool IsReadOnce(const std::string& path);

// A tape that can be read only once, kept in a file of its own in the
// temporary directory so that it can be read again; the file is removed
// when the copy goes.
class KeptStream {
public:
    KeptStream() = default;
    KeptStream(std::string path, std::uint64_t size) : m_path(std::move(path)), m_size(size) {}
    KeptStream(KeptStream&& other) noexcept
        : m_path(std::exchange(other.m_path, {})), m_size(std::exchange(other.m_size, 0))
    {
    }
    KeptStream& operator=(KeptStream&& other) noexcept
    {
        if (this != &other) {
            Remove();
            m_path = std::exchange(other.m_path, {});
            m_size = std::exchange(other.m_size, 0);
        }
        return *this;
    }
    KeptStream(const KeptStream&) = delete;
    KeptStream& operator=(const KeptStream&) = delete;
    ~KeptStream() { Remove(); }

    [[nodiscard]] const std::string& Path() const { return m_path; }
    [[nodiscard]] std::uint64_t Size() const { return m_size; }

private:
    void Remove();

    std::string m_path;
    std::uint64_t m_size = 0;
};

// Copies what `path` gives (a pipe, a FIFO) to its end into a KeptStream.
// Neither the opening nor a read waits past `stop`, asked at least ten
// times a second while nothing comes (a FIFO no one writes to): stopped,
// it fails with EINTR and keeps nothing. `progress` is told the bytes
// copied so far. A full temporary directory fails with its error.
[[nodiscard]] Result<KeptStream> KeepStream(const std::string& path, const std::function<bool()>& stop,
                                            const std::function<void(std::uint64_t)>& progress);

// A file read at any offset, for reading tape images, or in order from
// its start (a compressed image, a pipe, standard input).
class ReadOnlyFile {
public:
    // Why it cannot be read, if it cannot (a directory gives its own error).
    // A pipe or a device is kNotSeekable, and stays open to be read in order.
    [[nodiscard]] Status Open(const std::string& path);
    // The program's standard input, to be read in order.
    [[nodiscard]] Status OpenStandardInput();
    [[nodiscard]] bool IsOpen() const { return m_file.IsOpen(); }
    [[nodiscard]] std::uint64_t Size() const { return m_size; }
    [[nodiscard]] Status ReadAt(std::uint64_t offset, void* destination, std::size_t count) const
    {
        return ReadAllAt(m_file.Get(), offset, destination, count);
    }
    // The next bytes in order, up to `count`: how many, 0 at the end. Not
    // to be mixed with ReadAt. A read that waits (a pipe no one writes to)
    // ends with EINTR once a signal that ends the run has come.
    [[nodiscard]] Result<std::size_t> ReadNext(void* destination, std::size_t count) const
    {
        return ReadSomeUnlessEnded(m_file.Get(), destination, count);
    }

private:
    UniqueFile m_file;
    std::uint64_t m_size = 0;
};

// A source file read in large chunks: the record reads of the labelled file
// writer are served from one fixed buffer, so a record costs a copy, not a
// system call. Of a large regular file the next chunk is read on a thread
// of its own into a second buffer while the present one is taken, so the
// system's copies out of the file overlap the work done with the bytes.
class InputFile {
public:
    explicit InputFile(std::size_t bufferSize = std::size_t {256} * 1024);
    ~InputFile();
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    // Opens an existing regular file for reading only, without waiting (a
    // FIFO or a device is refused with kNotAFile, a directory with the
    // system's code). `listed` is what a directory listing has just found
    // out about it, which spares the walk along its path; a change since
    // then shows in ChangedSinceOpen.
    [[nodiscard]] Status Open(const std::string& path, const ListedFile* listed = nullptr);
    // Takes up a file read whole elsewhere, and closed there: its `size`
    // bytes (at most the buffer's size) are copied in, `readError` is the
    // failure met after them, and `changed` tells ChangedSinceOpen.
    void TakeRead(const std::uint8_t* data, std::size_t size, const FileFacts& facts, int readError, bool changed);
    Status Close();
    [[nodiscard]] bool IsOpen() const { return m_file.IsOpen() || m_held; }
    // Whether bytes still come from the file itself (not one read whole elsewhere).
    [[nodiscard]] bool ReadsAFile() const { return m_file.IsOpen(); }
    [[nodiscard]] std::optional<FileIdentity> Identity() const { return m_identity; }

    // Whether the file's size or modification time now differ from what
    // they were when it was opened (or listed): it changed while it was read.
    [[nodiscard]] bool ChangedSinceOpen() const;

    // True once every byte of the file has been delivered, up to where a
    // read finds its end (whatever size it was listed with). It may read
    // ahead to find out; a read failure met there is kept for the next Read.
    [[nodiscard]] bool AtEnd() { return m_begin < m_end ? false : AtEndSlow(); }

    // The bytes already read ahead and not yet delivered, for callers that
    // take many whole records at once; Skip delivers them.
    [[nodiscard]] std::size_t Available() const { return m_end - m_begin; }
    // Bytes delivered so far (read from the file and handed on).
    [[nodiscard]] std::uint64_t Delivered() const { return m_consumed - (m_end - m_begin); }
    [[nodiscard]] const std::uint8_t* Peek() const { return m_buffer.get() + m_begin; }
    void Skip(std::size_t count) { m_begin += count; }

    // Reads ahead when nothing is read ahead, so that Available() is 0
    // afterwards only at the end of the file. Returns a read failure.
    [[nodiscard]] Status Fill();

    // Back to the first byte, for a second reading of a regular file; a
    // file read whole into the buffer is not read again. Fails with
    // kNotAFile for what cannot be read twice (a pipe, a device).
    [[nodiscard]] Status Rewind();
    // Whether Rewind can succeed.
    [[nodiscard]] bool CanRewind() const { return IsOpen() && m_sizeKnown; }

    // Whether the next chunk is being read in the background, and a wait
    // until that read has landed (it is taken at the next refill as ever):
    // for tests, which must know the background path is the one they take.
    [[nodiscard]] bool ReadingAhead() const { return m_readingAhead; }
    void AwaitReadAhead();

    // What a read came to: its outcome, and the bytes delivered (fewer than
    // asked only at the end of the file, or before a failure).
    struct [[nodiscard]] PartialRead {
        Status Outcome;
        std::size_t Delivered = 0;
    };
    // Reads up to `count` bytes.
    [[nodiscard]] PartialRead Read(std::uint8_t* destination, std::size_t count)
    {
        if (m_end - m_begin >= count) {
            std::memcpy(destination, m_buffer.get() + m_begin, count);
            m_begin += count;
            return {{}, count};
        }
        return ReadSlow(destination, count);
    }

    // Reads into `places`, filled in order, as far as the file goes: the
    // bytes read ahead first, then straight from the file into the slots,
    // with as few system reads as the system allows. Delivered is short of
    // all the slots only at the end of the file or before a failure.
    [[nodiscard]] PartialRead ReadSlots(const ByteSlots& places);

private:
    PartialRead ReadSlow(std::uint8_t* destination, std::size_t count);
    // Counts `got` bytes read past the buffer, of `asked`, and marks the end
    // seen where the read shows it.
    void NoteRead(std::size_t got, std::size_t asked);
    // Takes an opened source up, before its first byte; `facts` is what is
    // known of it (nothing for a file that cannot be looked at).
    void Adopt(UniqueFile file, const std::optional<FileFacts>& facts);
    bool AtEndSlow();
    // Reads the next chunk into the buffer (or takes the one read in the
    // background); `readAhead`: and starts reading the one after it, for a
    // large file.
    void Refill(bool readAhead = true);
    // Waits for a chunk read in the background, and drops it.
    void SettleBackground();

    UniqueFile m_file;
    std::unique_ptr<std::uint8_t[]> m_buffer;
    std::size_t m_capacity;
    std::optional<FileIdentity> m_identity;
    // Size when opened (regular files), and bytes taken from the file since.
    std::uint64_t m_size = 0;
    std::int64_t m_modifiedNs = 0;
    bool m_sizeKnown = false;
    std::uint64_t m_consumed = 0;
    std::size_t m_begin = 0;
    std::size_t m_end = 0;
    bool m_endSeen = false;
    int m_pendingError = 0;
    bool m_held = false;  // taken up by TakeRead: the buffer holds the whole file
    bool m_heldChanged = false;
    int m_heldError = 0;  // the failure met after the bytes taken up
    struct BackgroundRead;
    std::unique_ptr<BackgroundRead> m_background;  // made for the first large file
    bool m_readingAhead = false;                   // it is reading the next chunk
};

// Why an existing image is written in place rather than replaced by a new
// file under its name.
enum class InPlaceReason {
    None,               // it is replaced: the new file takes its name
    HardLinks,          // it has more than one name, and each must see the new tape
    OwnerNotKept,       // a new file cannot be given its owner
    AttributesNotKept,  // a new file cannot be given its ACL or extended attributes
    NoFileBeside,       // no file can be made in its directory (the new tape waits in the temporary directory)
    NameNotReplaced,  // its name would not take the new file (a mount point, a shared directory, a program holding it)
};

// The tape image file, written strictly in sequence through one fixed
// buffer. Write reports the failure of any system write it triggers; bytes
// still in the buffer reach the file at the next Flush (or a later Write
// that overflows the buffer).
//
// An image that already holds something is never written over before the
// new tape holds what its writer wants to keep: until Publish, the new tape
// goes into a file of its own, and the old image stays as it was, whatever
// happens to the run (a new file never published is removed again by
// Close). That file is made beside the image, and Publish gives it the
// image's name, when that keeps all the image had: one link, its owner,
// permission bits, ACL and extended attributes, and a name that can be
// replaced. Otherwise the image is written in place: Publish empties it and
// copies the new tape into it, and the rest of the tape is written there
// (the new tape waits beside it, or in the temporary directory when no file
// can be made beside it). The room is never needed twice: the image is
// emptied only once its disk can take the new tape, counting the old
// tape's room and, where the new tape waits on the same disk, the room
// each piece copied gives back as it leaves the waiting file; otherwise
// Publish fails with kNoRoomToReplace and the old tape stays as it was.
// A new name, an empty file and a device are written in place from the
// start.
class OutputFile {
public:
    explicit OutputFile(std::size_t bufferSize = std::size_t {1024} * 1024);
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Opens the image `path` names (through a symbolic link, the file it
    // leads to), positioned at the start of an empty file as described
    // above. The image is locked against other runs (kImageInUse when
    // another has it), and only a regular file or a device is taken
    // (kNotAnImage).
    [[nodiscard]] Status Create(const std::string& path);
    // Opens the existing image `path` to add to the tape it holds, locked
    // as Create locks it: its bytes before `end` stay as they are, and
    // writing goes on at `end`. `size` is the size it had when its tape was
    // read (kImageChanged when it is not that now). Until KeepAppended,
    // Close puts the image back as it was: the bytes from `end` on (its
    // closing tape marks) written again, and its old length.
    [[nodiscard]] Status OpenToAppend(const std::string& path, std::uint64_t end, std::uint64_t size);
    // Whether Close would put the image back as it was (see OpenToAppend).
    [[nodiscard]] bool AppendPending() const { return m_appendPending; }
    // What was added stays.
    void KeepAppended() { m_appendPending = false; }
    // Whether an older image waits to be replaced by what is written now.
    [[nodiscard]] bool Replacing() const { return m_replacing; }
    // Why the older image is (or was, once published) written in place,
    // with the system's code where one said so; None when it is replaced
    // under its name.
    struct InPlace {
        InPlaceReason Reason = InPlaceReason::None;
        int Code = 0;
    };
    [[nodiscard]] const InPlace& InPlaceWay() const { return m_inPlace; }
    // Whether the new tape waits in the temporary directory (no file could
    // be made beside the image), and the file it waits in.
    [[nodiscard]] bool WaitingElsewhere() const
    {
        return m_replacing && m_inPlace.Reason == InPlaceReason::NoFileBeside;
    }
    [[nodiscard]] const std::string& WaitingPath() const { return m_newPath; }
    // Pushes out what is buffered and makes what is written so far the
    // image: the new file takes the image's name, or (when it cannot, or
    // must not) the image is emptied and the new tape copied into it, and
    // writing goes on there. Nothing to do when the image is written in
    // place from the start.
    [[nodiscard]] Status Publish();
    // Goes back to `position` (after pushing out what is buffered); what
    // follows is overwritten by later writes or cut off by TruncateHere.
    [[nodiscard]] Status Rewind(std::uint64_t position);
    // Drops everything after `position`: bytes still buffered are forgotten
    // and the file is cut there at once, so that a full disk has room
    // again. Every byte before `position` must have been stored or still be
    // buffered (kBadPatch otherwise).
    [[nodiscard]] Status CutBack(std::uint64_t position);
    // Overwrites `count` bytes already written at `position` (in the buffer
    // when they are still there, in the file otherwise); the position stays.
    [[nodiscard]] Status Patch(std::uint64_t position, const void* data, std::size_t count);
    [[nodiscard]] Status Write(const void* data, std::size_t count)
    {
        if (m_file.IsOpen() && count <= m_capacity - m_used) {
            std::memcpy(m_buffer.get() + m_used, data, count);
            m_used += count;
            m_position += count;
            return {};
        }
        return WriteSlow(data, count);
    }
    [[nodiscard]] Status Flush();

    // Room to build bytes in place, behind those buffered: written there,
    // they are handed over with Commit. Place is null when the buffer is
    // too small for `least` bytes or the file is not open; Outcome is the
    // failure of a push that made the room (the room is made all the same).
    struct [[nodiscard]] Room {
        std::uint8_t* Place = nullptr;
        std::size_t Size = 0;
        Status Outcome;
    };
    // At least `least` bytes of room. `keptCount` bytes already built at
    // `kept` (in an earlier room, not handed over) are moved to the front
    // of the new one when it begins elsewhere.
    Room MakeRoom(std::size_t least, const std::uint8_t* kept = nullptr, std::size_t keptCount = 0);
    // Where the room would begin now: behind the bytes buffered.
    [[nodiscard]] std::uint8_t* Tail() const { return m_buffer.get() + m_used; }
    // The first `count` bytes of the room are written.
    void Commit(std::size_t count)
    {
        m_used += count;
        m_position += count;
    }

    // Cuts the file off at the present position (after a flush). Files that
    // cannot be cut (devices, pipes) are left alone and give 0.
    [[nodiscard]] Status TruncateHere();
    // Pushes out what is buffered and closes the file, cut off after the
    // last byte written. A new file that was never published is removed,
    // and the image it was to replace stays as it was.
    Status Close();

    [[nodiscard]] bool IsOpen() const { return m_file.IsOpen(); }
    // Whether the name the image was opened by still leads to the file
    // written (or to the image that waits to be replaced): false once
    // another run or program has put a file of its own there.
    [[nodiscard]] bool StillNamed() const;
    // The file being written.
    [[nodiscard]] std::optional<FileIdentity> Identity() const { return m_identity; }
    // Whether `identity` is the file being written, the image it replaces,
    // or the image written in place: no source may be read from them.
    [[nodiscard]] bool IsImage(const FileIdentity& identity) const
    {
        return (m_identity && *m_identity == identity) || (m_replacedIdentity && *m_replacedIdentity == identity);
    }
    // Bytes handed to Write since the file was opened.
    [[nodiscard]] std::uint64_t Position() const { return m_position; }
    // How far the file holds every byte handed to Write: the bytes before
    // this offset have all been stored by the system (none was dropped by a
    // failed write on the way).
    [[nodiscard]] std::uint64_t StoredPosition() const { return m_stored; }

private:
    // The system's part: opens the image (or the file beside it) and takes
    // it up with Adopt.
    Status Open(const std::string& path);
    // Takes an opened image up, positioned at its start.
    void Adopt(UniqueFile file, std::optional<FileIdentity> identity, bool regular);
    // The system's part of Publish and of dropping an unpublished file. A
    // failed Rename leaves the image open in m_replaced, to be written in place.
    Status Rename();
    void Remove();
    // Publish's in-place way: the image emptied, the new tape copied into
    // it, and writing goes on there.
    Status CopyIntoImage();
    // Whether the image's disk can take the new tape in place of the old
    // one, and whether the copy frees the waiting file's room as it goes.
    Status RoomToCopy(bool& freesAsItGoes) const;
    // Copies `count` bytes at `offset` from the new tape into the image.
    PartialWrite CopyPiece(std::uint64_t offset, std::size_t count);
    // After a rename: the old image lets go of its space beside the run;
    // a write that finds the disk full waits for that and tries again.
    void ReleaseReplaced();
    // Closes `file` beside the run, its room freed as it closes.
    void ReleaseBeside(UniqueFile file);
    bool AwaitRelease();
    PartialWrite Store(const std::uint8_t* data, std::size_t count);
    Status WriteSlow(const void* data, std::size_t count);
    // After a write of everything up to Position(): moves StoredPosition
    // there, or, for a failed one, to `reached`, where the loss began.
    void NoteStored(const Status& result, std::uint64_t reached);

    UniqueFile m_file;
    bool m_regular = false;
    std::optional<FileIdentity> m_identity;
    std::unique_ptr<std::uint8_t[]> m_buffer;
    std::size_t m_capacity;
    std::size_t m_used = 0;
    std::uint64_t m_position = 0;
    std::uint64_t m_stored = 0;
    std::uint64_t m_extent = 0;  // the furthest the file has been written (or is buffered to)
    bool m_lost = false;         // a failed write dropped bytes after m_stored
    // The older image the file being written is to replace (open, and
    // locked, until then), where it is, and where the new file is.
    bool m_replacing = false;
    // Adding to an existing image: where the added bytes begin, its old
    // size, and the bytes it had from there on, to be put back.
    bool m_appendPending = false;
    std::uint64_t m_appendEnd = 0;
    std::uint64_t m_appendSize = 0;
    std::vector<std::uint8_t> m_appendTail;
    // The system's part of OpenToAppend: the existing regular file `path`,
    // opened to be read and written and locked; its size in `size`.
    [[nodiscard]] Status OpenExisting(const std::string& path, std::uint64_t& size);
    // Puts an image added to back as it was.
    [[nodiscard]] Status RestoreAppended();
    InPlace m_inPlace;
    UniqueFile m_replaced;
    std::thread m_release;  // closing the old image, after a rename
    std::optional<FileIdentity> m_replacedIdentity;
    std::string m_imagePath;
    std::string m_newPath;
    std::string m_namedPath;  // the path the image was opened by
};

}  // namespace reelwright
