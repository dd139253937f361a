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

// Text as a label field may hold it: printable ASCII (0x20 to 0x7E) with the
// letters upper-cased, and '_' for anything else, one per character: a
// valid UTF-8 sequence counts as one character, and so does any byte that
// starts none (8-bit text), so nothing is ever cut inside a sequence.
[[nodiscard]] std::string LabelAscii(std::string_view utf8);

// Text from outside (a file's name, a path) as a terminal or a log may show
// it: printable ASCII and UTF-8 characters as they are, every control
// character (C0, DEL, C1) and every byte that is not UTF-8 as \xHH, so no
// name can move the cursor, retitle a window or forge a line of its own.
[[nodiscard]] std::string ShownText(std::string_view text);

// Writes `value` as `width` decimal digits, zero-filled on the left and
// keeping the rightmost digits when the number is longer than the field.
void PutDigits(std::span<char> field, std::uint64_t value);

// Plain decimal text of a number (no sign handling needed beyond int64).
[[nodiscard]] std::string Decimal(std::int64_t value);

}  // namespace reelwright
