#pragma once

// DOS-11 magtapes: the unlabelled form DOS/BATCH-11 wrote and RSX's FLX,
// RSTS/E and VMS's EXCHANGE still read. Each file is one header record of
// little-endian 16-bit words, its data in records, and a tape mark; the
// tape ends with two more tape marks.
//
//   word 0-1  the name's first six characters, RAD50
//   word 2    the extension, RAD50
//   word 3    the UIC: the programmer (member) number in the low byte, the
//             project (group) number in the high byte
//   word 4    the protection code (0233 as DOS-11 and FLX write it)
//   word 5    the date: (year - 1970) * 1000 + day of the year
//   word 6    name characters 7-9, RAD50 (zero for a shorter name); the
//             oldest tapes leave this word out (a 12-byte header)

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace reelwright {

inline constexpr std::size_t kDos11HeaderLength = 14;
inline constexpr std::size_t kDos11ShortHeaderLength = 12;
inline constexpr std::uint32_t kDos11BlockSize = 512;
inline constexpr std::uint16_t kDos11Protection = 0233;
inline constexpr int kDos11FirstYear = 1970;
inline constexpr int kDos11LastYear = 2035;

// ---- RAD50: three characters of " A-Z$.%0-9" in one 16-bit word

// The word of three characters (fewer are followed by blanks), or nothing
// when one is not in the set.
[[nodiscard]] std::optional<std::uint16_t> Rad50Word(std::string_view three);
// The three characters of a word, or nothing when the word is 64000 or more.
[[nodiscard]] std::optional<std::string> Rad50Text(std::uint16_t word);

// ---- the file header

struct Uic {
    std::uint8_t Group = 1;   // project
    std::uint8_t Member = 1;  // programmer
    friend bool operator==(const Uic&, const Uic&) = default;
};

// "[1,1]", the numbers in octal as the guests show them.
[[nodiscard]] std::string UicText(const Uic& uic);
// "g,m" or "[g,m]" with octal numbers of 0 to 377, or nothing.
[[nodiscard]] std::optional<Uic> ParseUic(std::string_view text);

struct Dos11Header {
    std::string Name;       // up to nine characters, no trailing blanks
    std::string Extension;  // up to three, no trailing blanks
    Uic Owner;
    std::uint16_t Protection = kDos11Protection;
    std::uint16_t Date = 0;
};

// The 14 bytes of a header. The name and the extension must be RAD50
// characters (A-Z 0-9 $); what does not fit is left out.
[[nodiscard]] std::array<std::uint8_t, kDos11HeaderLength> BuildDos11Header(const Dos11Header& header);

// A header as read: the words as they stand, and whether they make sense.
struct ReadDos11Header {
    Dos11Header Fields;
    bool NameIsRad50 = false;  // every name and extension word is RAD50 of A-Z 0-9 $ and trailing blanks
    bool DateIsDay = false;    // the date word names a day (or is 0: no date)
};
// The header of a record of 12 or 14 bytes, or nothing for another length.
[[nodiscard]] std::optional<ReadDos11Header> ParseDos11Header(std::span<const std::uint8_t> record);

// Whether a record opens a DOS-11 tape: a header whose name is RAD50, not
// blank, and whose date names a day.
[[nodiscard]] bool IsDos11Header(std::span<const std::uint8_t> record);

// "NAME.EXT", or "NAME" without an extension.
[[nodiscard]] std::string Dos11FileName(const Dos11Header& header);

// ---- dates

// The date word of a day, or nothing outside 1970 to 2035.
[[nodiscard]] std::optional<std::uint16_t> Dos11Date(std::chrono::year_month_day day);
// The day of a date word, or nothing for 0 and words that name no day.
[[nodiscard]] std::optional<std::chrono::year_month_day> Dos11Day(std::uint16_t word);

}  // namespace reelwright
