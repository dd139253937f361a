#include "platform/text.hpp"

#include <charconv>

namespace reelwright {

namespace {

bool IsTrimmed(char c)
{
    return static_cast<unsigned char>(c) <= 32;
}

}  // namespace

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
        std::size_t length = 0;
        std::uint32_t code = 0;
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
        bool valid = length != 0 && i + length <= utf8.size();
        for (std::size_t k = 1; valid && k < length; ++k) {
            const auto cont = static_cast<unsigned char>(utf8[i + k]);
            if ((cont & 0xC0u) != 0x80u) {
                valid = false;
            } else {
                code = (code << 6) | (cont & 0x3Fu);
            }
        }
        // Overlong forms and surrogates are not valid UTF-8.
        if (valid && ((length == 3 && code < 0x800) || (length == 4 && (code < 0x10000 || code > 0x10FFFF)) ||
                      (code >= 0xD800 && code <= 0xDFFF))) {
            valid = false;
        }
        // A whole character becomes one '_'; a byte that starts no valid
        // sequence (8-bit text) is one character too.
        out.push_back('_');
        i += valid ? length : 1;
    }
    return out;
}

void PutDigits(std::span<char> field, std::uint64_t value)
{
    for (std::size_t i = field.size(); i > 0; --i) {
        field[i - 1] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
}

std::string Decimal(std::int64_t value)
{
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return {buffer, result.ptr};
}

}  // namespace reelwright
