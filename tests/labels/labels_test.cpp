/*
 * Checks the labels a tape session builds from its window fields, counters and clock, and what
 * initializing a tape does to the image, the log and the counters. Initializing writes the VOL1
 * label and leaves the output open; the HDR1 built later takes its file set from that volume
 * serial, and EOF1 is derived from the HDR1 built before it. The order of calls therefore matters:
 * a test that needs a file set initializes first, and one that checks EOF1 builds HDR1 first. Each
 * builder leaves its result in the session, where the tests read it.
 */
#include "labels/labels.hpp"

#include <gtest/gtest.h>

#include "support/session_fixture.hpp"

namespace reelwright {
namespace {

using namespace test;
using namespace std::chrono;

std::string Text(const Label& label)
{
    return std::string(label.data(), label.size());
}

// The first character stays 0 whatever the century, so 1999 gives "099001", and 2000 and 2100
// share the year digits 00. Only the day tells those two cases apart: March 1 is day 61 in 2000
// and day 60 in 2100.
TEST(LabelDate, ZeroYearModulo100AndDayOfYear)
{
    struct Case {
        year_month_day date;
        const char* text;
    };
    const Case cases[] = {
        {year(2024) / January / 5, "024005"},   {year(2024) / December / 15, "024350"},
        {year(2023) / December / 31, "023365"}, {year(2024) / December / 31, "024366"},  // leap year
        {year(2000) / March / 1, "000061"},     {year(1999) / January / 1, "099001"},
        {year(2100) / March / 1, "000060"},  // 2100 is no leap year
    };
    for (const Case& c : cases) {
        const auto text = LabelDate(c.date);
        EXPECT_EQ(std::string(text.data(), 6), c.text);
    }
}

class LabelsTest : public SessionTest {
protected:
    // Fills in the window and initializes the tape as a click would, then returns the path of the
    // image. The output stays open afterwards, so a second call in the same test appends to that
    // image unless the test closes it.
    std::string Initialize(const std::string& volser, const std::string& owner)
    {
        const std::string path = dir / "out.tap";
        SetDestination(path);
        window.SetText(Field::TapeVolSer, volser);
        window.SetText(Field::OwnerName, owner);
        InitializeTapeClick(session);
        return path;
    }
};

TEST_F(LabelsTest, Vol1FieldsAtTheirColumns)
{
    struct Case {
        const char* volser;
        const char* owner;
        std::string label;
    };
    // The volume serial loses its surrounding blanks and tabs and is cut to 6 characters. The
    // owner keeps its leading blanks and is cut to 14.
    const Case cases[] = {
        {"AB", "SELF", LabelAt({{1, "VOL1AB"}, {38, "SELF"}, {76, "1"}})},
        {"  XY12 \t", "  ME", LabelAt({{1, "VOL1XY12"}, {38, "  ME"}, {76, "1"}})},
        {"VOLSER99", "AN OWNER LONGER THAN 14", LabelAt({{1, "VOL1VOLSER"}, {38, "AN OWNER LONGE"}, {76, "1"}})},
        {"", "", LabelAt({{1, "VOL1"}, {76, "1"}})},
        {"abc", "lower", LabelAt({{1, "VOL1abc"}, {38, "lower"}, {76, "1"}})},  // not upper-cased here
    };
    for (const Case& c : cases) {
        const std::string path = Initialize(c.volser, c.owner);
        session.OutputOpen = false;  // each case starts a new image
        (void)session.TapeFile.Close();
        EXPECT_TRUE(SameBytes(Record(c.label), ReadAll(path))) << c.volser;
        EXPECT_EQ(Text(session.Vol1Label), c.label);
    }
}

TEST_F(LabelsTest, InitializeResetsCountersAndLogsOneLine)
{
    // The old log line, the file number 7 and the 99 blocks are there to be cleared; without them
    // the checks below could pass on a fresh session.
    window.AppendLog("old line");
    session.FileNumber = 7;
    session.BlocksWritten = 99;
    window.ShowCounter(Counter::FileNoWnd, 7);
    const std::string path = Initialize("V1", "O");
    // 80 bytes of label and two length words of 4 bytes make 88.
    EXPECT_EQ(ReadAll(path).size(), 88u);  // on disk at once, not held back for the next file
    EXPECT_EQ(Log(), (std::vector<std::string> {"Tape initialized"}));
    EXPECT_EQ(session.FileNumber, 0u);
    // The count restarts at 0 and the VOL1 just written is the first block.
    EXPECT_EQ(session.BlocksWritten, 1u);
    EXPECT_EQ(window.CounterValue(Counter::BlkNoWnd), 1u);
    // The file counter is shown empty, not as 0.
    EXPECT_FALSE(window.CounterValue(Counter::FileNoWnd).has_value());
    EXPECT_TRUE(session.OutputOpen);
}

TEST_F(LabelsTest, SecondInitializeOnAnOpenOutputAppendsAVol1)
{
    const std::string path = Initialize("ONE", "");
    // The output is still open, so this label goes behind the first one. The log is cleared again,
    // which is why only one line is left.
    Initialize("TWO", "");
    EXPECT_TRUE(SameBytes(Record(LabelAt({{1, "VOL1ONE"}, {76, "1"}})) + Record(LabelAt({{1, "VOL1TWO"}, {76, "1"}})),
                          Image(path)));
    EXPECT_EQ(Log(), (std::vector<std::string> {"Tape initialized"}));
}

TEST_F(LabelsTest, FailedCreationIsLoggedAfterTheLogIsCleared)
{
    window.AppendLog("old line");
    // The directory does not exist, so the image cannot be created. The log is cleared before the
    // opening is tried, otherwise the opening error would be lost with the old line.
    SetDestination(dir / "missing/out.tap");
    InitializeTapeClick(session);
    EXPECT_EQ(Log(), (std::vector<std::string> {" IO error 2 Opening outfile", " IO error 103 Writing Block Prelude",
                                                " IO error 103 Writing Bloc Data", " IO error 103 Writing PostScript",
                                                "Tape initialized"}));
}

TEST_F(LabelsTest, Hdr1Columns)
{
    Initialize("VOL001", "");
    session.FileNumber = 12;
    // Only the last part of the path goes into the label, in upper case and with the blank turned
    // into an underscore.
    BuildHdr1(session, "/data/My File.txt");
    EXPECT_EQ(Text(session.Hdr1Label), LabelAt({{1, "HDR1"},
                                                {5, "MY_FILE.TXT      "},
                                                {22, "VOL001"},
                                                {28, "0001"},
                                                {32, "0012"},
                                                {36, "0001"},
                                                {40, "00"},
                                                {42, "024005"},
                                                {48, "024035"},
                                                {55, "000000"}}));
}

TEST_F(LabelsTest, Hdr1DatesFollowTheClock)
{
    struct Case {
        year_month_day today;
        const char* created;
        const char* expires;
    };
    // The expiry is 30 days after creation and may cross into the next year: December 15, 2024 is
    // day 350 of 366, so 380 - 366 = 14 gives "025014".
    const Case cases[] = {{year(2024) / December / 15, "024350", "025014"},
                          {year(2023) / December / 31, "023365", "024030"},
                          {year(2024) / January / 5, "024005", "024035"}};
    for (const Case& c : cases) {
        // Each case needs a session of its own, since the clock is handed over when the session is
        // constructed.
        FixedClock today(c.today);
        TapeSession other(window, today);
        other.Style = PathStyle::Posix;
        BuildHdr1(other, "/x/a.txt");
        const std::string hdr1 = Text(other.Hdr1Label);
        EXPECT_EQ(hdr1.substr(41, 6), c.created);
        EXPECT_EQ(hdr1.substr(47, 6), c.expires);
    }
}

// The file set comes from the volume label, and no tape has been initialized here.
TEST_F(LabelsTest, Hdr1BeforeAnyInitializationHasABlankFileSet)
{
    session.FileNumber = 1;
    BuildHdr1(session, "/x/a.txt");
    EXPECT_EQ(Text(session.Hdr1Label).substr(21, 6), "      ");
}

TEST_F(LabelsTest, FileSequenceNumberKeepsItsRightmostDigits)
{
    session.FileNumber = 65536;
    BuildHdr1(session, "/x/a.txt");
    EXPECT_EQ(Text(session.Hdr1Label).substr(31, 4), "5536");
}

TEST_F(LabelsTest, Hdr2AndEof2)
{
    // After the identifier come the format F, then 32768 and 00512 in five digits each. EOF2
    // differs from HDR2 in its identifier alone.
    session.BlkSize = 32768;
    session.LRecl = 512;
    BuildHdr2(session);
    const std::string hdr2 = LabelAt({{1, "HDR2F3276800512"}, {28, "M"}});
    EXPECT_EQ(Text(session.Hdr2Label), hdr2);
    BuildEof2(session);
    EXPECT_EQ(Text(session.Eof2Label), LabelAt({{1, "EOF2F3276800512"}, {28, "M"}}));

    session.BlkSize = 65536;  // five digits: the rightmost are kept
    session.LRecl = 80;
    BuildHdr2(session);
    EXPECT_EQ(Text(session.Hdr2Label), LabelAt({{1, "HDR2F6553600080"}, {28, "M"}}));
}

TEST_F(LabelsTest, Eof1IsHdr1WithItsNameAndBlockCount)
{
    Initialize("T1", "");
    session.FileNumber = 3;
    BuildHdr1(session, "/x/readme");
    // Set after HDR1 is built, as the count is known only once the file's blocks are written;
    // BuildEof1 must take it from the session, not from the zeros in HDR1.
    session.FileBlockCount = 7;
    BuildEof1(session);
    // The expected label is HDR1 itself with two fields replaced, so a difference in any other
    // column fails the test.
    std::string expected = Text(session.Hdr1Label);
    expected.replace(0, 4, "EOF1");
    expected.replace(54, 6, "000007");
    EXPECT_EQ(Text(session.Eof1Label), expected);

    session.FileBlockCount = 1234567;  // six digits kept
    BuildEof1(session);
    EXPECT_EQ(Text(session.Eof1Label).substr(54, 6), "234567");
}

}  // namespace
}  // namespace reelwright
