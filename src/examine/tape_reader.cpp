#include "examine/tape_reader.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <sstream>

namespace reelwright {

namespace {

constexpr std::uint32_t kEndOfMedium = 0xFFFFFFFF;
constexpr std::uint32_t kEraseGap = 0xFFFFFFFE;
constexpr std::uint32_t kErrorFlag = 0x80000000;
constexpr std::uint32_t kReservedBits = 0x7F000000;

std::string Hex(std::uint32_t value)
{
    std::ostringstream text;
    text << "0x" << std::hex << std::uppercase << value;
    return text.str();
}

}  // namespace

FileSource::FileSource(const std::string& path)
{
    m_fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (m_fd < 0) {
        m_error = errno;
        return;
    }
    struct stat st {};
    if (::fstat(m_fd, &st) != 0) {
        m_error = errno;
    } else if (S_ISDIR(st.st_mode)) {
        m_error = EISDIR;
    } else {
        m_size = static_cast<std::uint64_t>(st.st_size);
    }
}

FileSource::~FileSource()
{
    if (m_fd >= 0) {
        ::close(m_fd);
    }
}

bool FileSource::ReadAt(std::uint64_t offset, void* destination, std::size_t count) const
{
    constexpr std::size_t kWindow = 1 << 20;
    if (m_fd < 0 || offset > m_size || count > m_size - offset) {
        return false;
    }
    const auto inWindow = [&] {
        return offset >= m_windowOffset && offset + count <= m_windowOffset + m_window.size();
    };
    if (count < kWindow && !inWindow()) {
        m_window.resize(static_cast<std::size_t>(std::min<std::uint64_t>(kWindow, m_size - offset)));
        m_windowOffset = offset;
        if (!ReadDirect(offset, m_window.data(), m_window.size())) {
            m_window.clear();
            return false;
        }
    }
    if (inWindow()) {
        std::memcpy(destination, m_window.data() + (offset - m_windowOffset), count);
        return true;
    }
    return ReadDirect(offset, destination, count);
}

bool FileSource::ReadDirect(std::uint64_t offset, void* destination, std::size_t count) const
{
    auto* bytes = static_cast<char*>(destination);
    while (count > 0) {
        const ssize_t got = ::pread(m_fd, bytes, count, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            return false;
        }
        bytes += got;
        offset += static_cast<std::uint64_t>(got);
        count -= static_cast<std::size_t>(got);
    }
    return true;
}

bool MemorySource::ReadAt(std::uint64_t offset, void* destination, std::size_t count) const
{
    if (offset > m_size || count > m_size - offset) {
        return false;
    }
    std::memcpy(destination, m_data + offset, count);
    return true;
}

bool TapeReader::Next(TapeItem& item)
{
    const std::uint64_t size = m_source.Size();
    if (m_at >= size) {
        return false;
    }
    item = TapeItem {};
    item.Offset = m_at;
    const auto damaged = [&](std::string problem) {
        item.Kind = ItemKind::Damaged;
        item.Problem = std::move(problem);
        m_at = size;  // nothing after this can be framed
        return true;
    };
    const auto word = [&](std::uint64_t offset, std::uint32_t& value) {
        std::uint8_t bytes[4];
        if (!m_source.ReadAt(offset, bytes, 4)) {
            return false;
        }
        value = static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
                static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
        return true;
    };

    if (size - m_at < 4) {
        return damaged(std::to_string(size - m_at) + " stray byte(s) at the end of the image");
    }
    std::uint32_t leading = 0;
    if (!word(m_at, leading)) {
        return damaged("the image cannot be read here");
    }
    if (leading == 0) {
        item.Kind = ItemKind::TapeMark;
        m_at += 4;
        return true;
    }
    if (leading == kEndOfMedium) {
        item.Kind = ItemKind::EndOfMedium;
        m_at += 4;
        return true;
    }
    if (leading == kEraseGap) {
        item.Kind = ItemKind::EraseGap;
        m_at += 4;
        return true;
    }
    if ((leading & kReservedBits) != 0) {
        return damaged("invalid length word " + Hex(leading));
    }
    const std::uint32_t length = leading & kMaxRecordLength;
    if (length == 0) {
        return damaged("record of length 0 marked bad (" + Hex(leading) + ")");
    }
    item.Length = length;
    item.ErrorFlag = (leading & kErrorFlag) != 0;

    // The trailing word stands after the data, one byte further for an odd
    // record in the standard (padded) form.
    const std::uint64_t left = size - m_at - 4;
    const bool odd = length % 2 != 0;
    const auto trailerMatches = [&](std::uint64_t dataBytes) {
        std::uint32_t trailing = 0;
        return dataBytes + 4 <= left && word(m_at + 4 + dataBytes, trailing) && trailing == leading;
    };
    std::uint64_t framed = 0;
    if (trailerMatches(length + (odd ? 1u : 0u))) {
        framed = length + (odd ? 1u : 0u);
        m_sawPadded = m_sawPadded || odd;
    } else if (odd && trailerMatches(length)) {
        framed = length;
        m_sawUnpadded = true;
    } else if (static_cast<std::uint64_t>(length) + 4 > left) {
        return damaged("record of " + std::to_string(length) + " bytes runs past the end of the image (" +
                       std::to_string(left) + " bytes left)");
    } else {
        std::uint32_t trailing = 0;
        (void)word(m_at + 4 + length + (odd ? 1u : 0u), trailing);
        return damaged("record length words differ (" + std::to_string(length) + " before, " + Hex(trailing) +
                       " after)");
    }

    // Checked against the bytes present above, so this never exceeds them.
    m_data.resize(length);
    if (!m_source.ReadAt(m_at + 4, m_data.data(), length)) {
        return damaged("the image cannot be read here");
    }
    item.Kind = ItemKind::Record;
    m_at += 4 + framed + 4;
    return true;
}

}  // namespace reelwright
