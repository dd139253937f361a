/*
 * Wraps the POSIX descriptor calls for reading, writing, positioning and measuring room, mostly
 * turning errno into a Status or Result. Transfers interrupted by a signal are repeated, except
 * that ReadSomeUnlessEnded gives up once an end signal has arrived. The ReadSome functions,
 * ReadSlots and CopyBetween may deliver less than asked, while ReadAllAt, WriteAllAt and
 * WriteAllCounted loop until the count is done or a call fails. The calls that take an offset
 * leave the descriptor's own position alone; the others that transfer data move it, and CutHere
 * depends on it.
 */
#include "platform/io.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <climits>

#include "platform/files.hpp"
#include "platform/signals.hpp"

namespace reelwright {

Status UniqueFile::Close()
{
    if (m_file < 0) {
        return {};
    }
    // The member is emptied before close runs, so a failed close is not repeated on a number the
    // system may already have given to another file.
    const int result = ::close(std::exchange(m_file, kNoFile)) == 0 ? 0 : errno;
    return Status::FromCode(result == EINTR ? 0 : result);  // on Linux the descriptor is gone either way
}

Result<std::size_t> ReadSome(NativeFile fd, void* destination, std::size_t count)
{
    for (;;) {
        const ssize_t n = ::read(fd, destination, count);
        // Zero bytes count as success: for a nonzero count they mean the end of the input.
        if (n >= 0) {
            return static_cast<std::size_t>(n);
        }
        if (errno != EINTR) {
            return Failure {errno};
        }
    }
}

Result<std::size_t> ReadSomeUnlessEnded(NativeFile fd, void* destination, std::size_t count)
{
    for (;;) {
        const ssize_t n = ::read(fd, destination, count);
        if (n >= 0) {
            return static_cast<std::size_t>(n);
        }
        // An interrupted read is repeated only while no end signal is recorded; after one, the
        // caller gets EINTR and can stop.
        if (errno != EINTR || EndSignalReceived() != 0) {
            return Failure {errno};
        }
    }
}

Result<std::size_t> ReadSlots(NativeFile fd, const ByteSlots& places)
{
#ifdef IOV_MAX
    static_assert(IOV_MAX >= kMostSlots, "a scatter read takes fewer slots here");
#endif
    std::array<iovec, kMostSlots> vector {};
    // Slots beyond kMostSlots are left out, so one call may fill fewer than the caller listed.
    const std::size_t count = std::min(places.Count, kMostSlots);
    for (std::size_t i = 0; i < count; ++i) {
        // Slots start Stride apart but take only Size bytes: with a Stride of 512 and a Size of
        // 500, slot 2 starts at First + 1024 and the gap between slots is not written.
        vector[i].iov_base = places.First + i * places.Stride;
        vector[i].iov_len = places.Size;
    }
    for (;;) {
        const ssize_t n = ::readv(fd, vector.data(), static_cast<int>(count));
        if (n >= 0) {
            return static_cast<std::size_t>(n);
        }
        if (errno != EINTR) {
            return Failure {errno};
        }
    }
}

Status ReadAllAt(NativeFile fd, std::uint64_t offset, void* destination, std::size_t count)
{
    auto* bytes = static_cast<char*>(destination);
    while (count > 0) {
        const ssize_t n = ::pread(fd, bytes, count, static_cast<off_t>(offset));
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return Failure {errno};
        }
        // The file ended before the count was reached. Bytes read so far stay in the destination,
        // but the call as a whole fails.
        if (n == 0) {
            return Failure {kShortRead};
        }
        bytes += n;
        offset += static_cast<std::uint64_t>(n);
        count -= static_cast<std::size_t>(n);
    }
    return {};
}

PartialWrite WriteAllCounted(NativeFile fd, const void* data, std::size_t count)
{
    PartialWrite written;
    const auto* bytes = static_cast<const char*>(data);
    while (count > 0) {
        const ssize_t n = ::write(fd, bytes, count);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            written.Outcome = Failure {errno};
            return written;
        }
        // A write that takes nothing ends the loop, which would otherwise never advance.
        if (n == 0) {
            written.Outcome = Failure {kShortWrite};
            return written;
        }
        bytes += n;
        count -= static_cast<std::size_t>(n);
        // Adds up the partial writes, so the caller learns how much went out even on failure: 4096
        // bytes taken and then ENOSPC gives Stored 4096 with that error.
        written.Stored += static_cast<std::size_t>(n);
    }
    return written;
}

