/*
 * Exercises IniFile on real files, with each test working in a temporary directory of its own. A
 * test builds an IniFile on a path, reads values with a caller's default or puts new ones in with
 * WriteString, and calls Save to bring them to disk. Saved results are compared as whole file
 * text, so key order, untouched lines and blanks inside values all count.
 */
#include "platform/ini_file.hpp"

#include "platform/files.hpp"

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <gtest/gtest.h>

#include "support/tape_bytes.hpp"
#include "support/temp_dir.hpp"

namespace reelwright {
namespace {

using test::ReadAll;
using test::TempDir;

std::string Text(const std::string& path)
{
    return test::AsText(ReadAll(path));
}

TEST(IniFile, MissingFileGivesDefaultsWithoutSurroundingBlanks)
{
    TempDir dir;
    const IniFile ini(dir / "none.ini");
    // The default is trimmed like a stored value, so " " comes back as "" while "512" is
    // unchanged.
    EXPECT_EQ(ini.ReadString("TapeInfo", "VolSer", " "), "");
    EXPECT_EQ(ini.ReadString("TapeInfo", "LRecl", "512"), "512");
}

TEST(IniFile, ReadsTrimmedValuesIgnoringNameCase)
{
    TempDir dir;
    const std::string path = dir.Write("s.ini",
                                       "; comment\r\n[TapeInfo]\r\nVolSer=  ABC   \r\n lrecl = 80\r\n"
                                       "Empty=\r\n[Other]\r\nVolSer=XYZ\r\n");
    const IniFile ini(path);
    EXPECT_EQ(ini.ReadString("TapeInfo", "VolSer", " "), "ABC");
    // Section and key both differ in case from the file, and the blanks around "=" in " lrecl =
    // 80" belong to neither key nor value.
    EXPECT_EQ(ini.ReadString("tapeinfo", "LRECL", "512"), "80");
    EXPECT_EQ(ini.ReadString("TapeInfo", "Empty", "512"), "");  // present but empty
    EXPECT_EQ(ini.ReadString("Other", "VolSer", ""), "XYZ");
    EXPECT_EQ(ini.ReadString("TapeInfo", "Owner", " "), "");
    EXPECT_EQ(ini.ReadString("Missing", "VolSer", "d"), "d");
}

TEST(IniFile, FirstSaveWritesSectionsAndKeysInTheOrderWritten)
{
    TempDir dir;
    IniFile ini(dir / "new.ini");
    ini.WriteString("FormSetup", "Top", "144");
    ini.WriteString("FormSetup", "Left", "91");
    ini.WriteString("FileList", "File0", "/src/*.*");
    // The trailing blanks reach the file as given; trimming happens on reading.
    ini.WriteString("TapeInfo", "VolSer", "ABC   ");
    ASSERT_EQ(ini.Save(), 0);
    EXPECT_EQ(Text(dir / "new.ini"),
              "[FormSetup]\nTop=144\nLeft=91\n[FileList]\nFile0=/src/*.*\n[TapeInfo]\nVolSer=ABC   \n");
}

TEST(IniFile, SaveReplacesInPlaceAndKeepsEverythingElse)
{
    TempDir dir;
    const std::string path = dir.Write("s.ini", "; mine\n[TapeInfo]\nOwner=OLD\nExtra=keep\n\n[Mine]\nx=1\n");
    IniFile ini(path);
    ini.WriteString("TapeInfo", "Owner", "NEW");
    // A new key goes after the last key of its section, here Extra, and before the blank line that
    // precedes [Mine].
    ini.WriteString("TapeInfo", "LRecl", "80");
    // CR and LF each turn into one blank, which gives the two blanks in "line  break"; a real line
    // break would split the value over two lines.
    ini.WriteString("Mine", "y", "line\r\nbreak");
    ASSERT_EQ(ini.Save(), 0);
    EXPECT_EQ(Text(path), "; mine\n[TapeInfo]\nOwner=NEW\nExtra=keep\nLRecl=80\n\n[Mine]\nx=1\ny=line  break\n");
    // A second IniFile loads the path again, so the value has to come from disk.
    EXPECT_EQ(IniFile(path).ReadString("TapeInfo", "LRecl", ""), "80");
}

TEST(IniFile, FailedSaveLeavesTheOldFileAndReportsTheError)
{
    TempDir dir;
    IniFile ini(dir / "missing-dir/s.ini");
    ini.WriteString("A", "b", "c");
    EXPECT_TRUE(IsMissingError(ini.Save().Code()));
#ifndef _WIN32  // a directory without write permission: POSIX permission bits
    // Root passes over permission bits, so the Save below would not be refused.
    if (::geteuid() != 0) {
        const std::string locked = dir.MakeDir("locked");
        const std::string path = dir.Write("locked/s.ini", "[A]\nb=old\n");
        // Mode 0555 lets the directory be read and entered, but no entry can be created, renamed
        // or removed in it.
        ASSERT_EQ(::chmod(locked.c_str(), 0555), 0);
        IniFile other(path);
        other.WriteString("A", "b", "new");
        EXPECT_EQ(other.Save(), EACCES);
        EXPECT_EQ(Text(path), "[A]\nb=old\n");
    }
#endif
}

}  // namespace
}  // namespace reelwright
