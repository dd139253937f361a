// The buffered reading and writing of files, the same on every system; the
// opening of files is in each system's own part.

#include "platform/files.hpp"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace reelwright {

std::string ErrorText(int code)
{
    switch (code) {
        case kShortRead:
            return "Disk read error: the file ended early";
        case kShortWrite:
            return "Disk write error: fewer bytes stored than asked";
        case kNotOpen:
            return "File not open";
        case kNotAFile:
            return "Not a regular file or a directory";
        case kNotAnImage:
            return "Not a regular file or a device: no tape image can be written there";
        case kImageInUse:
            return "The tape image is being written by another run";
        case kBadPatch:
            return "Internal error: a patch reaches past the bytes written";
        case kHeldElsewhere:
            return "Another program holds the tape image open and lets no one else write it (a simulator with "
                   "the tape attached?): detach it first";
        case kNoRoomToReplace:
            return "The disk that holds the tape image has no room for the new tape in place of the old one, "
                   "which is kept as it was";
        case kImageMoved:
            return "The tape image was replaced by another file while it was opened";
        case kImageChanged:
            return "The tape image changed after its tape was read (another program wrote it?)";
        case kNotSeekable:
            return "Not a regular file: a tape image on a pipe or a device is not read (save it to a file first)";
        default:
            break;
    }
    std::string text = SystemErrorText(code);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\r' || text.back() == '\n' || text.back() == '.')) {
        text.pop_back();
    }
    return text;
}

Result<std::string> ReadWholeFile(const std::string& path)
{
    ReadOnlyFile file;
    if (const Status opened = file.Open(path); !opened) {
        return Failure {opened.Code()};
    }
    std::string content(static_cast<std::size_t>(file.Size()), '\0');
    if (const Status read = file.ReadAt(0, content.data(), content.size()); !read) {
        return Failure {read.Code()};
    }
    return content;
}

// ---------------------------------------------------------------- InputFile

// One read at a time, on a thread of its own, into a buffer of its own.
struct InputFile::BackgroundRead {
    explicit BackgroundRead(std::size_t capacity)
        : Buffer(std::make_unique<std::uint8_t[]>(capacity)), Capacity(capacity), Thread([this] { Run(); })
    {
    }
    BackgroundRead(const BackgroundRead&) = delete;
    BackgroundRead& operator=(const BackgroundRead&) = delete;
    ~BackgroundRead()
    {
        {
            const std::lock_guard lock(Mutex);
            Quit = true;
        }
        Work.notify_one();
        Thread.join();
    }

    void Start(NativeFile file)
    {
        {
            const std::lock_guard lock(Mutex);
            File = file;
            Requested = true;
            Pending = true;
        }
        Work.notify_one();
    }

    // The result of the read started last, once it is done.
    Result<std::size_t> Wait()
    {
        std::unique_lock lock(Mutex);
        Finished.wait(lock, [&] { return !Pending; });
        if (Error != 0) {
            return Failure {Error};
        }
        return Got;
    }

    void Run()
    {
        std::unique_lock lock(Mutex);
        for (;;) {
            Work.wait(lock, [&] { return Quit || Requested; });
            if (Quit) {
                return;
            }
            Requested = false;
            lock.unlock();
            const Result<std::size_t> read = ReadSome(File, Buffer.get(), Capacity);
            lock.lock();
            Got = read ? read.Value() : 0;
            Error = read.Code();
            Pending = false;
            Finished.notify_one();
        }
    }

    std::unique_ptr<std::uint8_t[]> Buffer;
    std::size_t Capacity;
    std::mutex Mutex;
    std::condition_variable Work;
    std::condition_variable Finished;
    NativeFile File = kNoFile;
    std::size_t Got = 0;
    int Error = 0;
    bool Requested = false;
    bool Pending = false;
    bool Quit = false;
    std::thread Thread;  // last: it starts once everything above is set up
};

