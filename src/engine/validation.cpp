#include "engine/validation.hpp"

#include "engine/options.hpp"
#include "format/labels.hpp"
#include "platform/text.hpp"

namespace reelwright {

namespace {

int HexDigit(char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

LengthCheck CheckLength(std::string_view text, std::uint32_t low, std::uint32_t high)
{
    const auto value = ParseInteger(text);
    if (!value) {
        // A decimal number too long for 32 bits is a number out of range.
        std::string_view digits = text.substr(std::min(text.size(), text.find_first_not_of(' ')));
        const bool negative = !digits.empty() && digits.front() == '-';
        if (!digits.empty() && (digits.front() == '-' || digits.front() == '+')) {
            digits.remove_prefix(1);
        }
        if (!digits.empty() && digits.find_first_not_of("0123456789") == std::string_view::npos) {
            return {negative ? LengthVerdict::TooSmall : LengthVerdict::TooLarge, 0};
        }
        return {LengthVerdict::NotNumeric, 0};
    }
    if (*value < static_cast<std::int64_t>(low)) {
        return {LengthVerdict::TooSmall, 0};
    }
    if (*value > static_cast<std::int64_t>(high)) {
        return {LengthVerdict::TooLarge, 0};
    }
    return {LengthVerdict::Accepted, static_cast<std::uint32_t>(*value)};
}

}  // namespace

std::optional<std::int32_t> ParseInteger(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ') {
        ++i;
    }
    text.remove_prefix(i);
    if (text.empty()) {
        return std::nullopt;
    }

    std::size_t prefix = 0;
    if (text[0] == '$' || text[0] == 'x' || text[0] == 'X') {
        prefix = 1;
    } else if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        prefix = 2;
    }
    if (prefix != 0) {
        const std::string_view digits = text.substr(prefix);
        if (digits.empty()) {
            return std::nullopt;
        }
        std::uint32_t value = 0;
        int significant = 0;
        for (const char c : digits) {
            const int digit = HexDigit(c);
            if (digit < 0) {
                return std::nullopt;
            }
            if (significant > 0 || digit != 0) {
                if (++significant > 8) {
                    return std::nullopt;
                }
            }
            value = (value << 4) | static_cast<std::uint32_t>(digit);
        }
        return static_cast<std::int32_t>(value);
    }

    bool negative = false;
    if (text[0] == '+' || text[0] == '-') {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) {
        return std::nullopt;
    }
    std::int64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        value = value * 10 + (c - '0');
        if (value > 2147483648LL) {
            return std::nullopt;
        }
    }
    if (negative) {
        value = -value;
    }
    if (value > 2147483647LL) {
        return std::nullopt;
    }
    return static_cast<std::int32_t>(value);
}

LengthCheck CheckRecordLength(std::string_view text)
{
    return CheckLength(text, kMinRecordLength, kMaxRecordLength);
}

LengthCheck CheckBlockSize(std::string_view text)
{
    return CheckLength(text, kMinBlockSize, kMaxBlockSize);
}

std::string LabelFieldText(std::string_view text, std::size_t width)
{
    std::string result = UpperAscii(Trim(text)) + "      ";
    result.resize(std::min(result.size(), width));
    return result;
}

std::string NormalizeExtension(std::string_view text)
{
    std::string extension = UpperAscii(Trim(text));
    const auto dot = extension.find('.');
    if (dot != std::string::npos) {
        extension = extension.substr(dot + 1);
    }
    if (extension.empty() || extension.front() != '.') {
        extension.insert(extension.begin(), '.');
    }
    if (extension == ".") {
        extension.clear();
    }
    return extension;
}

bool IsLabelDate(std::chrono::year_month_day date)
{
    return LabelDate(date).has_value();
}

bool GuestReadsBlock(const GuestProfile& profile, std::uint32_t blockSize)
{
    return blockSize >= profile.MinBlock && blockSize <= profile.MaxBlock;
}

bool GuestReadsDate(const GuestProfile& profile, std::chrono::year_month_day date)
{
    const int year = static_cast<int>(date.year());
    return date.ok() && year >= profile.FirstYear && year <= profile.LastYear;
}

}  // namespace reelwright
