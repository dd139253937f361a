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

TEST(Text, LabelAscii)
{
    struct Case {
        const char* text;
        const char* label;
    };
    const Case cases[] = {
        {"plain.txt", "PLAIN.TXT"},
        {"\xc3\xbc"
         "ber",
         "_BER"},                         // ü: one character, one '_', never half a sequence
        {"caf\xc3\xa9.txt", "CAF_.TXT"},  // é
        {"\xe2\x82\xac"
         "1",
         "_1"},                       // a three-byte character
        {"\xf0\x9f\x98\x80x", "_X"},  // a four-byte character
        {"caf\xe9.txt", "CAF_.TXT"},  // 8-bit text: one byte, one character
        {"a\tb\nc\x7f", "A_B_C_"},    // control characters
        {"\xc3", "_"},                // a cut sequence
        {"\xe0\x80\x80", "___"},      // an overlong form is three bytes of nothing valid
        {" ~!{}", " ~!{}"},           // printable ASCII stays
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LabelAscii(c.text), c.label) << c.text;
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
