// The volume label and the labels the engine gives each file.

#include <gtest/gtest.h>

#include "app/run_control.hpp"
#include "engine/tape_engine.hpp"
#include "support/app_fixture.hpp"
#include "support/system_codes.hpp"
#include "support/expected_tape.hpp"

namespace reelwright {
namespace {

// The log line of an output whose folder does not exist.
const std::string kMissingFolderLine = " IO error " + std::to_string(test::kNoSuchDirectory) + " Opening outfile";

using namespace test;
using namespace std::chrono;

class VolumeTest : public SessionTest {
protected:
    // Leaves the output open, so a second call without CloseOutput between adds another VOL1 to
    // the same image.
    std::string Initialize(const std::string& volser, const std::string& owner)
    {
        const std::string path = dir / "out.tap";
        SetDestination(path);
        window.SetText(Field::TapeVolSer, volser);
        window.SetText(Field::OwnerName, owner);
        InitializeTapeClick(session);
        return path;
    }

    // The labels of the one file written from `name` (HDR1, HDR2, EOF1, EOF2).
    std::vector<std::string> FileLabels(const std::string& name, const std::string& content = "x")
    {
        const std::string image = dir / "labels.tap";
        SetDestination(image);
        CreateOutput();
        engine.WriteFile(dir.Write(name, content));
        std::vector<std::string> labels;
        // Labels are told from data by their length of 80 bytes alone, so the content must not
        // yield a block of that size; the default of one character does not.
        for (const SplitItem& item : SplitTape(Image(image))) {
            if (item.Data.size() == 80) {
                labels.push_back(AsText(item.Data));
            }
        }
        return labels;
    }
};

TEST_F(VolumeTest, Vol1FieldsAtTheirColumns)
{
    struct Case {
        const char* volser;
        const char* owner;
        std::string label;
    };
    // The serial is trimmed at both ends and cut to 6 characters, whereas the owner keeps its
    // leading blanks and is cut to 14. Column numbers count from 1.
    const Case cases[] = {
        {"AB", "SELF", LabelAt({{1, "VOL1AB"}, {38, "SELF"}, {80, "1"}})},
        {"  XY12 \t", "  ME", LabelAt({{1, "VOL1XY12"}, {38, "  ME"}, {80, "1"}})},
        {"VOLSER99", "AN OWNER LONGER THAN 14", LabelAt({{1, "VOL1VOLSER"}, {38, "AN OWNER LONGE"}, {80, "1"}})},
        {"", "", LabelAt({{1, "VOL1"}, {80, "1"}})},
        {"abc", "lower", LabelAt({{1, "VOL1ABC"}, {38, "LOWER"}, {80, "1"}})},  // label text is upper case
        // Printable ASCII only: a UTF-8 character is one '_', a tab another.
        {"v\xc3\xbc",
         "\xc3\xbc"
         "ber\tall",
         LabelAt({{1, "VOL1V_"}, {38, "_BER_ALL"}, {80, "1"}})},
    };
    for (const Case& c : cases) {
        const std::string path = Initialize(c.volser, c.owner);
        EXPECT_TRUE(SameBytes(Record(c.label), ReadAll(path))) << c.volser;
        // Without this the next case would append to the open image instead of starting one.
        engine.CloseOutput();
        std::filesystem::remove(path);  // each case starts a new image
    }
}

TEST_F(VolumeTest, InitializeResetsCountersAndLogsOneLine)
{
    window.AppendLog("old line");
    engine.SetFileNumber(7);
    window.ShowCounter(Counter::FileNoWnd, 7);
    const std::string path = Initialize("V1", "O");
    // The 80-byte label plus the 8 bytes that frame it as a block.
    EXPECT_EQ(ReadAll(path).size(), 88u);  // on disk at once, not held back for the next file
    EXPECT_EQ(Log(), (std::vector<std::string> {"Tape initialized"}));
    EXPECT_EQ(FileNumber(), 0u);
    EXPECT_EQ(engine.Counters().BlocksWritten, 1u);
    EXPECT_EQ(window.CounterValue(Counter::BlkNoWnd), 1u);
    // The file number display goes blank rather than to 0, although the engine's own number is 0.
    EXPECT_FALSE(window.CounterValue(Counter::FileNoWnd).has_value());
    EXPECT_TRUE(engine.OutputOpen());
}

TEST_F(VolumeTest, SecondInitializeOnAnOpenOutputAppendsAVol1)
{
    const std::string path = Initialize("ONE", "");
    Initialize("TWO", "");
    EXPECT_TRUE(SameBytes(Record(Vol1("ONE", "")) + Record(Vol1("TWO", "")), Image(path)));
    // The second run clears the log before writing its line, so one line is left, not two.
    EXPECT_EQ(Log(), (std::vector<std::string> {"Tape initialized"}));
}

TEST_F(VolumeTest, FailedCreationIsLoggedAfterTheLogIsCleared)
{
    window.AppendLog("old line");
    SetDestination(dir / "missing/out.tap");
    InitializeTapeClick(session);
    // A failed open does not stop the initialization: the three writes of the VOL1 block each log
    // their own error and the closing line still appears. The open error survives because the log
    // is cleared before the open, which also removes the old line.
    EXPECT_EQ(Log(), (std::vector<std::string> {kMissingFolderLine, " IO error 103 Writing Block Prelude",
                                                " IO error 103 Writing Bloc Data", " IO error 103 Writing PostScript",
                                                "Tape initialized"}));
}

TEST_F(VolumeTest, FileLabelColumns)
{
    Initialize("VOL001", "");
    // Must follow Initialize, which sets the file number back to 0. The number is raised before a
    // file is labelled, so 11 gives 12 in HDR1 and EOF1.
    engine.SetFileNumber(11);
    SetLengths(80, 160);
    const auto labels = FileLabels("My File.txt");
    ASSERT_EQ(labels.size(), 4u);
    EXPECT_EQ(labels[0], Hdr1("MY_FILE.TXT      ", 12, "VOL001"));
    // Hdr2 takes the two lengths in the reverse order of SetLengths.
    EXPECT_EQ(labels[1], Hdr2(160, 80));
    EXPECT_EQ(labels[2], Eof1("MY_FILE.TXT      ", 12, 1, "VOL001"));
    EXPECT_EQ(labels[3], Hdr2(160, 80, "EOF2"));
}

TEST_F(VolumeTest, DatesFollowTheClockOrTheDateGiven)
{
    struct Case {
        year_month_day today;
        std::optional<year_month_day> given;
        const char* created;
        const char* expires;
    };
    // A label date is a century character (blank for 19xx, 0 for 20xx, 1 for 21xx), two digits of
    // the year and three of the day in the year. Expiry is 30 days after creation: 15 December
    // 2024 is day 350 of a leap year, giving 024350, and 14 January 2025 gives 025014. A given
    // date replaces the clock for both fields. In the last row 30 days would reach 2200, so expiry
    // stops at day 365 of 2199.
    const Case cases[] = {
        {year(2024) / December / 15, std::nullopt, "024350", "025014"},
        {year(2023) / December / 31, std::nullopt, "023365", "024030"},
        {year(2024) / January / 5, year(1985) / June / 15, " 85166", " 85196"},
        {year(2024) / January / 5, year(1999) / December / 20, " 99354", "000019"},
        {year(2024) / January / 5, year(2100) / March / 1, "100060", "100090"},
        {year(2024) / January / 5, year(2199) / December / 20, "199354", "199365"},  // expiry kept in range
    };
    for (const Case& c : cases) {
        // The clock and controls are declared before the session that is built on them, so they
        // outlive it.
        FixedClock today(c.today);
        MemoryControls otherWindow;
        AppSession other(otherWindow, today);
        other.Engine.Options().LabelDate = c.given;
        const std::string image = dir / "dates.tap";
        ASSERT_EQ(other.Engine.OpenOutput(image), 0);
        other.Engine.WriteFile(dir.Write("a.txt", "a"));
        other.Engine.CloseOutput();
        const auto items = SplitTape(ReadAll(image));
        ASSERT_FALSE(items.empty());
        // No VOL1 was written to this image, so its first item is the file's HDR1.
        const std::string hdr1 = AsText(items[0].Data);
        // Offsets count from 0, so these are columns 42 to 47, with the expiry date in 48 to 53.
        EXPECT_EQ(hdr1.substr(41, 6), c.created);
        EXPECT_EQ(hdr1.substr(47, 6), c.expires);
    }
}

TEST_F(VolumeTest, FileBeforeAnyInitializationHasABlankFileSet)
{
    // The file set field repeats the volume serial, and no serial has been given in this session.
    const auto labels = FileLabels("a.txt");
    ASSERT_FALSE(labels.empty());
    EXPECT_EQ(labels[0].substr(21, 6), "      ");
}

TEST_F(VolumeTest, FileSequenceNumberKeepsItsRightmostDigits)
{
    engine.SetFileNumber(65535);
    const auto labels = FileLabels("a.txt");
    ASSERT_FALSE(labels.empty());
    // The number becomes 65536, and the four-digit field drops its leading 6. The engine's counter
    // keeps the full number and does not wrap at 16 bits.
    EXPECT_EQ(labels[0].substr(31, 4), "5536");
    EXPECT_EQ(FileNumber(), 65536u);
}

}  // namespace
}  // namespace reelwright