InputFile::InputFile(std::size_t bufferSize)
    : m_buffer(std::make_unique<std::uint8_t[]>(bufferSize)), m_capacity(bufferSize)
{
}

InputFile::~InputFile()
{
    (void)Close();  // nothing left to report to at destruction
}

void InputFile::SettleBackground()
{
    if (m_readingAhead) {
        (void)m_background->Wait();  // its bytes are not wanted
        m_readingAhead = false;
    }
}

void InputFile::AwaitReadAhead()
{
    if (m_readingAhead) {
        (void)m_background->Wait();  // its result stays for the refill that takes it
    }
}

void InputFile::Adopt(UniqueFile file, const std::optional<FileFacts>& facts)
{
    SettleBackground();
    m_file = std::move(file);
    m_begin = m_end = 0;
    m_endSeen = false;
    m_pendingError = 0;
    m_consumed = 0;
    m_identity.reset();
    m_sizeKnown = false;
    m_held = false;
    if (facts) {
        m_identity = facts->Identity;
        m_sizeKnown = facts->Regular;
        m_size = facts->Size;
        m_modifiedNs = facts->ModifiedNs;
    }
}

void InputFile::TakeRead(const std::uint8_t* data, std::size_t size, const FileFacts& facts, int readError,
                         bool changed)
{
    (void)Close();  // the writer closes every source itself; this is a safety net
    Adopt(UniqueFile {}, facts);
    size = std::min(size, m_capacity);
    std::memcpy(m_buffer.get(), data, size);
    m_end = size;
    m_consumed = size;
    m_endSeen = true;
    m_pendingError = readError;
    m_heldError = readError;
    m_held = true;
    m_heldChanged = changed;
}

Status InputFile::Close()
{
    if (!IsOpen()) {
        return Failure {kNotOpen};
    }
    SettleBackground();  // no read may outlive the file
    Status result;
    if (m_file.IsOpen()) {
        result = m_file.Close();
    }
    m_held = false;
    m_begin = m_end = 0;
    m_identity.reset();
    return result;
}

Status InputFile::Fill()
{
    if (m_begin < m_end) {
        return {};
    }
    if (!IsOpen()) {
        return Failure {kNotOpen};
    }
    if (m_pendingError == 0 && !m_endSeen) {
        Refill();
    }
    const int error = m_pendingError;
    m_pendingError = 0;
    return Status::FromCode(error);
}

Status InputFile::Rewind()
{
    if (!IsOpen()) {
        return Failure {kNotOpen};
    }
    if (!m_sizeKnown) {
        return Failure {kNotAFile};
    }
    // A file read elsewhere cannot be read again: the failure met after its
    // bytes stands. Any other file is read again past the buffer.
    m_pendingError = m_held ? m_heldError : 0;
    // The buffer still holds the file from its first byte: nothing to read again.
    if (m_consumed == m_end) {
        m_begin = 0;
        return {};
    }
    SettleBackground();
    if (const Status sought = SeekTo(m_file.Get(), 0); !sought) {
        return sought;
    }
    m_begin = m_end = 0;
    m_consumed = 0;
    m_endSeen = false;
    return {};
}

void InputFile::Refill(bool readAhead)
{
    m_begin = m_end = 0;
    Result<std::size_t> read = std::size_t {0};
    if (m_readingAhead) {
        m_readingAhead = false;
        read = m_background->Wait();
        std::swap(m_buffer, m_background->Buffer);
    } else {
        read = ReadSome(m_file.Get(), m_buffer.get(), m_capacity);
    }
    const std::size_t got = read ? read.Value() : 0;
    if (!read) {
        m_pendingError = read.Code();
    } else if (got == 0) {
        m_endSeen = true;
    } else {
        m_end = got;
        NoteRead(got, m_capacity);
    }
    // Of a large file, the next chunk is read while this one is taken.
    if (readAhead && read && got != 0 && !m_endSeen && m_sizeKnown && m_size >= 2 * std::uint64_t {m_capacity}) {
        if (!m_background) {
            m_background = std::make_unique<BackgroundRead>(m_capacity);
        }
        m_background->Start(m_file.Get());
        m_readingAhead = true;
    }
}

