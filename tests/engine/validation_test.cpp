/*
 * Runs the engine's validators over tables of inputs and expected results. ParseInteger answers
 * with a number or nothing, while the two length checks answer with a verdict that also tells why
 * a length was refused. The other tests fix how extensions and label text are normalised and which
 * dates a label may carry. No state is shared, so the tests can run in any order.
 */
#include "engine/validation.hpp"

#include <gtest/gtest.h>

namespace reelwright {
namespace {

TEST(ParseInteger, Table)
{
    struct Case {
        const char* text;
        std::optional<std::int32_t> value;
    };
    // Hexadecimal text fills the 32 bits as they stand, so $FFFFFFFF is -1, while decimal text
    // must fit the signed range. The lowest value is written as a subtraction because 2147483648
    // does not fit a 32-bit int.
    const Case cases[] = {
        {"80", 80},
        {"  80", 80},
        {"80 ", std::nullopt},  // a trailing blank is not a number
        {"$50", 80},
        {"0x50", 80},
        {"0X50", 80},
        {"x50", 80},
        {"X50", 80},
        {"+80", 80},
        {"-80", -80},
        {"0080", 80},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"+", std::nullopt},
        {"$", std::nullopt},
        {"0x", std::nullopt},
        {"-$50", std::nullopt},  // no sign before a hexadecimal number
        {"8 0", std::nullopt},
        {"abc", std::nullopt},
        {"\t80", std::nullopt},  // only code 32 is skipped
        {"2147483647", 2147483647},
        {"-2147483648", -2147483647 - 1},
        {"2147483648", std::nullopt},
        {"-2147483649", std::nullopt},
        {"99999999999999999999", std::nullopt},
        {"$FFFFFFFF", -1},
        {"$0000000FFFFFFFF", -1},  // leading zeros are not significant
        {"$100000000", std::nullopt},
        {"$7fffffff", 2147483647},
        {"$G", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ParseInteger(c.text), c.value) << '"' << c.text << '"';
    }
}

TEST(LengthChecks, Table)
{
    struct Case {
        const char* text;
        LengthVerdict record;
        LengthVerdict block;
        std::uint32_t value;
    };
    using enum LengthVerdict;
    // Records are accepted from 1 to 65534 and blocks from 18 to 65536. Numbers beyond 32 bits,
    // which ParseInteger refuses, still get TooLarge or TooSmall by their sign, not NotNumeric.
    const Case cases[] = {
        {"0", TooSmall, TooSmall, 0},
        {"1", Accepted, TooSmall, 1},
        {"17", Accepted, TooSmall, 17},
        {"18", Accepted, Accepted, 18},
        {"512", Accepted, Accepted, 512},
        {"$200", Accepted, Accepted, 512},
        {"65534", Accepted, Accepted, 65534},
        {"65535", TooLarge, Accepted, 65535},
        {"65536", TooLarge, Accepted, 65536},
        {"65537", TooLarge, TooLarge, 0},
        {"-5", TooSmall, TooSmall, 0},
        {"12a", NotNumeric, NotNumeric, 0},
        {"", NotNumeric, NotNumeric, 0},
        {"2147483648", TooLarge, TooLarge, 0},
        {"99999999999999999999", TooLarge, TooLarge, 0},
        {"-99999999999", TooSmall, TooSmall, 0},
        {"80 ", NotNumeric, NotNumeric, 0},
    };
    for (const Case& c : cases) {
        const LengthCheck record = CheckRecordLength(c.text);
        const LengthCheck block = CheckBlockSize(c.text);
        EXPECT_EQ(record.Verdict, c.record) << c.text;
        EXPECT_EQ(block.Verdict, c.block) << c.text;
        // The value counts after acceptance alone; the 0 in a refused row is a filler.
        if (record.Verdict == Accepted) {
            EXPECT_EQ(record.Value, c.value) << c.text;
        }
        if (block.Verdict == Accepted) {
            EXPECT_EQ(block.Value, c.value) << c.text;
        }
    }
}

TEST(NormalizeExtension, Table)
{
    // Text before the dot is dropped, and a dot with nothing after it gives an empty result.
    const std::pair<const char*, const char*> cases[] = {
        {"txt", ".TXT"}, {".txt", ".TXT"}, {"A.TXT", ".TXT"}, {"..TXT", ".TXT"}, {" md ", ".MD"},
        {"*", ".*"},     {".*", ".*"},     {".", ""},         {"", ""},          {"   ", ""},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(NormalizeExtension(text), expected) << '"' << text << '"';
    }
}

TEST(LabelFieldText, TrimmedUpperCasedAndCut)
{
    // The trimmed AB1 gets six blanks, nine characters in all, and is cut to 6.
    EXPECT_EQ(LabelFieldText("  ab1 ", 6), "AB1   ");
    EXPECT_EQ(LabelFieldText("volser99", 6), "VOLSER");
    EXPECT_EQ(LabelFieldText("me", 10), "ME      ");  // six blanks appended, then cut
    EXPECT_EQ(LabelFieldText("", 6), "      ");
}

TEST(IsLabelDate, Range)
{
    using namespace std::chrono;
    // Both end dates are themselves valid.
    EXPECT_TRUE(IsLabelDate(year(1900) / January / 1));
    EXPECT_TRUE(IsLabelDate(year(2199) / December / 31));
    EXPECT_FALSE(IsLabelDate(year(1899) / December / 31));
    EXPECT_FALSE(IsLabelDate(year(2200) / January / 1));
}

}  // namespace
}  // namespace reelwright
