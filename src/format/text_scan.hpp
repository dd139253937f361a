#pragma once

// Whether a run of bytes is a host text file, read once from end to end:
// ASCII or UTF-8 with LF, CRLF or CR line ends (mixed allowed), tabs and
// form feeds. It also keeps the longest line, which a variable-length
// record format needs before the first record is written.

#include <cstddef>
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

// Whether the byte ends a line (LF or CR; a CR followed by LF ends one line).
[[nodiscard]] constexpr bool IsLineEnd(std::uint8_t byte)
{
    return byte == '\n' || byte == '\r';
}

// The first LF or CR in [begin, end), or end.
[[nodiscard]] const std::uint8_t* FindLineEnd(const std::uint8_t* begin, const std::uint8_t* end);

}  // namespace reelwright
