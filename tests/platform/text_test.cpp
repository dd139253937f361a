#include "platform/text.hpp"

#include <array>

#include <gtest/gtest.h>

namespace reelwright {
namespace {

TEST(Text, TrimRemovesControlCharactersAndBlanksAtBothEnds)
{
    EXPECT_EQ(Trim(std::string_view("\t  a b \r\n", 9)), "a b");
    EXPECT_EQ(Trim(std::string_view("\0x\x01", 3)), "x");
    EXPECT_EQ(Trim("   "), "");
    EXPECT_EQ(Trim("\x7f"), "\x7f");  // DEL is code 127: kept
}

TEST(Text, UpperAsciiFoldsOnlyAToZ)
{
    EXPECT_EQ(UpperAscii("abc-xyz 09_"), "ABC-XYZ 09_");
    EXPECT_EQ(UpperAscii("\xe9t\xe9"), "\xe9T\xe9");  // Latin-1 é stays
}

TEST(Text, ToLatin1)
{
    struct Case {
        const char* utf8;
        const char* latin1;
    };
    const Case cases[] = {
        {"plain.txt", "plain.txt"},
        {"caf\xc3\xa9.txt", "caf\xe9.txt"},  // é (U+00E9) becomes one byte
        {"\xe2\x82\xac", "_"},               // € is outside Latin-1
        {"\xf0\x9f\x98\x80x", "_x"},         // a four-byte character
        {"caf\xe9.txt", "caf\xe9.txt"},      // already 8-bit: unchanged
        {"\xc3", "\xc3"},                    // cut sequence: taken as it stands
        {"\xe0\x80\x80", "\xe0\x80\x80"},    // overlong form is not UTF-8
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ToLatin1(c.utf8), c.latin1) << c.utf8;
    }
}

TEST(Text, PutDigitsZeroFillsAndKeepsRightmostDigits)
{
    std::array<char, 4> field {};
    PutDigits(field, 7);
    EXPECT_EQ(std::string(field.data(), 4), "0007");
    PutDigits(field, 12345);
    EXPECT_EQ(std::string(field.data(), 4), "2345");
    PutDigits(field, 0);
    EXPECT_EQ(std::string(field.data(), 4), "0000");
}

}  // namespace
}  // namespace reelwright