void InputFile::NoteRead(std::size_t got, std::size_t asked)
{
    m_consumed += got;
    // A regular file whose read stopped short at or past its listed size
    // has ended: that spares a read that finds nothing. The size never
    // ends a file by itself: files of /proc and /sys list 0 or 4096 bytes
    // whatever they hold, and are read until a read finds nothing.
    if (m_sizeKnown && m_size > 0 && m_consumed >= m_size && got < asked) {
        m_endSeen = true;
    }
}

bool InputFile::AtEndSlow()
{
    if (!IsOpen() || m_begin < m_end || m_pendingError != 0) {
        return false;
    }
    if (!m_endSeen) {
        Refill();
    }
    return m_begin == m_end && m_pendingError == 0 && m_endSeen;
}

InputFile::PartialRead InputFile::ReadSlow(std::uint8_t* destination, std::size_t count)
{
    std::size_t delivered = 0;
    if (!IsOpen()) {
        return {Failure {kNotOpen}, 0};
    }
    while (delivered < count) {
        if (m_begin < m_end) {
            const std::size_t take = std::min(count - delivered, m_end - m_begin);
            std::memcpy(destination + delivered, m_buffer.get() + m_begin, take);
            m_begin += take;
            delivered += take;
            continue;
        }
        if (m_pendingError != 0) {
            const int error = m_pendingError;
            m_pendingError = 0;
            return {Failure {error}, delivered};
        }
        if (m_endSeen) {
            break;
        }
        Refill();
    }
    return {{}, delivered};
}

InputFile::PartialRead InputFile::ReadSlots(const ByteSlots& places)
{
    if (!IsOpen()) {
        return {Failure {kNotOpen}, 0};
    }
    // Where the slots cannot be read into at once, a slot at a time costs a
    // system call each: worth it for large slots only. Smaller ones are
    // filled from the buffer.
    constexpr std::size_t kLargeSlot = std::size_t {32} * 1024;
    const bool direct = m_file.IsOpen() && (kScatterReads || places.Size >= kLargeSlot);
    const std::size_t total = places.Size * places.Count;
    const auto place = [&places](std::size_t at) {
        return places.First + (at / places.Size) * places.Stride + at % places.Size;
    };
    std::size_t delivered = 0;
    while (delivered < total) {
        const std::size_t inSlot = delivered % places.Size;
        if (m_begin < m_end) {  // read ahead already
            const std::size_t take = std::min({m_end - m_begin, places.Size - inSlot, total - delivered});
            std::memcpy(place(delivered), m_buffer.get() + m_begin, take);
            m_begin += take;
            delivered += take;
            continue;
        }
        if (m_pendingError != 0) {
            return {Failure {std::exchange(m_pendingError, 0)}, delivered};
        }
        if (m_endSeen) {
            break;
        }
        if (!direct || m_readingAhead) {
            Refill(!direct);  // a chunk read in the background is taken, and no other started
            continue;
        }
        // Straight into the slots: the rest of a slot begun, or whole slots.
        const std::size_t count = std::min(places.Count - delivered / places.Size, kMostSlots);
        const std::size_t asked = inSlot != 0 ? places.Size - inSlot : count * places.Size;
        const Result<std::size_t> read =
            inSlot != 0 ? ReadSome(m_file.Get(), place(delivered), asked)
                        : reelwright::ReadSlots(m_file.Get(), {place(delivered), places.Size, places.Stride, count});
        if (!read) {
            return {Failure {read.Code()}, delivered};
        }
        if (read.Value() == 0) {
            m_endSeen = true;
            break;
        }
        delivered += read.Value();
        NoteRead(read.Value(), asked);
    }
    return {{}, delivered};
}

// --------------------------------------------------------------- OutputFile

