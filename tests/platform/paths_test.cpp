/*
 * Exercises the functions that split, build and compare path text. The path style is passed as an
 * argument, so Windows and POSIX rules are both checked whatever system the tests run on, and no
 * test creates a file. The splitting cases are a table run through one parameterized test; the
 * other functions are checked call by call.
 */
#include "platform/paths.hpp"

#include <ostream>

#include <gtest/gtest.h>

namespace reelwright {
namespace {

// One pattern with the two parts it must split into. Prefix and name joined give the pattern
// again, except for "D:A.TXT", whose prefix gains a backslash.
struct PrefixCase {
    PathStyle style;
    const char* pattern;
    const char* prefix;
    const char* name;
};

// GoogleTest finds this through the namespace of PrefixCase, so the two must stay together;
// without it a failing case would be shown as raw bytes.
void PrintTo(const PrefixCase& c, std::ostream* os)
{
    *os << (c.style == PathStyle::Windows ? "windows " : "posix ") << c.pattern;
}

class DirectoryPrefixTest : public ::testing::TestWithParam<PrefixCase> {};

TEST_P(DirectoryPrefixTest, SplitsPatternIntoPrefixAndName)
{
    const PrefixCase& c = GetParam();
    EXPECT_EQ(DirectoryPrefix(c.pattern, c.style), c.prefix);
    EXPECT_EQ(NamePart(c.pattern, c.style), c.name);
}

// The split comes after the last separator of the style. "C:/dir\\sub/x.txt" in the Windows style
// is cut at its last slash, while in the POSIX style "/x/a:b\\c.txt" keeps the colon and backslash
// as part of the name.
INSTANTIATE_TEST_SUITE_P(
    BothForms, DirectoryPrefixTest,
    ::testing::Values(PrefixCase {PathStyle::Windows, "D:\\SRC\\*.*", "D:\\SRC\\", "*.*"},
                      PrefixCase {PathStyle::Windows, "D:\\SRC\\A.TXT", "D:\\SRC\\", "A.TXT"},
                      PrefixCase {PathStyle::Windows, "D:\\*.*", "D:\\", "*.*"},
                      PrefixCase {PathStyle::Windows, "D:A.TXT", "D:\\", "A.TXT"},
                      // A bare name is in the current directory, not at the root of the drive.
                      PrefixCase {PathStyle::Windows, "A.TXT", "", "A.TXT"},
                      PrefixCase {PathStyle::Windows, "C:\\dir\\sub\\data.bin", "C:\\dir\\sub\\", "data.bin"},
                      // Windows takes a slash as a separator too; POSIX takes no backslash.
                      PrefixCase {PathStyle::Windows, "a/b.txt", "a/", "b.txt"},
                      PrefixCase {PathStyle::Windows, "C:/dir\\sub/x.txt", "C:/dir\\sub/", "x.txt"},
                      PrefixCase {PathStyle::Windows, "\\\\server\\share\\*.*", "\\\\server\\share\\", "*.*"},
                      PrefixCase {PathStyle::Posix, "/src/*.*", "/src/", "*.*"},
                      PrefixCase {PathStyle::Posix, "/src/a.txt", "/src/", "a.txt"},
                      PrefixCase {PathStyle::Posix, "/a.txt", "/", "a.txt"},
                      PrefixCase {PathStyle::Posix, "a.txt", "", "a.txt"},
                      PrefixCase {PathStyle::Posix, "rel/dir/*.TXT", "rel/dir/", "*.TXT"},
                      PrefixCase {PathStyle::Posix, "/x/a:b\\c.txt", "/x/", "a:b\\c.txt"}));

TEST(Paths, AllEntriesPatternInBothForms)
{
    EXPECT_EQ(AllEntriesPattern("/src", PathStyle::Posix), "/src/*.*");
    EXPECT_EQ(AllEntriesPattern("/src///", PathStyle::Posix), "/src/*.*");
    EXPECT_EQ(AllEntriesPattern("/", PathStyle::Posix), "/*.*");
    EXPECT_EQ(AllEntriesPattern("src", PathStyle::Posix), "src/*.*");
    EXPECT_EQ(AllEntriesPattern("D:\\SRC", PathStyle::Windows), "D:\\SRC\\*.*");
    EXPECT_EQ(AllEntriesPattern("D:\\SRC\\", PathStyle::Windows), "D:\\SRC\\*.*");
    EXPECT_EQ(AllEntriesPattern("D:\\", PathStyle::Windows), "D:\\*.*");
    // Both trailing slashes go and one backslash is added, while the slash inside the path stays
    // as written.
    EXPECT_EQ(AllEntriesPattern("src/sub//", PathStyle::Windows), "src/sub\\*.*");
    // After a drive the separator marks the root, so the slash given is kept.
    EXPECT_EQ(AllEntriesPattern("D:/", PathStyle::Windows), "D:/*.*");
}

TEST(Paths, SamePathNameFoldsCaseOnlyInTheWindowsForm)
{
    EXPECT_TRUE(SamePathName("D:\\Out\\tape.tap", "d:\\OUT\\TAPE.TAP", PathStyle::Windows));
    // The leading blank counts as part of the name: this comparison does not trim, unlike
    // OutputNameKey.
    EXPECT_FALSE(SamePathName("D:\\Out\\tape.tap", " D:\\Out\\tape.tap", PathStyle::Windows));
    EXPECT_TRUE(SamePathName("/out/tape.tap", "/out/tape.tap", PathStyle::Posix));
    EXPECT_FALSE(SamePathName("/out/tape.tap", "/out/TAPE.TAP", PathStyle::Posix));
}

// Spellings that differ in outer blanks and tabs give one key, and in the Windows form so do those
// that differ in case.
TEST(Paths, OutputNameKeyTrimsAndFoldsByForm)
{
    EXPECT_EQ(OutputNameKey("  d:\\out\\Tape.tap \t", PathStyle::Windows), "D:\\OUT\\TAPE.TAP");
    EXPECT_EQ(OutputNameKey("  /out/Tape.tap \t", PathStyle::Posix), "/out/Tape.tap");
}

}  // namespace
}  // namespace reelwright
