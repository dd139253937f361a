#pragma once

// Checks of the values a tape is written with, shared by the window's field
// checks and the command line: each gives a typed verdict, and the front
// end says it in its own way.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "format/guest_profile.hpp"

namespace reelwright {

// A whole text as a signed 32-bit integer: leading blanks, then a decimal
// number with an optional sign, or a hexadecimal one introduced by "$",
// "x", "X", "0x" or "0X" (at most 8 digits, read as a 32-bit pattern).
[[nodiscard]] std::optional<std::int32_t> ParseInteger(std::string_view text);

enum class LengthVerdict { Accepted, NotNumeric, TooSmall, TooLarge };

struct LengthCheck {
    LengthVerdict Verdict = LengthVerdict::NotNumeric;
    std::uint32_t Value = 0;  // when accepted
};

// A record length: 1 to 65534.
[[nodiscard]] LengthCheck CheckRecordLength(std::string_view text);
// A block size: 18 to 65536.
[[nodiscard]] LengthCheck CheckBlockSize(std::string_view text);

// Whether a block size is a whole number of records (recommended, not required).
[[nodiscard]] inline bool IsMultiple(std::uint32_t recordLength, std::uint32_t blockSize)
{
    return recordLength != 0 && blockSize % recordLength == 0;
}

// A volume serial or owner as the window keeps it: trimmed, upper-cased,
// six blanks appended and the whole cut to `width`.
[[nodiscard]] std::string LabelFieldText(std::string_view text, std::size_t width);

// Whether a text names one extension a name can end in: "TXT", ".TXT",
// "*.txt" or "*" (every file). One with a dot inside (".tar.gz") or at its
// end, blanks or separators could never match.
[[nodiscard]] bool IsExtensionForm(std::string_view text);

// Whether a volume serial or owner fits its label field of `width`
// (blanks at the ends aside).
[[nodiscard]] bool FitsLabelField(std::string_view text, std::size_t width);

// One extension as the filter takes it: upper-cased, from its first dot
// on, with a leading dot ("txt" and "A.TXT" -> ".TXT"); empty for none.
[[nodiscard]] std::string NormalizeExtension(std::string_view text);

// Whether a label date can carry the day (years 1900 to 2199).
[[nodiscard]] bool IsLabelDate(std::chrono::year_month_day date);

// Whether the guest reads blocks of this size, and label dates of this day.
[[nodiscard]] bool GuestReadsBlock(const GuestProfile& profile, std::uint32_t blockSize);
[[nodiscard]] bool GuestReadsDate(const GuestProfile& profile, std::chrono::year_month_day date);

}  // namespace reelwright