OutputFile::OutputFile(std::size_t bufferSize)
    : m_buffer(std::make_unique<std::uint8_t[]>(bufferSize)), m_capacity(bufferSize)
{
}

OutputFile::~OutputFile()
{
    (void)Close();  // the owner ends the tape and closes it; this is a safety net
    AwaitRelease();
}

void OutputFile::Adopt(UniqueFile file, std::optional<FileIdentity> identity, bool regular)
{
    m_file = std::move(file);
    m_identity = identity;
    m_regular = regular;
    m_used = 0;
    m_position = 0;
    m_stored = 0;
    m_extent = 0;
    m_lost = false;
}

Status OutputFile::Create(const std::string& path)
{
    if (m_file.IsOpen()) {
        (void)Close();
    }
    const Status opened = Open(path);
    if (opened) {
        m_namedPath = path;
    }
    return opened;
}

Status OutputFile::OpenToAppend(const std::string& path, std::uint64_t end, std::uint64_t size)
{
    if (m_file.IsOpen()) {
        (void)Close();
    }
    std::uint64_t found = 0;
    if (const Status opened = OpenExisting(path, found); !opened) {
        return opened;
    }
    // From here on the file is ours (locked): what it holds is what was read.
    if (found != size || end > size) {
        (void)Close();
        return Failure {kImageChanged};
    }
    m_appendTail.assign(static_cast<std::size_t>(size - end), 0);
    if (const Status read = ReadAllAt(m_file.Get(), end, m_appendTail.data(), m_appendTail.size()); !read) {
        (void)Close();
        return read;
    }
    if (const Status sought = SeekTo(m_file.Get(), end); !sought) {
        (void)Close();
        return sought;
    }
    m_position = end;
    m_stored = end;
    m_extent = size;
    m_appendEnd = end;
    m_appendSize = size;
    m_appendPending = true;
    m_namedPath = path;
    return {};
}

Status OutputFile::RestoreAppended()
{
    m_used = 0;  // nothing buffered is to reach the image now
    m_appendPending = false;
    Status restored = WriteAllAt(m_file.Get(), m_appendEnd, m_appendTail.data(), m_appendTail.size());
    if (restored) {
        restored = SeekTo(m_file.Get(), m_appendSize);
    }
    if (restored) {
        restored = CutHere(m_file.Get());
    }
    m_position = m_appendSize;
    m_extent = m_appendSize;
    m_appendTail.clear();
    return restored;
}

bool OutputFile::StillNamed() const
{
    if (!m_file.IsOpen() || !m_regular || m_namedPath.empty()) {
        return true;  // a device, or nothing open: nothing to compare
    }
    const std::optional<FileIdentity> named = IdentityOf(m_namedPath);
    const std::optional<FileIdentity> ours = m_replacing ? m_replacedIdentity : m_identity;
    return named && ours && *named == *ours;
}

Status OutputFile::Publish()
{
    if (!m_file.IsOpen()) {
        return Failure {kNotOpen};
    }
    if (!Replacing()) {
        return {};
    }
    if (const Status flushed = Flush(); !flushed) {
        return flushed;
    }
    if (m_inPlace.Reason == InPlaceReason::None) {
        const Status renamed = Rename();
        if (renamed) {
            m_replacing = false;
            m_replacedIdentity.reset();
            ReleaseReplaced();
            return {};
        }
        if (!m_replaced.IsOpen()) {
            return renamed;  // the image is out of reach: nothing can be written into it
        }
        // The name would not take the new file (a bind mount, a sticky
        // directory, a program holding the image): the image is written in
        // place instead, as it would have been had that been known.
        m_inPlace = {InPlaceReason::NameNotReplaced, renamed.Code()};
    }
    return CopyIntoImage();
}

namespace {

// The pieces the new tape is copied into the image in: each one's room is
// given back by the file it leaves before the next is taken.
constexpr std::size_t kCopyPiece = std::size_t {1} << 20;

}  // namespace

