/*
 * Turns typed text into numbers, label fields and extensions, and tests values against the limits
 * of labels and guests. Both length checks share one path: the text is parsed as a signed number,
 * then a failure or a value out of range becomes a verdict. No state is kept between calls, and
 * bad input shows only in what is returned.
 */
#include "engine/validation.hpp"

#include <algorithm>
#include <charconv>

#include "engine/options.hpp"
#include "format/labels.hpp"
#include "platform/text.hpp"

namespace reelwright {

namespace {

// Both bounds are themselves accepted, and a refused text carries the value 0.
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
        // "99999999999" is thus too large and "-99999999999" too small, while "12a", a lone sign
        // or blanks alone are not numeric. An overlong hexadecimal number is not numeric either,
        // as its prefix is no digit.
        if (!digits.empty() && digits.find_first_not_of("0123456789") == std::string_view::npos) {
            return {negative ? LengthVerdict::TooSmall : LengthVerdict::TooLarge, 0};
        }
        return {LengthVerdict::NotNumeric, 0};
    }
    // Compared as signed 64-bit values: as an unsigned number -1 would look huge and be called too
    // large. "$FFFFFFFF" parses as -1 and so is too small.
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
    // For blanks alone the search gives npos; the minimum turns that into the text's length, which
    // leaves an empty text that is refused below.
    text.remove_prefix(std::min(text.size(), text.find_first_not_of(' ')));
    // The whole of `digits` as an unsigned number in `base`, or nothing.
    const auto whole = [](std::string_view digits, int base) -> std::optional<std::uint64_t> {
        std::uint64_t value = 0;
        const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
        // from_chars stops quietly at the first character it cannot use, so the end must be
        // checked to refuse "12a" or "12 ". It takes no sign for an unsigned value, which refuses
        // "+-5" and "$-1".
        if (digits.empty() || error != std::errc {} || end != digits.data() + digits.size()) {
            return std::nullopt;
        }
        return value;
    };
    // Hexadecimal: at most 8 significant digits, read as a 32-bit pattern.
    std::size_t prefix = 0;
    if (!text.empty() && (text[0] == '$' || text[0] == 'x' || text[0] == 'X')) {
        prefix = 1;
    } else if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        prefix = 2;
    }
    if (prefix != 0) {
        const auto value = whole(text.substr(prefix), 16);
        // The limit is on the value, not the digits typed: "$0000000012" gives 18, and "$80000000"
        // gives -2147483648.
        if (!value || *value > 0xFFFFFFFFULL) {
            return std::nullopt;
        }
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(*value));
    }
    // Decimal, with a sign or without.
    const bool negative = !text.empty() && text[0] == '-';
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        text.remove_prefix(1);
    }
    const auto value = whole(text, 10);
    // The negative side reaches one further, to -2147483648. The negation below is done in 64
    // bits, since 2147483648 does not fit in 32 signed ones.
    if (!value || *value > (negative ? 2147483648ULL : 2147483647ULL)) {
        return std::nullopt;
    }
    return static_cast<std::int32_t>(negative ? -static_cast<std::int64_t>(*value) : static_cast<std::int64_t>(*value));
}

bool IsExtensionForm(std::string_view extension)
{
    // The extension of a name is what follows its last dot, so one with a
    // dot inside (".tar.gz") or at its end ("txt.") could never match.
    if (extension.size() > 2 && extension.substr(0, 2) == "*.") {
        extension.remove_prefix(1);  // "*.txt" as a pattern would say it
    }
    if (!extension.empty() && extension.front() == '.') {
        extension.remove_prefix(1);
    }
    // "*.txt" has become "txt" here and passes; "." is now empty and fails, and "*." was too short
    // to be stripped and fails on its dot.
    return !extension.empty() && extension.find('.') == std::string_view::npos &&
           extension.find_first_of(" \t/\\") == std::string_view::npos;
}

bool FitsLabelField(std::string_view text, std::size_t width)
{
    return Trim(text).size() <= width;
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
    // Cuts but never lengthens: "ab" becomes "AB" and six blanks, which width 6 cuts to six
    // characters and width 10 leaves at eight.
    result.resize(std::min(result.size(), width));
    return result;
}

std::string NormalizeExtension(std::string_view text)
{
    std::string extension = UpperAscii(Trim(text));
    const auto dot = extension.find('.');
    if (dot != std::string::npos) {
        // Cut at the first dot, not the last: "a.tar.gz" ends as ".TAR.GZ".
        extension = extension.substr(dot + 1);
    }
    if (extension.empty() || extension.front() != '.') {
        extension.insert(extension.begin(), '.');
    }
    // A lone dot means no extension was left, as from an empty text, "." or "txt.".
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
    // The year alone is not enough: 30 February of a year in range is refused by ok().
    return date.ok() && year >= profile.FirstYear && year <= profile.LastYear;
}

}  // namespace reelwright
