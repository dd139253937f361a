// The long path form the Windows layer hands to the system.

#include <gtest/gtest.h>

#include "platform/windows/native.hpp"

namespace reelwright {
namespace {

std::string LongForm(const std::string& path)
{
    std::wstring full;
    EXPECT_EQ(windows::LongPath(path, full), 0) << path;
    return windows::Narrow(full);
}

TEST(WindowsPaths, LongFormOfEveryKindOfPath)
{
    EXPECT_EQ(LongForm("C:\\dir\\file.txt"), "\\\\?\\C:\\dir\\file.txt");
    EXPECT_EQ(LongForm("C:/dir/./sub/../file.txt"), "\\\\?\\C:\\dir\\file.txt");  // slashes, "." and ".."
    EXPECT_EQ(LongForm("\\\\server\\share\\dir\\f"), "\\\\?\\UNC\\server\\share\\dir\\f");
    EXPECT_EQ(LongForm("\\\\?\\D:\\kept/as given"), "\\\\?\\D:\\kept/as given");  // already long: untouched
    EXPECT_EQ(LongForm("\\\\.\\TAPE0"), "\\\\.\\TAPE0");                          // a device
    EXPECT_EQ(LongForm("NUL"), "\\\\.\\NUL");
    // A relative path is taken from the current directory.
    const std::string here = LongForm(".");
    EXPECT_EQ(LongForm("sub\\f.txt"), here + "\\sub\\f.txt");
    // Names outside the ANSI code page come through whole.
    EXPECT_EQ(LongForm("C:\\\xc3\x9c\xe2\x82\xac"), "\\\\?\\C:\\\xc3\x9c\xe2\x82\xac");
}

TEST(WindowsPaths, BytesThatAreNotUtf8AreRefused)
{
    std::wstring full;
    EXPECT_EQ(windows::LongPath("C:\\\xff.txt", full), ERROR_NO_UNICODE_TRANSLATION);
    EXPECT_NE(windows::LongPath("", full), 0);
}

}  // namespace
}  // namespace reelwright