Status OutputFile::RoomToCopy(bool& freesAsItGoes) const
{
    // Waiting on the same disk, the new tape gives back each piece's room
    // once it is copied (where the file system can free part of a file):
    // a piece's room is all the copy needs at a time.
    const std::optional<std::uint64_t> free = FreeRoom(m_replaced.Get());
    const std::optional<std::uint64_t> old = RoomTaken(m_replaced.Get());
    // Where there is room for the whole copy (the usual case), nothing is
    // given back on the way: the waiting file's room comes free at once
    // when it closes.
    const bool ample = free && old && *free + *old >= m_extent + kCopyPiece;
    freesAsItGoes =
        !ample && OnSameVolume(m_file.Get(), m_replaced.Get()) && FreeRange(m_file.Get(), m_extent, kCopyPiece);
    if (!free || !old) {
        return {};  // not known: tried, and a failure is a write failure as ever
    }
    const std::uint64_t needed = freesAsItGoes ? std::min<std::uint64_t>(m_extent, kCopyPiece) : m_extent;
    if (*free + *old < needed) {
        return Failure {kNoRoomToReplace};
    }
    return {};
}

PartialWrite OutputFile::CopyPiece(std::uint64_t offset, std::size_t count)
{
    PartialWrite copied;
    while (copied.Stored < count) {
        const std::size_t left = count - copied.Stored;
        const Result<std::size_t> moved =
            CopyBetween(m_file.Get(), offset + copied.Stored, m_replaced.Get(), offset + copied.Stored, left);
        if (!moved) {
            copied.Outcome = Failure {moved.Code()};
            return copied;
        }
        if (moved.Value() != 0) {
            copied.Stored += moved.Value();
            continue;
        }
        // No copy inside the system: through the buffer.
        const std::size_t chunk = std::min(left, m_capacity);
        if (const Status read = ReadAllAt(m_file.Get(), offset + copied.Stored, m_buffer.get(), chunk); !read) {
            copied.Outcome = read;
            return copied;
        }
        if (const Status written = WriteAllAt(m_replaced.Get(), offset + copied.Stored, m_buffer.get(), chunk);
            !written) {
            copied.Outcome = written;
            return copied;
        }
        copied.Stored += chunk;
    }
    return copied;
}

Status OutputFile::CopyIntoImage()
{
    // The old tape goes only once the new one can stand in its place.
    bool freesAsItGoes = false;
    if (const Status room = RoomToCopy(freesAsItGoes); !room) {
        return room;  // the image as it was; the new tape is dropped at Close
    }
    // The image is emptied first, all but a first word that reads as no
    // tape (all ones: in the SimH framing, the end-of-medium marker), so
    // that a run killed while the new tape is copied leaves no tape, never
    // the new tape's beginning followed by the old one's rest; the new
    // tape's own first word goes in last. Cut to a word rather than to
    // nothing: a file emptied and written again is pushed to the disk as
    // it closes by some file systems (ext4), which would cost a rewrite
    // more than the copy does.
    constexpr std::size_t kFirstWord = 4;
    static constexpr std::uint8_t kNoTape[kFirstWord] = {0xFF, 0xFF, 0xFF, 0xFF};
    const auto first = static_cast<std::size_t>(std::min<std::uint64_t>(kFirstWord, m_extent));
    Status result = WriteAllAt(m_replaced.Get(), 0, kNoTape, first);
    if (result) {
        result = SeekTo(m_replaced.Get(), first);
    }
    if (result) {
        result = CutHere(m_replaced.Get());
    }
    std::uint64_t copied = first;
    while (result && copied < m_extent) {
        const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(kCopyPiece, m_extent - copied));
        const PartialWrite piece = CopyPiece(copied, count);
        result = piece.Outcome;
        if (result && freesAsItGoes) {
            (void)FreeRange(m_file.Get(), copied, count);  // its bytes stand in the image now
        }
        copied += piece.Stored;
    }
    // The first word, whatever the copy came to: the image then holds as
    // much of the new tape as reached it.
    std::uint8_t word[kFirstWord] = {};
    Status firstWord = ReadAllAt(m_file.Get(), 0, word, first);
    if (firstWord) {
        firstWord = WriteAllAt(m_replaced.Get(), 0, word, first);
    }
    if (!firstWord) {
        copied = 0;  // no tape can be read from the image
        if (result) {
            result = firstWord;
        }
    }
    if (result) {
        result = SeekTo(m_replaced.Get(), m_position);
    }
    // From here on the image is the file written, whatever the copy came
    // to: what did not reach it counts as lost. The waiting copy loses its
    // name now, and its room comes free as it closes, beside the run.
    Remove();
    ReleaseBeside(std::move(m_file));
    m_file = std::move(m_replaced);
    m_identity = m_replacedIdentity;
    m_replacedIdentity.reset();
    m_replacing = false;
    m_newPath.clear();
    if (!result) {
        m_stored = std::min(m_stored, copied);
        m_lost = true;
    }
    return result;
}

