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
        default:
            break;
    }
    std::string text = SystemErrorText(code);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\r' || text.back() == '\n' || text.back() == '.')) {
        text.pop_back();
    }
    return text;
}

int ReadWholeFile(const std::string& path, std::string& content)
{
    content.clear();
    ReadOnlyFile file;
    if (const int error = file.Open(path); error != 0) {
        return error;
    }
    content.resize(static_cast<std::size_t>(file.Size()));
    return file.ReadAt(0, content.data(), content.size());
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
    int Wait(std::size_t& got)
    {
        std::unique_lock lock(Mutex);
        Finished.wait(lock, [&] { return !Pending; });
        got = Got;
        return Error;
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
            std::size_t got = 0;
            const int error = ReadSome(File, Buffer.get(), Capacity, got);
            lock.lock();
            Got = got;
            Error = error;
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
        std::size_t got = 0;
        (void)m_background->Wait(got);
        m_readingAhead = false;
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

int InputFile::Close()
{
    if (!IsOpen()) {
        return kNotOpen;
    }
    SettleBackground();  // no read may outlive the file
    const int result = m_file.IsOpen() ? m_file.Close() : 0;
    m_held = false;
    m_begin = m_end = 0;
    m_identity.reset();
    return result;
}

int InputFile::Fill()
{
    if (m_begin < m_end) {
        return 0;
    }
    if (!IsOpen()) {
        return kNotOpen;
    }
    if (m_pendingError == 0 && !m_endSeen) {
        Refill();
    }
    const int error = m_pendingError;
    m_pendingError = 0;
    return error;
}

int InputFile::Rewind()
{
    if (!IsOpen()) {
        return kNotOpen;
    }
    if (!m_sizeKnown) {
        return kNotAFile;
    }
    // A file read elsewhere cannot be read again: the failure met after its
    // bytes stands. Any other file is read again past the buffer.
    m_pendingError = m_held ? m_heldError : 0;
    // The buffer still holds the file from its first byte: nothing to read again.
    if (m_consumed == m_end) {
        m_begin = 0;
        return 0;
    }
    SettleBackground();
    if (const int error = SeekTo(m_file.Get(), 0); error != 0) {
        return error;
    }
    m_begin = m_end = 0;
    m_consumed = 0;
    m_endSeen = false;
    return 0;
}

void InputFile::Refill()
{
    m_begin = m_end = 0;
    std::size_t got = 0;
    int result = 0;
    if (m_readingAhead) {
        m_readingAhead = false;
        result = m_background->Wait(got);
        std::swap(m_buffer, m_background->Buffer);
    } else {
        result = ReadSome(m_file.Get(), m_buffer.get(), m_capacity, got);
    }
    if (result != 0) {
        m_pendingError = result;
    } else if (got == 0) {
        m_endSeen = true;
    } else {
        m_end = got;
        m_consumed += m_end;
        // A regular file whose read stopped short at or past its listed size
        // has ended: that spares a read that finds nothing. The size never
        // ends a file by itself: files of /proc and /sys list 0 or 4096
        // bytes whatever they hold, and are read until a read finds nothing.
        if (m_sizeKnown && m_size > 0 && m_consumed >= m_size && got < m_capacity) {
            m_endSeen = true;
        }
    }
    // Of a large file, the next chunk is read while this one is taken.
    if (result == 0 && got != 0 && !m_endSeen && m_sizeKnown && m_size >= 2 * std::uint64_t {m_capacity}) {
        if (!m_background) {
            m_background = std::make_unique<BackgroundRead>(m_capacity);
        }
        m_background->Start(m_file.Get());
        m_readingAhead = true;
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

int InputFile::ReadSlow(std::uint8_t* destination, std::size_t count, std::size_t& delivered)
{
    delivered = 0;
    if (!IsOpen()) {
        return kNotOpen;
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
            return error;
        }
        if (m_endSeen) {
            break;
        }
        Refill();
    }
    return 0;
}

// --------------------------------------------------------------- OutputFile

OutputFile::OutputFile(std::size_t bufferSize)
    : m_buffer(std::make_unique<std::uint8_t[]>(bufferSize)), m_capacity(bufferSize)
{
}

OutputFile::~OutputFile()
{
    (void)Close();  // the owner ends the tape and closes it; this is a safety net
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

int OutputFile::Create(const std::string& path)
{
    if (m_file.IsOpen()) {
        (void)Close();
    }
    return Open(path);
}

int OutputFile::Publish()
{
    if (!m_file.IsOpen()) {
        return kNotOpen;
    }
    if (!Replacing()) {
        return 0;
    }
    if (const int flushed = Flush(); flushed != 0) {
        return flushed;
    }
    const int renamed = Rename();
    if (renamed == 0) {
        m_replacing = false;
        m_replacedIdentity.reset();
        if (m_replaced.IsOpen()) {
            // The old image has no name any more, and its space is freed as
            // it closes: for a large one that takes a while (0.4 s for 1 GiB
            // on ext4), so it is done beside the run, which has nothing to
            // wait for there.
            std::thread([old = std::move(m_replaced)]() mutable { (void)old.Close(); }).detach();
        }
    }
    return renamed;
}

int OutputFile::Rewind(std::uint64_t position)
{
    if (!m_file.IsOpen()) {
        return kNotOpen;
    }
    const int flushed = Flush();
    if (flushed != 0) {
        return flushed;
    }
    if (const int error = SeekTo(m_file.Get(), position); error != 0) {
        return error;
    }
    m_position = position;
    if (position <= m_stored) {  // what follows is written anew
        m_stored = position;
        m_lost = false;
    }
    return 0;
}

int OutputFile::CutBack(std::uint64_t position)
{
    if (!m_file.IsOpen()) {
        return kNotOpen;
    }
    const std::uint64_t buffered = m_position - m_used;
    if (position >= buffered && position <= m_position && !m_lost) {
        m_used = static_cast<std::size_t>(position - buffered);
        m_position = position;
        return 0;
    }
    if (position > m_stored) {
        return kBadPatch;  // bytes before it were lost: the file cannot end there
    }
    m_used = 0;
    m_position = position;
    m_stored = position;
    m_lost = false;
    if (const int error = SeekTo(m_file.Get(), position); error != 0) {
        return error;
    }
    if (!m_regular) {
        return 0;
    }
    const int cut = CutHere(m_file.Get());
    if (cut == 0) {
        m_extent = position;
    }
    return cut;
}

int OutputFile::Patch(std::uint64_t position, const void* data, std::size_t count)
{
    if (!m_file.IsOpen()) {
        return kNotOpen;
    }
    if (position + count > m_position) {
        return kBadPatch;  // only what has been written can be written over
    }
    const std::uint64_t buffered = m_position - m_used;
    if (position >= buffered) {
        std::memcpy(m_buffer.get() + (position - buffered), data, count);
        return 0;
    }
    if (const int flushed = Flush(); flushed != 0) {
        return flushed;
    }
    const int written = WriteAllAt(m_file.Get(), position, data, count);
    if (written != 0) {  // the bytes there may now be neither the old nor the new ones
        m_stored = std::min(m_stored, position);
        m_lost = true;
    }
    return written;
}

int OutputFile::WriteSlow(const void* data, std::size_t count)
{
    if (!m_file.IsOpen()) {
        return kNotOpen;
    }
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    if (count <= m_capacity - m_used) {
        std::memcpy(m_buffer.get() + m_used, bytes, count);
        m_used += count;
        m_position += count;
        return 0;
    }
    const int flushed = Flush();
    m_position += count;
    if (count >= m_capacity) {
        std::size_t stored = 0;
        const int written = WriteAll(m_file.Get(), bytes, count, stored);
        m_extent = std::max(m_extent, m_position);
        NoteStored(written, m_position - count + stored);
        return flushed != 0 ? flushed : written;
    }
    std::memcpy(m_buffer.get(), bytes, count);
    m_used = count;
    return flushed;
}

int OutputFile::Flush()
{
    if (!m_file.IsOpen()) {
        return kNotOpen;
    }
    if (m_used == 0) {
        return 0;
    }
    // Bytes that cannot be written are dropped: the failure is reported to
    // the caller, and keeping them would only repeat it on every write.
    std::size_t stored = 0;
    const int result = WriteAll(m_file.Get(), m_buffer.get(), m_used, stored);
    const std::uint64_t start = m_position - m_used;
    m_used = 0;
    m_extent = std::max(m_extent, m_position);
    NoteStored(result, start + stored);
    return result;
}

void OutputFile::NoteStored(int result, std::uint64_t reached)
{
    if (m_lost) {
        return;  // bytes before these were lost already
    }
    if (result != 0) {
        m_stored = reached;
        m_lost = true;
    } else {
        m_stored = m_position;
    }
}

int OutputFile::TruncateHere()
{
    if (!m_file.IsOpen()) {
        return kNotOpen;
    }
    const int flushed = Flush();
    if (flushed != 0 || !m_regular) {
        return flushed;
    }
    const int cut = CutHere(m_file.Get());
    if (cut == 0) {
        m_extent = m_position;
    }
    return cut;
}

int OutputFile::Close()
{
    if (!m_file.IsOpen()) {
        return kNotOpen;
    }
    int flushed = Flush();
    if (flushed == 0 && m_regular && m_extent > m_position) {
        flushed = CutHere(m_file.Get());  // the file holds what was written, and no more
    }
    if (m_replacing) {
        // Never published: the new file goes, the old image stays as it was.
        Remove();
        m_replacing = false;
        flushed = 0;
    }
    const int closed = m_file.Close();
    (void)m_replaced.Close();  // only read to be locked; nothing to report
    m_replacedIdentity.reset();
    m_identity.reset();
    m_regular = false;
    m_imagePath.clear();
    m_newPath.clear();
    return flushed != 0 ? flushed : closed;
}

}  // namespace reelwright
