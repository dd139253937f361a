/*
 * Trims, upper-cases, sanitises and formats byte strings without consulting the locale. LabelAscii
 * and ShownText walk their input alike: ASCII bytes are handled directly, and any other byte goes
 * to Utf8Sequence, whose length says how far to advance. A length of 0 means the byte is treated
 * alone, so both loops move on whatever the input.
 */
#include "platform/text.hpp"

#include <charconv>

namespace reelwright {

namespace {

// The cast matters where char is signed: bytes from 0x80 up would be negative there, and Trim
// would eat the ends of UTF-8 text.
bool IsTrimmed(char c)
{
    return static_cast<unsigned char>(c) <= 32;
}

}  // namespace

// The result points into the caller's text and must not outlive it. Text with nothing but trimmed
// characters gives an empty view.
std::string_view Trim(std::string_view text)
{
    while (!text.empty() && IsTrimmed(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && IsTrimmed(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

std::string UpperAscii(std::string_view text)
{
    std::string result(text);
    for (char& c : result) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return result;
}

namespace {

// The length of the valid UTF-8 sequence at `at` (its code point in
// `code`), or 0 when no valid sequence starts there: a lone continuation
// byte, a cut sequence, an overlong form or a surrogate.
std::size_t Utf8Sequence(std::string_view text, std::size_t at, std::uint32_t& code)
{
    const auto lead = static_cast<unsigned char>(text[at]);
    std::size_t length = 0;
    // Leads 0xC0 and 0xC1 could only begin overlong forms, and those above 0xF4 only code points
    // past 0x10FFFF, so they keep length 0.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code = lead & 0x0Fu;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code = lead & 0x07u;
    }
    if (length == 0 || at + length > text.size()) {
        return 0;
    }
    // Each continuation byte adds six bits: E2 82 AC starts as 0x2, becomes 0x82, then 0x20AC.
    for (std::size_t k = 1; k < length; ++k) {
        const auto cont = static_cast<unsigned char>(text[at + k]);
        if ((cont & 0xC0u) != 0x80u) {
            return 0;
        }
        code = (code << 6) | (cont & 0x3Fu);
    }
    // The lead byte alone cannot rule these out: E0 80 80 is overlong and F4 90 80 80 is past
    // 0x10FFFF. Two-byte forms need no such test, as C2 80 already gives 0x80.
    if ((length == 3 && code < 0x800) || (length == 4 && (code < 0x10000 || code > 0x10FFFF)) ||
        (code >= 0xD800 && code <= 0xDFFF)) {
        return 0;
    }
    return length;
}

}  // namespace

std::string LabelAscii(std::string_view utf8)
{
    std::string out;
    out.reserve(utf8.size());
    std::size_t i = 0;
    while (i < utf8.size()) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        if (lead < 0x80) {
            const bool printable = lead >= 0x20 && lead <= 0x7E;
            out.push_back(!printable                     ? '_'
                          : (lead >= 'a' && lead <= 'z') ? static_cast<char>(lead - 'a' + 'A')
                                                         : static_cast<char>(lead));
            ++i;
            continue;
        }
        // A whole character becomes one '_'; a byte that starts no valid
        // sequence (8-bit text) is one character too.
        std::uint32_t code = 0;
        const std::size_t length = Utf8Sequence(utf8, i, code);
        out.push_back('_');
        i += length != 0 ? length : 1;
    }
    return out;
}

// A newline comes out as \x0A, and the C1 control C2 9B as \xC2\x9B. A backslash in the input is
// not escaped, so the result cannot be turned back into the original bytes with certainty.
std::string ShownText(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    const auto escape = [&out](unsigned char byte) {
        static constexpr char kHex[] = "0123456789ABCDEF";
        out += "\\x";
        out.push_back(kHex[byte >> 4]);
        out.push_back(kHex[byte & 0x0F]);
    };
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        if (lead < 0x80) {
            if (lead >= 0x20 && lead != 0x7F) {
                out.push_back(static_cast<char>(lead));
            } else {
                escape(lead);
            }
            ++i;
            continue;
        }
        std::uint32_t code = 0;
        const std::size_t length = Utf8Sequence(text, i, code);
        if (length == 0 || (code >= 0x80 && code <= 0x9F)) {
            // Not UTF-8, or a C1 control (CSI and its kind move the cursor
            // as ESC does): each byte shown by its value.
            const std::size_t bytes = length != 0 ? length : 1;
            for (std::size_t k = 0; k < bytes; ++k) {
                escape(static_cast<unsigned char>(text[i + k]));
            }
            i += bytes;
            continue;
        }
        out.append(text.substr(i, length));
        i += length;
    }
    return out;
}

// Fills from the right, one digit a round: in a field of three, 7 gives 007 and 1234 gives 234.
void PutDigits(std::span<char> field, std::uint64_t value)
{
    for (std::size_t i = field.size(); i > 0; --i) {
        field[i - 1] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
}

std::string Decimal(std::int64_t value)
{
    // The longest int64 text has 20 characters, sign included, so the conversion always fits and
    // its error code needs no check.
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return {buffer, result.ptr};
}

}  // namespace reelwright