Status WriteAllAt(NativeFile fd, std::uint64_t offset, const void* data, std::size_t count)
{
    const auto* bytes = static_cast<const char*>(data);
    while (count > 0) {
        const ssize_t n = ::pwrite(fd, bytes, count, static_cast<off_t>(offset));
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return Failure {errno};
        }
        if (n == 0) {
            return Failure {kShortWrite};
        }
        bytes += n;
        offset += static_cast<std::uint64_t>(n);
        count -= static_cast<std::size_t>(n);
    }
    return {};
}

Status SeekTo(NativeFile fd, std::uint64_t offset)
{
    return Status::FromCode(::lseek(fd, static_cast<off_t>(offset), SEEK_SET) < 0 ? errno : 0);
}

Status CutHere(NativeFile fd)
{
    // The current position becomes the file's length, so the caller must have it where the content
    // ends. A descriptor that cannot seek, such as a pipe, fails here.
    const off_t here = ::lseek(fd, 0, SEEK_CUR);
    if (here < 0) {
        return Failure {errno};
    }
    return Status::FromCode(::ftruncate(fd, here) == 0 ? 0 : errno);
}

std::optional<std::uint64_t> FreeRoom(NativeFile fd)
{
    struct statvfs volume {};
    if (::fstatvfs(fd, &volume) != 0) {
        return std::nullopt;
    }
    // What an ordinary user may take; root may take the reserve too.
    const std::uint64_t blocks = ::geteuid() == 0 ? volume.f_bfree : volume.f_bavail;
    // Both block counts are in units of f_frsize, not f_bsize.
    return blocks * volume.f_frsize;
}

// Measures allocated blocks, not length: a file with holes can take less room than its size.
std::optional<std::uint64_t> RoomTaken(NativeFile fd)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        return std::nullopt;
    }
    return static_cast<std::uint64_t>(st.st_blocks) * 512;  // st_blocks counts 512-byte units
}

bool OnSameVolume(NativeFile a, NativeFile b)
{
    struct stat first {};
    struct stat second {};
    return ::fstat(a, &first) == 0 && ::fstat(b, &second) == 0 && first.st_dev == second.st_dev;
}

bool FreeRange(NativeFile fd, std::uint64_t offset, std::uint64_t count)
{
#if defined(__linux__) && defined(FALLOC_FL_PUNCH_HOLE)
    int result = 0;
    do {
        // The length stays as it was; the freed range reads as zeros afterwards.
        result = ::fallocate(fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, static_cast<off_t>(offset),
                             static_cast<off_t>(count));
    } while (result != 0 && errno == EINTR);
    return result == 0;
#else
    (void)fd;
    (void)offset;
    (void)count;
    return false;
#endif
}

Result<std::size_t> CopyBetween(NativeFile from, std::uint64_t fromOffset, NativeFile to, std::uint64_t toOffset,
                                std::size_t count)
{
#ifdef __linux__
    auto in = static_cast<off_t>(fromOffset);
    auto out = static_cast<off_t>(toOffset);
    for (;;) {
        const ssize_t n = ::copy_file_range(from, &in, to, &out, count, 0);
        if (n >= 0) {
            // May be less than count, so a caller has to advance both offsets by the result and
            // call again. Zero here means the source has no more bytes at that offset.
            return static_cast<std::size_t>(n);
        }
        if (errno == EINTR) {
            continue;
        }
        // No copy inside the system between these files: the caller copies.
        if (errno == ENOSYS || errno == EXDEV || errno == EINVAL || errno == EOPNOTSUPP || errno == EBADF) {
            return std::size_t {0};
        }
        return Failure {errno};
    }
#else
    (void)from;
    (void)fromOffset;
    (void)to;
    (void)toOffset;
    (void)count;
    return std::size_t {0};
#endif
}

std::string SystemErrorText(int code)
{
    // Copied into a string at once, since a later strerror call may reuse its buffer.
    return std::strerror(code);
}

}  // namespace reelwright
