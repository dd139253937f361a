// DOS-11 file headers: RAD50 words, UICs and date words, checked against
// values worked out by hand.

#include "format/dos11.hpp"

#include <gtest/gtest.h>

#include "support/tape_bytes.hpp"

namespace reelwright {
namespace {

using namespace std::chrono;
using namespace test;

// Each case is checked in both directions, so its text has exactly three characters, trailing
// blanks included. "HEL" is 8*1600 + 5*40 + 12 = 13012, and "999" is 39*1600 + 39*40 + 39 = 63999,
// the largest word that still has a text.
TEST(Rad50, ThreeCharactersMakeOneWordAndBack)
{
    struct Case {
        const char* Text;
        std::uint16_t Word;
    };
    // c1 * 1600 + c2 * 40 + c3: blank 0, A-Z 1-26, $ 27, . 28, % 29, 0-9 30-39.
    const Case cases[] = {
        {"   ", 0},     {"A  ", 1600},  {"ABC", 1683},  {"HEL", 13012},
        {"$.%", 44349}, {"999", 63999}, {"Z9 ", 43160}, {"0  ", 48000},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Rad50Word(c.Text), c.Word) << c.Text;
        EXPECT_EQ(Rad50Text(c.Word), std::string(c.Text)) << c.Word;
    }
    EXPECT_EQ(Rad50Word("A"), 1600);  // blanks after a short text
    // Lower case is refused, not folded to upper case.
    EXPECT_EQ(Rad50Word("a"), std::nullopt);
    EXPECT_EQ(Rad50Word("A-B"), std::nullopt);
    EXPECT_EQ(Rad50Word("ABCD"), std::nullopt);
    // 40*40*40 = 64000 is the first word past "999"; from there up to 65535 a word stands for no
    // text.
    EXPECT_EQ(Rad50Text(64000), std::nullopt);
    EXPECT_EQ(Rad50Text(65535), std::nullopt);
}

TEST(Dos11Uic, IsReadAsOctalGroupAndMember)
{
    EXPECT_EQ(ParseUic("1,1"), (Uic {1, 1}));
    // Octal 200 is 128. The brackets may be left out, but one without the other is refused, as
    // "[1,1" below shows.
    EXPECT_EQ(ParseUic("[200,200]"), (Uic {128, 128}));
    EXPECT_EQ(ParseUic("377,0"), (Uic {255, 0}));
    // The refused texts have a missing or surplus part, the digits 8 or 9, octal 400 = 256, which
    // no longer fits a byte, four digits even for a small value, an unpaired bracket, letters or a
    // leading blank.
    for (const char* bad : {"", "1", "1,", ",1", "8,1", "1,9", "400,1", "1,1,1", "[1,1", "a,b", "0001,1", " 1,1"}) {
        EXPECT_EQ(ParseUic(bad), std::nullopt) << bad;
    }
    // The text form has brackets and is octal without leading zeros; 0200 is itself an octal
    // literal, 128.
    EXPECT_EQ(UicText({0200, 7}), "[200,7]");
}

TEST(Dos11Date, IsYearsSince1970TimesAThousandAndTheDay)
{
    struct Case {
        year_month_day Day;
        std::uint16_t Word;
    };
    // The word is (year - 1970) * 1000 + day of the year: February 29, 2024 gives 54*1000 + 31 +
    // 29 = 54060.
    const Case cases[] = {
        {year {1970} / January / 1, 1},
        {year {2026} / December / 17, 56351},  // 31+28+31+30+31+30+31+31+30+31+30 = 334, + 17
        {year {2000} / December / 31, 30366},  // a leap year's last day
        {year {2024} / February / 29, 54060},
        {year {2035} / December / 31, 65365},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Dos11Date(c.Day), c.Word) << c.Word;
        EXPECT_EQ(Dos11Day(c.Word), c.Day) << c.Word;
    }
    // 1969 would make the word negative, and January 1, 2036 would need 66*1000 + 1 = 66001, more
    // than 16 bits hold.
    EXPECT_EQ(Dos11Date(year {1969} / December / 31), std::nullopt);
    EXPECT_EQ(Dos11Date(year {2036} / January / 1), std::nullopt);
    // Day 0 is no date here, yet a header whose date word is 0 still passes as one without a date
    // (see the header tests below).
    EXPECT_EQ(Dos11Day(0), std::nullopt);
    EXPECT_EQ(Dos11Day(56366), std::nullopt);  // 2026 has 365 days
    EXPECT_EQ(Dos11Day(56999), std::nullopt);
}