void OutputFile::ReleaseReplaced()
{
    if (!m_replaced.IsOpen()) {
        return;
    }
    // The old image has no name any more, and its space is freed as it
    // closes: for a large one that takes a while (0.4 s for 1 GiB on
    // ext4), so it is done beside the run. A write that finds the disk
    // full waits for it (AwaitRelease) before it counts as failed.
    ReleaseBeside(std::move(m_replaced));
}

void OutputFile::ReleaseBeside(UniqueFile file)
{
    AwaitRelease();
    m_release = std::thread([old = std::move(file)]() mutable { (void)old.Close(); });
}

bool OutputFile::AwaitRelease()
{
    if (!m_release.joinable()) {
        return false;
    }
    m_release.join();
    return true;
}

PartialWrite OutputFile::Store(const std::uint8_t* data, std::size_t count)
{
    PartialWrite written = WriteAllCounted(m_file.Get(), data, count);
    if (!written.Outcome && IsNoSpaceError(written.Outcome.Code()) && AwaitRelease()) {
        // The old image's room may have come free meanwhile.
        const PartialWrite rest = WriteAllCounted(m_file.Get(), data + written.Stored, count - written.Stored);
        written.Stored += rest.Stored;
        written.Outcome = rest.Outcome;
    }
    return written;
}

Status OutputFile::Rewind(std::uint64_t position)
{
    if (!m_file.IsOpen()) {
        return Failure {kNotOpen};
    }
    if (const Status flushed = Flush(); !flushed) {
        return flushed;
    }
    if (const Status sought = SeekTo(m_file.Get(), position); !sought) {
        return sought;
    }
    m_position = position;
    if (position <= m_stored) {  // what follows is written anew
        m_stored = position;
        m_lost = false;
    }
    return {};
}

Status OutputFile::CutBack(std::uint64_t position)
{
    if (!m_file.IsOpen()) {
        return Failure {kNotOpen};
    }
    const std::uint64_t buffered = m_position - m_used;
    if (position >= buffered && position <= m_position && !m_lost) {
        m_used = static_cast<std::size_t>(position - buffered);
        m_position = position;
        return {};
    }
    if (position > m_stored) {
        return Failure {kBadPatch};  // bytes before it were lost: the file cannot end there
    }
    m_used = 0;
    m_position = position;
    m_stored = position;
    m_lost = false;
    if (const Status sought = SeekTo(m_file.Get(), position); !sought) {
        return sought;
    }
    if (!m_regular) {
        return {};
    }
    const Status cut = CutHere(m_file.Get());
    if (cut) {
        m_extent = position;
    }
    return cut;
}

