#pragma once

// EBCDIC, code page 037 (US/Canada), the character set of IBM's tape
// labels and of the text data sets of its mainframe systems. Each of its
// 256 codes stands for one of U+0000 to U+00FF, so text read through it
// loses no byte.

#include <cstdint>
#include <span>
#include <string>

namespace reelwright {

// The Unicode character (U+0000 to U+00FF) of an EBCDIC byte.
[[nodiscard]] char32_t FromEbcdic(std::uint8_t byte);

// Whether the byte is a character of text in code page 037: a graphic
// character or the blank (0x40 to 0xFE), not a control code.
[[nodiscard]] constexpr bool IsEbcdicText(std::uint8_t byte)
{
    return byte >= 0x40 && byte != 0xFF;
}

// EBCDIC bytes as text in UTF-8.
void AppendEbcdicAsUtf8(std::span<const std::uint8_t> bytes, std::string& out);

// EBCDIC bytes as Latin-1 bytes (a label's, to be read by the ANSI label
// code: its letters, digits and blanks come out as ASCII).
[[nodiscard]] std::string EbcdicAsLatin1(std::span<const std::uint8_t> bytes);

// Whether a record opens with an IBM standard label's identifier in
// EBCDIC ("VOL", "HDR", "EOF", "EOV", "UHL", "UTL", then a digit) and is
// 80 bytes long (`longer`: at least 80).
[[nodiscard]] bool IsEbcdicLabel(std::span<const std::uint8_t> record, bool longer = false);

}  // namespace reelwright
