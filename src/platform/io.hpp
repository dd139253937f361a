#pragma once

// Owned open files and the whole-buffer reads and writes every module uses.
// Result codes are those of files.hpp.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "platform/result.hpp"

namespace reelwright {

// The system's own reference to an open file: a descriptor on POSIX
// systems, a HANDLE's value on Windows. -1 is "no file" on both.
#ifdef _WIN32
using NativeFile = std::intptr_t;
#else
using NativeFile = int;
#endif
inline constexpr NativeFile kNoFile = -1;

// An open file with one owner; closed when the owner goes.
class UniqueFile {
public:
    UniqueFile() = default;
    explicit UniqueFile(NativeFile file) : m_file(file) {}
    UniqueFile(UniqueFile&& other) noexcept : m_file(std::exchange(other.m_file, kNoFile)) {}
    UniqueFile& operator=(UniqueFile&& other) noexcept
    {
        if (this != &other) {
            (void)Close();
            m_file = std::exchange(other.m_file, kNoFile);
        }
        return *this;
    }
    UniqueFile(const UniqueFile&) = delete;
    UniqueFile& operator=(const UniqueFile&) = delete;
    ~UniqueFile() { (void)Close(); }

    [[nodiscard]] NativeFile Get() const { return m_file; }
    [[nodiscard]] bool IsOpen() const { return m_file != kNoFile; }
    // Closes the file; the error the system reported, if any.
    Status Close();

private:
    NativeFile m_file = kNoFile;
};

// Reads up to `count` bytes with one system read (retried when a signal
// interrupts it): how many, 0 at the end of the file.
[[nodiscard]] Result<std::size_t> ReadSome(NativeFile file, void* destination, std::size_t count);
// As ReadSome, but a read interrupted by a signal that ends the run
// (signals.hpp) is not begun again: it fails with EINTR.
[[nodiscard]] Result<std::size_t> ReadSomeUnlessEnded(NativeFile file, void* destination, std::size_t count);

// Slots of equal size, `stride` bytes apart from the start of one to the
// start of the next: places in a buffer between bytes of its own.
struct ByteSlots {
    std::uint8_t* First = nullptr;
    std::size_t Size = 0;
    std::size_t Stride = 0;
    std::size_t Count = 0;
};

// Whether ReadSlots reads many slots with one system call (a scatter read).
// Where it cannot, it takes one call per slot, which is worth it only for
// large slots.
#ifdef _WIN32
inline constexpr bool kScatterReads = false;
#else
inline constexpr bool kScatterReads = true;
#endif

// The most slots ReadSlots takes in one call.
inline constexpr std::size_t kMostSlots = 1024;

// Reads up to all of `places` (at most kMostSlots), filled in order, with one system read where
// the system has scatter reads (as many slots as it takes in one call) and
// one per slot elsewhere (up to the first that comes back short); retried
// when a signal interrupts it. How many bytes, 0 at the end of the file.
[[nodiscard]] Result<std::size_t> ReadSlots(NativeFile file, const ByteSlots& places);

// Reads exactly `count` bytes at `offset`; kShortRead when the file ends first.
[[nodiscard]] Status ReadAllAt(NativeFile file, std::uint64_t offset, void* destination, std::size_t count);

// What a write of many bytes came to: its outcome, and how many bytes were
// stored before a failure.
struct [[nodiscard]] PartialWrite {
    Status Outcome;
    std::size_t Stored = 0;
};

// Writes all `count` bytes; kShortWrite when the system stores nothing.
[[nodiscard]] PartialWrite WriteAllCounted(NativeFile file, const void* data, std::size_t count);
[[nodiscard]] inline Status WriteAll(NativeFile file, const void* data, std::size_t count)
{
    return WriteAllCounted(file, data, count).Outcome;
}

// Writes all `count` bytes at `offset`; the file's position stays where it was.
[[nodiscard]] Status WriteAllAt(NativeFile file, std::uint64_t offset, const void* data, std::size_t count);

// Moves the file's position to `offset` from its start.
[[nodiscard]] Status SeekTo(NativeFile file, std::uint64_t offset);

// Cuts the file off at its present position.
[[nodiscard]] Status CutHere(NativeFile file);

// The room a file's volume has left for its writes, in bytes; nothing
// when the system cannot tell.
[[nodiscard]] std::optional<std::uint64_t> FreeRoom(NativeFile file);
// The room a file takes on its volume, in bytes (nothing: not known).
[[nodiscard]] std::optional<std::uint64_t> RoomTaken(NativeFile file);
// Whether two open files lie on the same volume (false when not known).
[[nodiscard]] bool OnSameVolume(NativeFile a, NativeFile b);
// Gives the volume back the room of `count` bytes at `offset`, which read
// as zeros afterwards; the file's size stays. False where the file system
// cannot (nothing is changed then).
[[nodiscard]] bool FreeRange(NativeFile file, std::uint64_t offset, std::uint64_t count);
// Copies up to `count` bytes at `fromOffset` of `from` to `toOffset` of
// `to` inside the system, where it can (positions unchanged): how many, or
// the failure; 0 bytes where the system has no such copy or ends there.
[[nodiscard]] Result<std::size_t> CopyBetween(NativeFile from, std::uint64_t fromOffset, NativeFile to,
                                              std::uint64_t toOffset, std::size_t count);

// The system's own text for one of its error codes, as it gives it.
[[nodiscard]] std::string SystemErrorText(int code);

}  // namespace reelwright