TEST(Dos11Header, IsBuiltWordByWord)
{
    // The name has eight characters, so its last two go to the seventh word, behind the date. The
    // owner is one word with the group in the high byte: octal 200 is 0x80, which gives 0x8003
    // with member 3.
    const Dos11Header header {"PAYROLL1", "$X", {0200, 3}, kDos11Protection, 56351};
    // PAY = 16*1600 + 1*40 + 25 = 25665, ROL = 18*1600 + 15*40 + 12 = 29412,
    // L1 = 12*1600 + 31*40 = 20440, $X = 27*1600 + 24*40 = 44160.
    const auto record = BuildDos11Header(header);
    EXPECT_EQ(Bytes(record.begin(), record.end()), Words({25665, 29412, 44160, 0x8003, 0233, 56351, 20440}));
}

TEST(Dos11Header, IsReadFromTwelveOrFourteenBytes)
{
    const auto long_ = ParseDos11Header(Words({25665, 29412, 44160, 0x8003, 0233, 56351, 20440}));
    ASSERT_TRUE(long_);
    EXPECT_EQ(long_->Fields.Name, "PAYROLL1");
    EXPECT_EQ(long_->Fields.Extension, "$X");
    EXPECT_EQ(long_->Fields.Owner, (Uic {0200, 3}));
    EXPECT_EQ(long_->Fields.Protection, 0233);
    EXPECT_EQ(Dos11FileName(long_->Fields), "PAYROLL1.$X");
    EXPECT_TRUE(long_->NameIsRad50);
    EXPECT_TRUE(long_->DateIsDay);

    // The oldest form has no seventh word, and a name without extension.
    const auto short_ = ParseDos11Header(Words({25665, 0, 0, 0x0101, 0233, 0}));
    ASSERT_TRUE(short_);
    // Blanks at the end of the name are dropped, and a blank extension leaves no dot behind.
    EXPECT_EQ(Dos11FileName(short_->Fields), "PAY");
    EXPECT_TRUE(short_->DateIsDay);  // no date at all

    EXPECT_FALSE(ParseDos11Header(Words({1, 2, 3, 4, 5, 6, 7, 8})));
    EXPECT_FALSE(ParseDos11Header({}));
}

TEST(Dos11Header, OnlyAPlausibleOneOpensADos11Tape)
{
    struct Case {
        const char* Name;
        Bytes Record;
        bool Opens;
    };
    // 13012, 19800 and 32980 are "HEL", "LO " and "TXT". Each refused record built from words
    // differs from a good header in one respect, so a failure points at a single rule; the last
    // two fail by their length, which must be 12 or 14 bytes.
    const Case cases[] = {
        {"a header", Words({13012, 19800, 32980, 0x0101, 0233, 56351, 0}), true},
        {"the short form", Words({13012, 19800, 32980, 0x0101, 0233, 56351}), true},
        {"no date", Words({13012, 19800, 32980, 0x0101, 0233, 0, 0}), true},
        {"a word that is no RAD50", Words({64000, 19800, 32980, 0x0101, 0233, 56351, 0}), false},
        {"a blank name", Words({0, 0, 32980, 0x0101, 0233, 56351, 0}), false},
        {"a blank inside the name", Words({1600, 1600, 0, 0x0101, 0233, 56351, 0}), false},
        {"a dot in the name", Words({28 * 1600, 0, 0, 0x0101, 0233, 56351, 0}), false},
        {"day 0", Words({13012, 19800, 32980, 0x0101, 0233, 56000, 0}), false},
        {"day 366 of a common year", Words({13012, 19800, 32980, 0x0101, 0233, 56366, 0}), false},
        {"an 80-byte label", Bytes(80, ' '), false},
        {"13 bytes", Bytes(13, 0), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsDos11Header(c.Record), c.Opens) << c.Name;
    }
}

}  // namespace
}  // namespace reelwright
