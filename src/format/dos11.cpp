/*
 * Converts DOS-11 file headers between their bytes on tape and their fields, with a function for
 * each direction for RAD50 words, UICs and date words. BuildDos11Header packs names through Words
 * and Rad50Word. ParseDos11Header unpacks them with Rad50Text and refuses only a wrong length;
 * doubtful names and dates are reported in flags, which IsDos11Header turns into a yes or no. No
 * state is kept between calls.
 */
#include "format/dos11.hpp"

#include <algorithm>
#include <cstdio>
#include <iterator>

namespace reelwright {

namespace {

// A character's position is its RAD50 value: blank 0, A 1, $ 27, digit 0 30. Changing the order
// would change the words read and written.
constexpr std::string_view kRad50 = " ABCDEFGHIJKLMNOPQRSTUVWXYZ$.%0123456789";
// Octal for 40, the number of characters in kRad50.
constexpr unsigned kRadix = 050;
constexpr unsigned kWordLimit = kRadix * kRadix * kRadix;  // 64000

// Does no bounds check: the record must hold at least 2 * index + 2 bytes, which ParseDos11Header
// ensures by testing the length first.
std::uint16_t WordAt(std::span<const std::uint8_t> record, std::size_t index)
{
    return static_cast<std::uint16_t>(record[2 * index] | (record[2 * index + 1] << 8));
}

void PutWord(std::span<std::uint8_t> record, std::size_t index, std::uint16_t word)
{
    record[2 * index] = static_cast<std::uint8_t>(word & 0xFF);
    record[2 * index + 1] = static_cast<std::uint8_t>(word >> 8);
}

// The words of `text` (blanks after it), three characters each.
template <std::size_t N>
std::array<std::uint16_t, N> Words(std::string_view text)
{
    std::array<std::uint16_t, N> words {};
    for (std::size_t i = 0; i < N; ++i) {
        // substr throws when it starts past the end, so groups beyond the text are given as empty,
        // which Rad50Word encodes as three blanks, word 0.
        const std::string_view part = i * 3 < text.size() ? text.substr(i * 3, 3) : std::string_view();
        // One character outside the set turns its whole group of three into blanks: "AB_DEF" keeps
        // only "DEF".
        words[i] = Rad50Word(part).value_or(0);
    }
    return words;
}

bool IsNameChar(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '$';
}

// Characters of A-Z 0-9 $, then blanks only.
bool IsPaddedName(std::string_view text)
{
    // A blank between characters fails, as in "AB CD", since IsNameChar takes no blank. Blanks
    // alone pass, so a caller that needs a name must test for an empty one.
    const std::size_t end = text.find_last_not_of(' ');
    const std::string_view used = end == std::string_view::npos ? std::string_view() : text.substr(0, end + 1);
    return std::all_of(used.begin(), used.end(), IsNameChar);
}

std::string TrimmedRight(std::string text)
{
    // For text of blanks only, npos + 1 wraps to 0 and the whole text is erased.
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

constexpr int kDaysInYearLimit = 1000;

}  // namespace

std::optional<std::uint16_t> Rad50Word(std::string_view three)
{
    if (three.size() > 3) {
        return std::nullopt;
    }
    unsigned word = 0;
    for (std::size_t i = 0; i < 3; ++i) {
        const char c = i < three.size() ? three[i] : ' ';
        const std::size_t at = kRad50.find(c);
        if (at == std::string_view::npos) {
            return std::nullopt;
        }
        // The first character weighs most: "ABC" gives (1 * 40 + 2) * 40 + 3 = 1683. The largest
        // result is 63999, so it fits in 16 bits.
        word = word * kRadix + static_cast<unsigned>(at);
    }
    return static_cast<std::uint16_t>(word);
}

std::optional<std::string> Rad50Text(std::uint16_t word)
{
    // From 64000 on, the first division gives 40 or more, past the end of kRad50.
    if (word >= kWordLimit) {
        return std::nullopt;
    }
    std::string text(3, ' ');
    text[0] = kRad50[word / (kRadix * kRadix)];
    text[1] = kRad50[word / kRadix % kRadix];
    text[2] = kRad50[word % kRadix];
    return text;
}

std::string UicText(const Uic& uic)
{
    char text[16];
    std::snprintf(text, sizeof text, "[%o,%o]", static_cast<unsigned>(uic.Group), static_cast<unsigned>(uic.Member));
    return text;
}

std::optional<Uic> ParseUic(std::string_view text)
{
    // Brackets come off only as a pair; with one alone, the bracket is left in and fails as an
    // octal digit.
    if (text.size() >= 2 && text.front() == '[' && text.back() == ']') {
        text = text.substr(1, text.size() - 2);
    }
    const auto comma = text.find(',');
    if (comma == std::string_view::npos) {
        return std::nullopt;
    }
    const auto octal = [](std::string_view digits) -> std::optional<std::uint8_t> {
        constexpr unsigned kLargest = 0377;
        if (digits.empty() || digits.size() > 3) {
            return std::nullopt;
        }
        unsigned value = 0;
        for (const char c : digits) {
            if (c < '0' || c > '7') {
                return std::nullopt;
            }
            value = value * 8 + static_cast<unsigned>(c - '0');
        }
        // Three octal digits reach 0777, so the range needs its own test: "377" is 255 and passes,
        // "400" is 256 and does not.
        return value <= kLargest ? std::optional<std::uint8_t>(static_cast<std::uint8_t>(value)) : std::nullopt;
    };
    const auto group = octal(text.substr(0, comma));
    const auto member = octal(text.substr(comma + 1));
    if (!group || !member) {
        return std::nullopt;
    }
    return Uic {*group, *member};
}

std::array<std::uint8_t, kDos11HeaderLength> BuildDos11Header(const Dos11Header& header)
{
    std::array<std::uint8_t, kDos11HeaderLength> record {};
    const auto name = Words<3>(header.Name);
    const auto extension = Words<1>(header.Extension);
    PutWord(record, 0, name[0]);
    PutWord(record, 1, name[1]);
    PutWord(record, 2, extension[0]);
    // Word 3 has its low byte first, so the member number comes before the group.
    record[6] = header.Owner.Member;
    record[7] = header.Owner.Group;
    PutWord(record, 4, header.Protection);
    PutWord(record, 5, header.Date);
    // The last three name characters stand after the date, so the first 12 bytes have the layout
    // of the short header.
    PutWord(record, 6, name[2]);
    return record;
}

std::optional<ReadDos11Header> ParseDos11Header(std::span<const std::uint8_t> record)
{
    if (record.size() != kDos11HeaderLength && record.size() != kDos11ShortHeaderLength) {
        return std::nullopt;
    }
    ReadDos11Header read;
    const bool longName = record.size() == kDos11HeaderLength;
    const std::optional<std::string> first = Rad50Text(WordAt(record, 0));
    const std::optional<std::string> second = Rad50Text(WordAt(record, 1));
    // A short header has no word 6 to read; blanks take its place, and the name has at most six
    // characters.
    const std::optional<std::string> third = longName ? Rad50Text(WordAt(record, 6)) : std::string("   ");
    const std::optional<std::string> extension = Rad50Text(WordAt(record, 2));
    read.NameIsRad50 = first && second && third && extension;
    // If one of the words is no RAD50, both Name and Extension stay empty. If the words decode but
    // hold characters such as '%', the text is kept and only the flag is false.
    if (read.NameIsRad50) {
        const std::string name = *first + *second + *third;
        read.NameIsRad50 = IsPaddedName(name) && IsPaddedName(*extension);
        read.Fields.Name = TrimmedRight(name);
        read.Fields.Extension = TrimmedRight(*extension);
    }
    read.Fields.Owner = Uic {record[7], record[6]};
    read.Fields.Protection = WordAt(record, 4);
    read.Fields.Date = WordAt(record, 5);
    read.DateIsDay = read.Fields.Date == 0 || Dos11Day(read.Fields.Date).has_value();
    return read;
}

bool IsDos11Header(std::span<const std::uint8_t> record)
{
    const std::optional<ReadDos11Header> header = ParseDos11Header(record);
    // A record of 14 zero bytes passes both flags, as blanks and no date; the test for an empty
    // name turns it away.
    return header && header->NameIsRad50 && header->DateIsDay && !header->Fields.Name.empty() &&
           header->Fields.Name.front() != ' ';
}

std::string Dos11FileName(const Dos11Header& header)
{
    std::string name;
    std::remove_copy(header.Name.begin(), header.Name.end(), std::back_inserter(name), ' ');
    if (!header.Extension.empty()) {
        name += '.';
        std::remove_copy(header.Extension.begin(), header.Extension.end(), std::back_inserter(name), ' ');
    }
    return name;
}

std::optional<std::uint16_t> Dos11Date(std::chrono::year_month_day day)
{
    if (!day.ok()) {
        return std::nullopt;
    }
    const int year = static_cast<int>(day.year());
    if (year < kDos11FirstYear || year > kDos11LastYear) {
        return std::nullopt;
    }
    const std::chrono::sys_days first {day.year() / std::chrono::January / 1};
    const auto ordinal = static_cast<int>((std::chrono::sys_days {day} - first).count()) + 1;
    // 1 March 1972 is day 61 of a leap year: 2 * 1000 + 61 = 2061. The last year gives at most
    // 65365, which still fits in 16 bits; 2036 would not.
    return static_cast<std::uint16_t>((year - kDos11FirstYear) * kDaysInYearLimit + ordinal);
}

std::optional<std::chrono::year_month_day> Dos11Day(std::uint16_t word)
{
    // Word 2366 is 31 December 1972, but 1366 names no day, as 1971 has 365. Word 0 gives day 0
    // and is refused here; ParseDos11Header accepts it separately as "no date".
    const int ordinal = word % kDaysInYearLimit;
    const std::chrono::year year {kDos11FirstYear + word / kDaysInYearLimit};
    const int days = year.is_leap() ? 366 : 365;
    if (ordinal < 1 || ordinal > days) {
        return std::nullopt;
    }
    return std::chrono::year_month_day {std::chrono::sys_days {year / std::chrono::January / 1} +
                                        std::chrono::days {ordinal - 1}};
}

}  // namespace reelwright
