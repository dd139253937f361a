/*
 * Checks how a path picked in the folder tree or dropped from outside reaches the source rows and
 * the destination field. A click stores one pending pick in the session, and a double click on a
 * target takes it out again, so the order of click and double click matters. Drops carry their
 * paths with them and need no pick. Real files and folders are made on disk, because a folder is
 * placed in a source row as a pattern and a file as its plain path.
 */
#include "app/pick.hpp"

#include <gtest/gtest.h>

#include "support/app_fixture.hpp"

namespace reelwright {
namespace {

using namespace test;

class PickTest : public SessionTest {};

TEST_F(PickTest, DoubleClickWithoutAPickChangesNothing)
{
    // Both targets hold text beforehand, so a handler that wrote an empty pick would be noticed.
    window.SetRow(Grid::FileList, 3, "kept");
    window.SetText(Field::Destination, "dest");
    FileListDblClick(session, 3);
    DestinationDblClick(session);
    EXPECT_EQ(window.Row(Grid::FileList, 3), "kept");
    EXPECT_EQ(window.Text(Field::Destination), "dest");
}

TEST_F(PickTest, FolderBecomesThePatternOfItsEntriesOnce)
{
    const std::string folder = dir.MakeDir("src");
    GetObjectClick(session, folder);
    FileListDblClick(session, 3);
    EXPECT_EQ(window.Row(Grid::FileList, 3), folder + "/*.*");
    FileListDblClick(session, 4);  // the pick is used up
    EXPECT_EQ(window.Row(Grid::FileList, 4), "");
}

TEST_F(PickTest, FileIsPlacedAsItsPath)
{
    const std::string file = dir.Write("a.txt", "a");
    // The blanks around the path must be gone from the row.
    GetObjectClick(session, " " + file + " ");
    FileListDblClick(session, 0);
    EXPECT_EQ(window.Row(Grid::FileList, 0), file);
}

TEST_F(PickTest, TheLastClickCounts)
{
    const std::string first = dir.Write("first.txt", "");
    const std::string second = dir.Write("second.txt", "");
    GetObjectClick(session, first);
    // The session holds one pick, not a queue: the second click replaces the first.
    GetObjectClick(session, second);
    FileListDblClick(session, 1);
    EXPECT_EQ(window.Row(Grid::FileList, 1), second);
}

TEST_F(PickTest, DestinationTakesThePathWithoutPatternAndOpensNothing)
{
    const std::string folder = dir.MakeDir("out");
    GetObjectClick(session, folder);
    DestinationDblClick(session);
    EXPECT_EQ(window.Text(Field::Destination), folder);
    // A pick only fills in the field's text, whereas a drop on the destination also opens the
    // output.
    EXPECT_FALSE(engine.OutputOpen());
    EXPECT_FALSE(session.SelectionPending);
}

TEST_F(PickTest, DroppedFilesAndFoldersFillTheSourceRows)
{
    const std::string folder = dir.MakeDir("src");
    const std::string file = dir.Write("a.txt", "a");
    const std::string other = dir.Write("b.txt", "b");
    window.SetRow(Grid::FileList, 3, "kept");
    // Dropped on row 2: the first there, the rest on the empty rows after it.
    FileListDrop(session, 2, {folder, file, other});
    EXPECT_EQ(window.Row(Grid::FileList, 2), folder + "/*.*");
    // Row 3 is occupied, so it is passed over and the second item lands in row 4.
    EXPECT_EQ(window.Row(Grid::FileList, 3), "kept");
    EXPECT_EQ(window.Row(Grid::FileList, 4), file);
    EXPECT_EQ(window.Row(Grid::FileList, 5), other);
    // Dropped below the rows: the first empty ones from the top.
    FileListDrop(session, -1, {other});
    EXPECT_EQ(window.Row(Grid::FileList, 0), other);
    EXPECT_TRUE(Log().empty());
}

TEST_F(PickTest, DropsThatFindNoRowAreLogged)
{
    for (int row = 0; row < 10; ++row) {
        window.SetRow(Grid::FileList, row, "full");
    }
    FileListDrop(session, -1, {dir.Write("a.txt", "a"), dir.Write("b.txt", "b")});
    // Both items are counted in one line instead of one line each.
    EXPECT_EQ(Log(), (std::vector<std::string> {" 2 dropped item(s) found no free row in the source list"}));
}

TEST_F(PickTest, AFileDroppedOnTheDestinationBecomesTheOutputUntouched)
{
    const std::string existing = dir.Write("old.tap", "keep me");
    DestinationDrop(session, existing);
    EXPECT_EQ(window.Text(Field::Destination), existing);
    EXPECT_TRUE(engine.OutputOpen());
    EXPECT_EQ(engine.OutputName(), existing);
    // Closed before the file is read back; its unchanged text shows that opening an existing file
    // neither cuts nor writes it.
    engine.CloseOutput();
    EXPECT_EQ(AsText(ReadAll(existing)), "keep me");
}

}  // namespace
}  // namespace reelwright
