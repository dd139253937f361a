#include "examine/byte_source.hpp"

#include <cstring>

namespace reelwright {

FileSource::FileSource(const std::string& path) : m_error(m_file.Open(path).Code()) {}

std::span<const std::uint8_t> FileSource::ViewFrom(std::uint64_t offset, std::size_t least) const
{
    // 512 KiB: fewer reads than at 128 KiB, and measurably less time per
    // image of small records (1 GiB of 512-byte blocks: 34 -> 24 ms of CPU).
    constexpr std::size_t kWindow = std::size_t {1} << 19;
    const std::uint64_t size = Size();
    if (m_error != 0 || offset > size || least > size - offset || least > kWindow) {
        return {};
    }
    if (offset < m_windowOffset || offset + least > m_windowOffset + m_windowBytes) {
        // The window moves forward to start here, as the reader moves forward.
        if (m_window.empty()) {
            m_window.resize(kWindow);
        }
        m_windowOffset = offset;
        m_windowBytes = static_cast<std::size_t>(std::min<std::uint64_t>(kWindow, size - offset));
        if (!m_file.ReadAt(offset, m_window.data(), m_windowBytes)) {
            m_windowBytes = 0;
            return {};
        }
    }
    const auto skipped = static_cast<std::size_t>(offset - m_windowOffset);
    return {m_window.data() + skipped, m_windowBytes - skipped};
}

bool FileSource::ReadAt(std::uint64_t offset, void* destination, std::size_t count) const
{
    if (const std::uint8_t* bytes = View(offset, count)) {
        std::memcpy(destination, bytes, count);
        return true;
    }
    const std::uint64_t size = Size();
    if (m_error != 0 || offset > size || count > size - offset) {
        return false;
    }
    return m_file.ReadAt(offset, destination, count).Ok();
}

std::span<const std::uint8_t> MemorySource::ViewFrom(std::uint64_t offset, std::size_t least) const
{
    if (offset > m_size || least > m_size - offset) {
        return {};
    }
    return {m_data + offset, m_size - static_cast<std::size_t>(offset)};
}

bool MemorySource::ReadAt(std::uint64_t offset, void* destination, std::size_t count) const
{
    if (offset > m_size || count > m_size - offset) {
        return false;
    }
    if (count == 0) {
        return true;  // nothing to copy, to or from a place that may be none
    }
    std::memcpy(destination, m_data + offset, count);
    return true;
}

}  // namespace reelwright
