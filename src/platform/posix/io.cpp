#include "platform/io.hpp"

#include <cerrno>
#include <cstring>
#include <unistd.h>

#include "platform/files.hpp"

namespace reelwright {

int UniqueFile::Close()
{
    if (m_file < 0) {
        return 0;
    }
    const int result = ::close(std::exchange(m_file, kNoFile)) == 0 ? 0 : errno;
    return result == EINTR ? 0 : result;  // on Linux the descriptor is gone either way
}

int ReadSome(NativeFile fd, void* destination, std::size_t count, std::size_t& got)
{
    got = 0;
    for (;;) {
        const ssize_t n = ::read(fd, destination, count);
        if (n >= 0) {
            got = static_cast<std::size_t>(n);
            return 0;
        }
        if (errno != EINTR) {
            return errno;
        }
    }
}

int ReadAllAt(NativeFile fd, std::uint64_t offset, void* destination, std::size_t count)
{
    auto* bytes = static_cast<char*>(destination);
    while (count > 0) {
        const ssize_t n = ::pread(fd, bytes, count, static_cast<off_t>(offset));
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        if (n == 0) {
            return kShortRead;
        }
        bytes += n;
        offset += static_cast<std::uint64_t>(n);
        count -= static_cast<std::size_t>(n);
    }
    return 0;
}

int WriteAll(NativeFile fd, const void* data, std::size_t count, std::size_t& stored)
{
    stored = 0;
    const auto* bytes = static_cast<const char*>(data);
    while (count > 0) {
        const ssize_t n = ::write(fd, bytes, count);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        if (n == 0) {
            return kShortWrite;
        }
        bytes += n;
        count -= static_cast<std::size_t>(n);
        stored += static_cast<std::size_t>(n);
    }
    return 0;
}

int WriteAllAt(NativeFile fd, std::uint64_t offset, const void* data, std::size_t count)
{
    const auto* bytes = static_cast<const char*>(data);
    while (count > 0) {
        const ssize_t n = ::pwrite(fd, bytes, count, static_cast<off_t>(offset));
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        if (n == 0) {
            return kShortWrite;
        }
        bytes += n;
        offset += static_cast<std::uint64_t>(n);
        count -= static_cast<std::size_t>(n);
    }
    return 0;
}

int SeekTo(NativeFile fd, std::uint64_t offset)
{
    return ::lseek(fd, static_cast<off_t>(offset), SEEK_SET) < 0 ? errno : 0;
}

int CutHere(NativeFile fd)
{
    const off_t here = ::lseek(fd, 0, SEEK_CUR);
    if (here < 0) {
        return errno;
    }
    return ::ftruncate(fd, here) == 0 ? 0 : errno;
}

std::string SystemErrorText(int code)
{
    return std::strerror(code);
}

}  // namespace reelwright
