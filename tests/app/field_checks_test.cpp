/*
 * Runs the handlers that act when a form field or grid is left, and checks how they bring typed
 * text into form. For the two length fields a table gives the lengths in force, the typed text and
 * the state expected afterwards, and one shared check puts them through window, handler, engine
 * options and log in that order. The remaining tests write fields or grid rows, call the handler
 * and read the same places back. The log is compared whole, so a line too many fails a test as
 * surely as a missing one.
 */
#include "app/field_checks.hpp"

#include <gtest/gtest.h>

#include "support/app_fixture.hpp"

namespace reelwright {
namespace {

using namespace test;

// Both lengths in force, the text typed into one field, and what the
// session, both fields and the log hold after that field is left.
struct NumberCase {
    std::uint32_t lrecl;
    std::uint32_t blkSize;
    // Goes into one of the two fields just before it is left; the other field keeps the text of
    // its length in force.
    const char* typed;
    std::uint32_t lreclAfter;
    std::uint32_t blkSizeAfter;
    const char* lreclText;
    const char* blkSizeText;
    // An empty list demands that the handler logs nothing at all.
    std::vector<std::string> log;
};

class FieldTest : public SessionTest {
protected:
    // The handler comes in as a plain function pointer, so the same steps serve both length
    // fields; typedInto has to name the field that this handler reads.
    void Check(const NumberCase& c, Field typedInto, void (*leave)(AppSession&))
    {
        // Engine options and field texts start out in agreement, so a difference found afterwards
        // comes from the typed text alone.
        SetLengths(c.lrecl, c.blkSize);
        window.SetText(Field::LReclWnd, std::to_string(c.lrecl));
        window.SetText(Field::BlkSizeWnd, std::to_string(c.blkSize));
        // Has to follow the two lines above, because it replaces one of the texts they set.
        window.SetText(typedInto, c.typed);
        // Emptied right before the handler runs, so that the comparison at the end sees the
        // handler's lines and none from the setup.
        window.ClearLog();
        leave(session);
        SCOPED_TRACE(std::string("typed '") + c.typed + "'");
        EXPECT_EQ(engine.Options().RecordLength, c.lreclAfter);
        EXPECT_EQ(engine.Options().BlockSize, c.blkSizeAfter);
        // The text is checked as well as the option: a refused "0" must turn back into "512" in
        // the field, and " 80" must lose its blank.
        EXPECT_EQ(window.Text(Field::LReclWnd), c.lreclText);
        EXPECT_EQ(window.Text(Field::BlkSizeWnd), c.blkSizeText);
        EXPECT_EQ(Log(), c.log);
    }
};

TEST_F(FieldTest, LReclWndExit)
{
    const std::string nonNumeric = " Invalid LRecl - (non-numeric) reset to previous value";
    const std::string outOfRange = " Invalid LRecl - (too large or too small) reset to previous value";
    const std::string reset = " Lrecl > Blksize, Blksize reset";
    const std::string multiple = " Blksize is not a multiple of LRecl - this is not recommended";
    // The upper limit lies between 65534 and 65535, whatever the block size. 65536 is 65534 plus
    // 2, hence the warning about multiples. A leading blank is accepted and a trailing one is not;
    // "$50" and "0x50" are both hexadecimal 80, and 640 is 8 times 80, so they log nothing. "-80"
    // does parse as a number and is therefore out of range, not non-numeric.
    const NumberCase cases[] = {
        {512, 512, "0", 512, 512, "512", "512", {outOfRange}},
        {512, 65536, "65535", 512, 65536, "512", "65536", {outOfRange}},
        {512, 65536, "65534", 65534, 65536, "65534", "65536", {multiple}},
        {512, 512, " 80", 80, 512, "80", "512", {multiple}},
        {512, 512, "80 ", 512, 512, "512", "512", {nonNumeric}},
        {512, 640, "$50", 80, 640, "80", "640", {}},
        {512, 640, "0x50", 80, 640, "80", "640", {}},
        {512, 640, "+80", 80, 640, "80", "640", {}},
        {512, 640, "-80", 512, 640, "512", "640", {outOfRange}},
        {512, 640, "", 512, 640, "512", "640", {nonNumeric}},
        // BlkSize follows a larger LRecl, with the field's text copied.
        {512, 512, "1024", 1024, 1024, "1024", "1024", {reset}},
        {512, 512, "0x400", 1024, 1024, "1024", "1024", {reset}},
    };
    for (const NumberCase& c : cases) {
        Check(c, Field::LReclWnd, LReclWndExit);
    }
}

TEST_F(FieldTest, BlkSizeWndExit)
{
    const std::string nonNumeric = " Invalid BlkSize - (non-numeric) reset to previous value";
    const std::string tooSmall = " Invalid BlkSize - (too small) reset to previous value";
    const std::string tooLarge = " Warning BlkSize > Ansi Standard of 2048 bytes - may not be supported on all systems";
    const std::string reset = " Lrecl > Blksize, Blksize reset";
    const std::string multiple = " Blksize is not a multiple of LRecl - this is not recommended";
    // 17 is refused and 18 accepted, but an accepted block shorter than LRecl is raised to it: 18
    // becomes 512 or 80. At the other end 65536 passes and 65537 brings the previous value back.
    // 2048 is 25 times 80 plus 48 and earns the warning, while 2000 is exactly 25 times 80. "
    // 0800" is read as decimal 800 in spite of its leading zero.
    const NumberCase cases[] = {
        {512, 512, "17", 512, 512, "512", "512", {tooSmall}},
        {512, 512, "-5", 512, 512, "512", "512", {tooSmall}},
        {512, 512, "18", 512, 512, "512", "512", {reset}},  // accepted, then raised to LRecl
        {80, 512, "18", 80, 80, "80", "80", {reset}},
        {512, 1024, "65537", 512, 1024, "512", "1024", {tooLarge}},
        {512, 1024, "100000", 512, 1024, "512", "1024", {tooLarge}},
        {512, 1024, "65536", 512, 65536, "512", "65536", {}},  // the largest block
        {80, 800, "2048", 80, 2048, "80", "2048", {multiple}},
        {80, 800, "2000", 80, 2000, "80", "2000", {}},
        {80, 800, "abc", 80, 800, "80", "800", {nonNumeric}},
        {80, 800, "  0800", 80, 800, "80", "800", {}},
    };
    for (const NumberCase& c : cases) {
        Check(c, Field::BlkSizeWnd, BlkSizeWndExit);
    }
}

TEST_F(FieldTest, LeavingAnUnchangedFieldChecksAgain)
{
    // The engine and both fields hold the same pair, so neither handler finds a changed value, yet
    // each one logs the warning again: two equal lines.
    SetLengths(80, 2048);
    window.SetText(Field::LReclWnd, "80");
    window.SetText(Field::BlkSizeWnd, "2048");
    LReclWndExit(session);
    BlkSizeWndExit(session);
    EXPECT_EQ(Log(), (std::vector<std::string>(2, " Blksize is not a multiple of LRecl - this is not recommended")));
}

TEST_F(FieldTest, VolumeSerialAndOwnerAreBroughtIntoForm)
{
    struct Case {
        Field field;
        const char* typed;
        const char* stored;
    };
    // A serial is trimmed, put in capitals and then padded or cut to six characters. An owner gets
    // six blanks appended and is cut at ten: "me" gives 2 + 6 = 8 characters, "abcd" exactly 10,
    // and "Somebody Else" keeps its first 10.
    const Case cases[] = {
        {Field::TapeVolSer, " abc", "ABC   "},
        {Field::TapeVolSer, "volser123", "VOLSER"},
        {Field::TapeVolSer, "", "      "},
        {Field::TapeVolSer, "\tx1\r\n", "X1    "},
        {Field::OwnerName, "me", "ME      "},  // its length plus six blanks
        {Field::OwnerName, "Somebody Else", "SOMEBODY E"},
        {Field::OwnerName, "abcd", "ABCD      "},
        {Field::OwnerName, "", "      "},
    };
    for (const Case& c : cases) {
        window.SetText(c.field, c.typed);
        if (c.field == Field::TapeVolSer) {
            TapeVolSerExit(session);
        } else {
            OwnerNameExit(session);
        }
        EXPECT_EQ(window.Text(c.field), c.stored) << c.typed;
    }
    // Both fields are reshaped silently, even when characters are cut off.
    EXPECT_TRUE(Log().empty());
}

TEST_F(FieldTest, ExtensionRowsAreBroughtIntoForm)
{
    // What stands before the first dot is dropped and the rest is put in capitals, so "a.b.c"
    // gives ".B.C". A row with nothing after its dot becomes empty.
    const std::pair<const char*, const char*> rows[] = {
        {"txt", ".TXT"}, {".txt", ".TXT"}, {"file.txt", ".TXT"}, {"a.b.c", ".B.C"}, {"..txt", ".TXT"},
        {"*", ".*"},     {"*.*", ".*"},    {" dat ", ".DAT"},    {".", ""},         {"txt.", ""},
    };
    for (int i = 0; i < 10; ++i) {
        window.SetRow(Grid::ExtLst, i, rows[i].first);
    }
    // One call handles all ten rows. Since some of them keep an extension, the list does not count
    // as empty and the last two rows stay blank.
    ExtLstExit(session);
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(window.Row(Grid::ExtLst, i), rows[i].second) << rows[i].first;
    }
    EXPECT_TRUE(Log().empty());
}

TEST_F(FieldTest, EmptyExtensionListBecomesEveryFile)
{
    // A lone dot and a row of blanks both come down to nothing, so the list is empty once they are
    // brought into form and row 0 receives ".*".
    window.SetRow(Grid::ExtLst, 4, ".");
    window.SetRow(Grid::ExtLst, 7, "   ");
    ExtLstExit(session);
    EXPECT_EQ(window.Row(Grid::ExtLst, 0), ".*");
    for (int i = 1; i < 10; ++i) {
        EXPECT_EQ(window.Row(Grid::ExtLst, i), "");
    }

    ClrExtLstClick(session);
    EXPECT_EQ(window.Row(Grid::ExtLst, 0), "");  // ".*" comes back only when the list is left
    // One extension in any row is enough: row 0 stays empty because the list as a whole is not.
    window.SetRow(Grid::ExtLst, 5, "txt");
    ExtLstExit(session);
    EXPECT_EQ(window.Row(Grid::ExtLst, 0), "");
    EXPECT_EQ(window.Row(Grid::ExtLst, 5), ".TXT");
}

TEST_F(FieldTest, ClearFileListEmptiesEveryRow)
{
    for (int i = 0; i < 10; ++i) {
        window.SetRow(Grid::FileList, i, "/some/path");
    }
    ClearFileListClick(session);
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(window.Row(Grid::FileList, i), "");
    }
}

}  // namespace
}  // namespace reelwright
