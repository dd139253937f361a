#pragma once

// Byte-string helpers shared by every module. Texts are 8-bit byte strings;
// only the ASCII letters a to z are ever case-folded.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace reelwright {

// Removes the characters of code 0 to 32 at both ends.
[[nodiscard]] std::string_view Trim(std::string_view text);

// Turns a to z into A to Z; every other byte is left alone.
[[nodiscard]] std::string UpperAscii(std::string_view text);

// Converts UTF-8 to Latin-1, one byte per character. Characters beyond
// U+00FF become '_'. A byte that does not start a valid UTF-8 sequence is
// taken as a Latin-1 character as it stands, so names that already are
// 8-bit text pass through unchanged.
[[nodiscard]] std::string ToLatin1(std::string_view utf8);

// Writes `value` as `width` decimal digits, zero-filled on the left and
// keeping the rightmost digits when the number is longer than the field.
void PutDigits(std::span<char> field, std::uint64_t value);

// Plain decimal text of a number (no sign handling needed beyond int64).
[[nodiscard]] std::string Decimal(std::int64_t value);

}  // namespace reelwright