Status OutputFile::Patch(std::uint64_t position, const void* data, std::size_t count)
{
    if (!m_file.IsOpen()) {
        return Failure {kNotOpen};
    }
    if (position + count > m_position) {
        return Failure {kBadPatch};  // only what has been written can be written over
    }
    const std::uint64_t buffered = m_position - m_used;
    if (position >= buffered) {
        std::memcpy(m_buffer.get() + (position - buffered), data, count);
        return {};
    }
    if (const Status flushed = Flush(); !flushed) {
        return flushed;
    }
    Status written = WriteAllAt(m_file.Get(), position, data, count);
    if (!written && IsNoSpaceError(written.Code()) && AwaitRelease()) {
        written = WriteAllAt(m_file.Get(), position, data, count);
    }
    if (!written) {  // the bytes there may now be neither the old nor the new ones
        m_stored = std::min(m_stored, position);
        m_lost = true;
    }
    return written;
}

Status OutputFile::WriteSlow(const void* data, std::size_t count)
{
    if (!m_file.IsOpen()) {
        return Failure {kNotOpen};
    }
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    if (count <= m_capacity - m_used) {
        std::memcpy(m_buffer.get() + m_used, bytes, count);
        m_used += count;
        m_position += count;
        return {};
    }
    const Status flushed = Flush();
    m_position += count;
    if (count >= m_capacity) {
        const PartialWrite written = Store(bytes, count);
        m_extent = std::max(m_extent, m_position);
        NoteStored(written.Outcome, m_position - count + written.Stored);
        return flushed ? written.Outcome : flushed;
    }
    std::memcpy(m_buffer.get(), bytes, count);
    m_used = count;
    return flushed;
}

OutputFile::Room OutputFile::MakeRoom(std::size_t least, const std::uint8_t* kept, std::size_t keptCount)
{
    Room room;
    if (!m_file.IsOpen() || least > m_capacity) {
        return room;
    }
    if (least > m_capacity - m_used) {
        room.Outcome = Flush();
    }
    room.Place = m_buffer.get() + m_used;
    room.Size = m_capacity - m_used;
    if (kept != nullptr && kept != room.Place) {
        std::memmove(room.Place, kept, keptCount);
    }
    return room;
}

Status OutputFile::Flush()
{
    if (!m_file.IsOpen()) {
        return Failure {kNotOpen};
    }
    if (m_used == 0) {
        return {};
    }
    // Bytes that cannot be written are dropped: the failure is reported to
    // the caller, and keeping them would only repeat it on every write.
    const PartialWrite written = Store(m_buffer.get(), m_used);
    const std::uint64_t start = m_position - m_used;
    m_used = 0;
    m_extent = std::max(m_extent, m_position);
    NoteStored(written.Outcome, start + written.Stored);
    return written.Outcome;
}

void OutputFile::NoteStored(const Status& result, std::uint64_t reached)
{
    if (m_lost) {
        return;  // bytes before these were lost already
    }
    if (!result) {
        m_stored = reached;
        m_lost = true;
    } else {
        m_stored = m_position;
    }
}

Status OutputFile::TruncateHere()
{
    if (!m_file.IsOpen()) {
        return Failure {kNotOpen};
    }
    const Status flushed = Flush();
    if (!flushed || !m_regular) {
        return flushed;
    }
    const Status cut = CutHere(m_file.Get());
    if (cut) {
        m_extent = m_position;
    }
    return cut;
}

Status OutputFile::Close()
{
    if (!m_file.IsOpen()) {
        return Failure {kNotOpen};
    }
    Status flushed = m_appendPending ? RestoreAppended() : Flush();
    if (flushed && m_regular && m_extent > m_position) {
        flushed = CutHere(m_file.Get());  // the file holds what was written, and no more
    }
    if (m_replacing) {
        // Never published: the new file goes, the old image stays as it was.
        Remove();
        m_replacing = false;
        flushed = {};
    }
    const Status closed = m_file.Close();
    (void)m_replaced.Close();  // only read to be locked; nothing to report
    AwaitRelease();
    m_replacedIdentity.reset();
    m_inPlace = {};
    m_identity.reset();
    m_regular = false;
    m_imagePath.clear();
    m_newPath.clear();
    m_namedPath.clear();
    return flushed ? closed : flushed;
}

}  // namespace reelwright
