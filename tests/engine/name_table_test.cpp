// The table of names given on a tape.

#include <gtest/gtest.h>

#include <string>

#include "engine/name_table.hpp"

namespace reelwright {
namespace {

TEST(NameTable, AddsNamesAndTellsWhoHasATakenOne)
{
    NameTable table;
    EXPECT_FALSE(table.Find("A.TXT"));
    EXPECT_FALSE(table.Add("A.TXT", 1));
    EXPECT_FALSE(table.Add("B.TXT", 2));
    EXPECT_FALSE(table.Add("", 3));  // an empty name is a name like any other
    EXPECT_FALSE(table.Add(std::string("A\0B", 3), 4));
    EXPECT_FALSE(table.Add("A", 5));       // a prefix of a name taken is not taken
    EXPECT_EQ(table.Add("A.TXT", 9), 1u);  // taken: the first file keeps it
    EXPECT_EQ(table.Find("A.TXT"), 1u);
    EXPECT_EQ(table.Find("B.TXT"), 2u);
    EXPECT_EQ(table.Find(""), 3u);
    EXPECT_EQ(table.Find(std::string("A\0B", 3)), 4u);
    EXPECT_EQ(table.Find("A"), 5u);
    EXPECT_FALSE(table.Find(std::string("A\0", 2)));
    EXPECT_FALSE(table.Find("a.txt"));
    EXPECT_EQ(table.Size(), 5u);
}

TEST(NameTable, KeepsEveryNameAndNumberAcrossGrowth)
{
    // Enough names for the table to grow several times; numbers past 32 bits kept whole.
    constexpr std::uint64_t kNames = 20000;
    constexpr std::uint64_t kBig = std::uint64_t {1} << 40;
    NameTable table;
    for (std::uint64_t i = 0; i < kNames; ++i) {
        ASSERT_FALSE(table.Add("FILE" + std::to_string(i) + ".DAT", kBig + i));
    }
    for (std::uint64_t i = 0; i < kNames; ++i) {
        ASSERT_EQ(table.Find("FILE" + std::to_string(i) + ".DAT"), kBig + i) << i;
        ASSERT_EQ(table.Add("FILE" + std::to_string(i) + ".DAT", 1), kBig + i) << i;
    }
    EXPECT_FALSE(table.Find("FILE20000.DAT"));
    EXPECT_EQ(table.Size(), kNames);

    table.Clear();
    EXPECT_EQ(table.Size(), 0u);
    EXPECT_FALSE(table.Find("FILE0.DAT"));
    EXPECT_FALSE(table.Add("FILE0.DAT", 7));
    EXPECT_EQ(table.Find("FILE0.DAT"), 7u);
}

TEST(NameTable, LongNamesAndShortOnesSideBySide)
{
    // Names of tens of thousands of bytes fill the table's blocks of text
    // unevenly; each still reads back whole, as do the short ones among them.
    NameTable table;
    const auto longName = [](int i) { return std::string(40000 + i, static_cast<char>('A' + i)); };
    for (int i = 0; i < 10; ++i) {
        ASSERT_FALSE(table.Add(longName(i), static_cast<std::uint64_t>(i)));
        ASSERT_FALSE(table.Add("S" + std::to_string(i), static_cast<std::uint64_t>(100 + i)));
    }
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(table.Find(longName(i)), static_cast<std::uint64_t>(i)) << i;
        EXPECT_EQ(table.Find("S" + std::to_string(i)), static_cast<std::uint64_t>(100 + i)) << i;
        EXPECT_FALSE(table.Find(longName(i).substr(1))) << i;
    }
    EXPECT_EQ(table.Size(), 20u);
}

}  // namespace
}  // namespace reelwright
