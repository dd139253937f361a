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

TEST(Text, ShownTextEscapesWhatCouldPlayATerminalATrick)
{
    struct Case {
        std::string_view text;
        const char* shown;
    };
    const Case cases[] = {
        {"plain/name.txt", "plain/name.txt"},
        {"C:\\dir\\name.txt", "C:\\dir\\name.txt"},  // Windows paths read as they are
        {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\x9e", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\x9e"},  // UTF-8 kept
        {"a\x1b]0;pwned\x07"
         "b",
         "a\\x1B]0;pwned\\x07b"},  // a title change
        {"x\x1b"
         "c",
         "x\\x1Bc"},  // a terminal reset
        {"name\n File secret.key Written", "name\\x0A File secret.key Written"},
        {"tab\there\rcr", "tab\\x09here\\x0Dcr"},
        {"del\x7f", "del\\x7F"},
        {"\xc2\x9b"
         "31m",
         "\\xC2\\x9B31m"},                           // C1 CSI in UTF-8
        {"latin1 \xe9t\xe9", "latin1 \\xE9t\\xE9"},  // not UTF-8
        {"cut \xe2\x82", "cut \\xE2\\x82"},
        {std::string_view("nul\0x", 5), "nul\\x00x"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ShownText(c.text), c.shown) << c.shown;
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
