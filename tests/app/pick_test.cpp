#include "app/pick.hpp"

#include <gtest/gtest.h>

#include "support/app_fixture.hpp"

namespace reelwright {
namespace {

using namespace test;

class PickTest : public SessionTest {};

TEST_F(PickTest, DoubleClickWithoutAPickChangesNothing)
{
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
    GetObjectClick(session, " " + file + " ");
    FileListDblClick(session, 0);
    EXPECT_EQ(window.Row(Grid::FileList, 0), file);
}

TEST_F(PickTest, TheLastClickCounts)
{
    const std::string first = dir.Write("first.txt", "");
    const std::string second = dir.Write("second.txt", "");
    GetObjectClick(session, first);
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
    EXPECT_FALSE(engine.OutputOpen());
    EXPECT_FALSE(session.SelectionPending);
}

}  // namespace
}  // namespace reelwright
