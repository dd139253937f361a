#include "format/text_scan.hpp"

#include <bit>
#include <cstring>

namespace reelwright {

namespace {

constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
constexpr std::uint64_t kHighs = 0x8080808080808080ULL;

std::uint64_t LoadLittleEndian(const std::uint8_t* p)
{
    std::uint64_t word = 0;
    std::memcpy(&word, p, sizeof word);
    if constexpr (std::endian::native == std::endian::big) {
        word = __builtin_bswap64(word);
    }
    return word;
}

}  // namespace

void TextScan::Special(std::uint8_t byte)
{
    const bool text = TextByte(byte, m_pending, m_nonAscii);
    if (!text) {
        m_text = false;
        return;
    }
    if (m_pending == 0 && IsLineEnd(byte)) {
        // CRLF ends one line: the LF after a CR finds an empty line here and
        // leaves the longest as it is.
        if (m_line > m_longest) {
            m_longest = m_line;
        }
        m_line = 0;
    } else {
        ++m_line;
    }
}

void TextScan::Feed(std::span<const std::uint8_t> bytes)
{
    if (!m_text) {
        return;  // nothing can make it text again
    }
    constexpr std::uint64_t kLows = kOnes * 0x7F;
    // Exact per byte: the high bit of each byte that is zero.
    const auto zeros = [](std::uint64_t x) { return ~(((x & kLows) + kLows) | x) & kHighs; };
    // Exact per byte: the bytes other than printable ASCII, LF and tab.
    const auto others = [&](std::uint64_t word) {
        const std::uint64_t low = word & kLows;
        const std::uint64_t below = ~((low + kOnes * 0x60) | word) & kHighs;  // 0x00-0x1F
        const std::uint64_t above = ((low + kOnes * 0x01) | word) & kHighs;   // 0x7F-0xFF
        return (below & ~zeros(word ^ (kOnes * '\n')) & ~zeros(word ^ (kOnes * '\t'))) | above;
    };
    const auto plain = [](std::uint8_t c) { return (c >= 0x20 && c < 0x7F) || c == '\n' || c == '\t'; };

    const std::uint8_t* p = bytes.data();
    const std::uint8_t* const end = p + bytes.size();
    while (p < end) {
        if (m_pending == 0) {
            // The run of printable ASCII, LFs and tabs from here on ...
            const std::uint8_t* q = p;
            for (;;) {
                if (end - q < 8) {
                    while (q < end && plain(*q)) {
                        ++q;
                    }
                    break;
                }
                if (const std::uint64_t mask = others(LoadLittleEndian(q)); mask != 0) {
                    q += std::countr_zero(mask) / 8;
                    break;
                }
                q += 8;
            }
            // ... and the lines that end in it.
            const std::uint8_t* lineStart = p;
            std::uint64_t line = m_line;
            for (const void* lf = std::memchr(p, '\n', static_cast<std::size_t>(q - p)); lf != nullptr;) {
                const auto* at = static_cast<const std::uint8_t*>(lf);
                line += static_cast<std::uint64_t>(at - lineStart);
                m_longest = line > m_longest ? line : m_longest;
                line = 0;
                lineStart = at + 1;
                lf = std::memchr(lineStart, '\n', static_cast<std::size_t>(q - lineStart));
            }
            m_line = line + static_cast<std::uint64_t>(q - lineStart);
            p = q;
            if (p == end) {
                break;
            }
        }
        // Anything else, a byte at a time.
        Special(*p++);
        if (!m_text) {
            break;
        }
    }
}

}  // namespace reelwright
