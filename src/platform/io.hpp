#pragma once

// Owned file descriptors and the whole-buffer reads and writes every module
// uses. Result codes are those of files.hpp.

#include <cstddef>
#include <cstdint>
#include <utility>

namespace reelwright {

// A file descriptor with one owner; closed when the owner goes.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : m_fd(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept
    {
        if (this != &other) {
            (void)Close();
            m_fd = std::exchange(other.m_fd, -1);
        }
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() { (void)Close(); }

    [[nodiscard]] int Get() const { return m_fd; }
    [[nodiscard]] bool IsOpen() const { return m_fd >= 0; }
    // Closes the descriptor; 0, or the error the system reported.
    [[nodiscard]] int Close();

private:
    int m_fd = -1;
};

// Reads up to `count` bytes with one system read (retried when a signal
// interrupts it); `got` is 0 at the end of the file.
[[nodiscard]] int ReadSome(int fd, void* destination, std::size_t count, std::size_t& got);

// Reads exactly `count` bytes at `offset`; kShortRead when the file ends first.
[[nodiscard]] int ReadAllAt(int fd, std::uint64_t offset, void* destination, std::size_t count);

// Writes all `count` bytes; kShortWrite when the system stores nothing.
[[nodiscard]] int WriteAll(int fd, const void* data, std::size_t count);

}  // namespace reelwright
