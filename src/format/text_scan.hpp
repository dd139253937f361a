#pragma once

// What counts as a host text file: ASCII or UTF-8 with LF, CR LF or CR line
// ends (mixed allowed), tabs and form feeds. TextScan judges a whole run of
// bytes (and keeps its longest line); TextByte judges one byte at a time;
// CopyPrintable copies the plain stretches between the bytes that need a
// closer look, for the writers that convert text as they copy it.

#include <bit>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <cstddef>
#include <cstring>
#include <cstdint>
#include <span>

namespace reelwright {

class TextScan {
public:
    void Feed(std::span<const std::uint8_t> bytes);

    // A byte that is no text has been met: nothing fed later changes that.
    [[nodiscard]] bool Refused() const { return !m_text; }
    // Every byte fed so far is text and no UTF-8 sequence is left open.
    [[nodiscard]] bool IsText() const { return m_text && m_pending == 0; }
    // The longest line in bytes, its line end not counted.
    [[nodiscard]] std::uint64_t LongestLine() const { return m_longest > m_line ? m_longest : m_line; }
    // Bytes outside ASCII (parts of UTF-8 sequences, in a text).
    [[nodiscard]] std::uint64_t NonAscii() const { return m_nonAscii; }

private:
    void Special(std::uint8_t byte);

    bool m_text = true;
    int m_pending = 0;  // continuation bytes a UTF-8 sequence still needs
    std::uint64_t m_line = 0;
    std::uint64_t m_longest = 0;
    std::uint64_t m_nonAscii = 0;
};

// One byte of a text read a byte at a time: whether it may stand there.
// `pending` carries the continuation bytes a UTF-8 sequence still needs
// from one byte to the next (0 at the start); `nonAscii` counts the bytes of
// UTF-8 sequences.
[[nodiscard]] inline bool TextByte(std::uint8_t byte, int& pending, std::uint64_t& nonAscii)
{
    if (pending > 0) {
        if ((byte & 0xC0) != 0x80) {
            pending = 0;
            return false;  // a sequence cut short
        }
        --pending;
        ++nonAscii;
        return true;
    }
    if ((byte >= 0x20 && byte < 0x7F) || byte == '\n' || byte == '\r' || byte == '\t' || byte == '\f') {
        return true;
    }
    if (byte >= 0xC2 && byte <= 0xF4) {
        pending = byte < 0xE0 ? 1 : byte < 0xF0 ? 2 : 3;
        ++nonAscii;
        return true;
    }
    return false;
}

// Whether the byte ends a line (LF or CR; a CR followed by LF ends one line).
[[nodiscard]] constexpr bool IsLineEnd(std::uint8_t byte)
{
    return byte == '\n' || byte == '\r';
}

// Copies bytes from `source` to `destination` while they are printable ASCII
// (0x20-0x7E) or tabs, at most `most`; returns how many. It may store up to
// 15 bytes more than it reports: `destination` needs that room. (Inline: the
// text writers call it once per line.)
[[nodiscard]] inline std::size_t CopyPrintable(std::uint8_t* destination, const std::uint8_t* source, std::size_t most)
{
    std::size_t n = 0;
#if defined(__SSE2__)
    // Sixteen bytes at a time: a signed compare below 0x20 also takes the
    // bytes from 0x80 on.
    const __m128i space = _mm_set1_epi8(0x20);
    const __m128i del = _mm_set1_epi8(0x7F);
    const __m128i tab = _mm_set1_epi8('\t');
    while (most - n >= 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + n));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(destination + n), bytes);
        const __m128i stop = _mm_or_si128(_mm_andnot_si128(_mm_cmpeq_epi8(bytes, tab), _mm_cmplt_epi8(bytes, space)),
                                          _mm_cmpeq_epi8(bytes, del));
        if (const int mask = _mm_movemask_epi8(stop); mask != 0) {
            return n + static_cast<std::size_t>(std::countr_zero(static_cast<unsigned>(mask)));
        }
        n += 16;
    }
#else
    // Eight bytes at a time, each byte judged exactly.
    constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
    constexpr std::uint64_t kHighs = kOnes * 0x80;
    constexpr std::uint64_t kLows = kOnes * 0x7F;
    while (std::endian::native == std::endian::little && most - n >= 8) {
        std::uint64_t word = 0;
        std::memcpy(&word, source + n, sizeof word);
        std::memcpy(destination + n, &word, sizeof word);
        const std::uint64_t low = word & kLows;
        const std::uint64_t below = ~((low + kOnes * 0x60) | word) & kHighs;  // 0x00-0x1F
        const std::uint64_t above = ((low + kOnes * 0x01) | word) & kHighs;   // 0x7F-0xFF
        const std::uint64_t tabs = word ^ (kOnes * '\t');
        const std::uint64_t tab = ~(((tabs & kLows) + kLows) | tabs) & kHighs;
        if (const std::uint64_t stop = (below & ~tab) | above; stop != 0) {
            return n + static_cast<std::size_t>(std::countr_zero(stop) / 8);
        }
        n += 8;
    }
#endif
    while (n < most && ((source[n] >= 0x20 && source[n] < 0x7F) || source[n] == '\t')) {
        destination[n] = source[n];
        ++n;
    }
    return n;
}

}  // namespace reelwright
