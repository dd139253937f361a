#include "format/text_scan.hpp"

#include <cstring>

namespace reelwright {

namespace {

constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
constexpr std::uint64_t kHighs = 0x8080808080808080ULL;

// Whether any of the eight bytes is below 0x20 or above 0x7E: a control
// character, a line end or a byte outside ASCII.
constexpr bool HasSpecial(std::uint64_t word)
{
    const std::uint64_t below = (word - kOnes * 0x20) & ~word & kHighs;
    const std::uint64_t above = ((word + kOnes * 0x01) | word) & kHighs;
    return (below | above) != 0;
}

// Whether any of the eight bytes is below 0x0E (where LF and CR are).
constexpr bool HasLow(std::uint64_t word)
{
    return ((word - kOnes * 0x0E) & ~word & kHighs) != 0;
}

}  // namespace

const std::uint8_t* FindLineEnd(const std::uint8_t* begin, const std::uint8_t* end)
{
    const std::uint8_t* p = begin;
    while (end - p >= 8) {
        std::uint64_t word = 0;
        std::memcpy(&word, p, sizeof word);
        if (HasLow(word)) {
            for (int i = 0; i < 8; ++i) {
                if (IsLineEnd(p[i])) {
                    return p + i;
                }
            }
        }
        p += 8;
    }
    while (p < end && !IsLineEnd(*p)) {
        ++p;
    }
    return p;
}

void TextScan::Special(std::uint8_t byte)
{
    if (m_pending > 0) {
        if ((byte & 0xC0) == 0x80) {
            --m_pending;
            ++m_nonAscii;
            ++m_line;
            return;
        }
        m_text = false;  // a sequence cut short
        m_pending = 0;
    }
    if (byte >= 0x20 && byte < 0x7F) {
        ++m_line;
    } else if (IsLineEnd(byte)) {
        // CRLF ends one line: the LF after a CR finds an empty line here and
        // leaves the longest as it is.
        if (m_line > m_longest) {
            m_longest = m_line;
        }
        m_line = 0;
    } else if (byte == '\t' || byte == '\f') {
        ++m_line;
    } else if (byte >= 0xC2 && byte <= 0xF4) {
        m_pending = byte < 0xE0 ? 1 : byte < 0xF0 ? 2 : 3;
        ++m_nonAscii;
        ++m_line;
    } else {
        m_text = false;
    }
}

void TextScan::Feed(std::span<const std::uint8_t> bytes)
{
    if (!m_text) {
        return;  // nothing can make it text again
    }
    const std::uint8_t* p = bytes.data();
    const std::uint8_t* const end = p + bytes.size();
    while (p < end && m_text) {
        if (m_pending == 0 && end - p >= 8) {
            std::uint64_t word = 0;
            std::memcpy(&word, p, sizeof word);
            if (!HasSpecial(word)) {
                m_line += 8;
                p += 8;
                continue;
            }
        }
        Special(*p++);
    }
}

}  // namespace reelwright
