// Small files read ahead on a thread of their own.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "engine/read_ahead.hpp"
#include "platform/listing.hpp"
#include "support/system_codes.hpp"
#include "support/temp_dir.hpp"

namespace reelwright {
namespace {

using test::TempDir;

class ReadAheadTest : public ::testing::Test {
protected:
    // The files of `dir/src` as the walk plans them, in name order.
    std::vector<ReadAhead::Planned> Plan()
    {
        listing = ListMatching(dir / "src/*");
        std::vector<ReadAhead::Planned> files;
        for (const DirEntry& entry : listing.Entries) {
            if ((entry.Attributes & kAttrDirectory) != 0) {
                continue;  // "." and ".."
            }
            files.push_back({dir / ("src/" + entry.Name), ListedFile {&listing.Handle, entry.Name, entry.Facts}});
        }
        return files;
    }

    static std::string Text(const ReadAheadFile& file) { return {reinterpret_cast<const char*>(file.Data), file.Size}; }

    TempDir dir;
    Listing listing;
    ReadAhead ahead;
};

TEST_F(ReadAheadTest, GivesEachFileInTurnWithWhatBefellIt)
{
    dir.Write("src/1.txt", "one");
    dir.Write("src/2.txt", "two");
    dir.Write("src/3.txt", "three");
    dir.Write("src/4.txt", "");
    dir.Write("src/5.txt", std::string(ReadAhead::kLargestFile, '5'));
    auto files = Plan();
    ASSERT_EQ(files.size(), 5u);
    // After the listing, before the reading: one file grows, one goes.
    std::ofstream(dir / "src/2.txt", std::ios::app) << " more";
    std::filesystem::remove(dir / "src/3.txt");
    ahead.Start(std::move(files));

    const ReadAheadFile* file = ahead.Take(dir / "src/1.txt");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->OpenError, 0);
    EXPECT_EQ(Text(*file), "one");
    EXPECT_FALSE(file->Changed);
    ahead.Done();

    file = ahead.Take(dir / "src/2.txt");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(Text(*file), "two more");  // read to its end, whatever was listed
    EXPECT_TRUE(file->Changed);
    ahead.Done();

    file = ahead.Take(dir / "src/3.txt");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->OpenError, test::kNoSuchFile);
    ahead.Done();

    file = ahead.Take(dir / "src/4.txt");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->OpenError, 0);
    EXPECT_EQ(file->Size, 0u);
    ahead.Done();

    file = ahead.Take(dir / "src/5.txt");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(Text(*file), std::string(ReadAhead::kLargestFile, '5'));
    ahead.Done();
    EXPECT_FALSE(ahead.Active());  // the batch is over
    EXPECT_EQ(ahead.Take(dir / "src/5.txt"), nullptr);
}

#ifndef _WIN32  // FIFOs
// A file that turned into a FIFO after the listing is refused, not waited
// for; one that holds more than it was listed with (a grown file, or the
// files of /proc, listed with 0 bytes) and more than a slot is left to the
// engine to read in full.
TEST_F(ReadAheadTest, WhatIsNoLongerASmallFileIsRefusedOrLeftToTheEngine)
{
    dir.Write("src/1.txt", "one");
    dir.Write("src/2.txt", "two");
    auto files = Plan();
    ASSERT_EQ(files.size(), 2u);
    std::filesystem::remove(dir / "src/1.txt");
    ASSERT_EQ(::mkfifo((dir / "src/1.txt").c_str(), 0644), 0);
    std::ofstream(dir / "src/2.txt", std::ios::app) << std::string(ReadAhead::kLargestFile, 'x');
    ahead.Start(std::move(files));

    const ReadAheadFile* file = ahead.Take(dir / "src/1.txt");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->OpenError, kNotAFile);
    ahead.Done();
    file = ahead.Take(dir / "src/2.txt");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->OpenError, 0);
    EXPECT_FALSE(file->Whole);
    ahead.Done();
}
#endif

TEST_F(ReadAheadTest, AWalkThatGoesAnotherWayEndsTheBatch)
{
    for (int i = 0; i < 100; ++i) {  // more files than slots
        dir.Write("src/f" + std::to_string(1000 + i), std::to_string(i));
    }
    ahead.Start(Plan());
    const ReadAheadFile* file = ahead.Take(dir / "src/f1000");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(Text(*file), "0");
    ahead.Done();
    // Not the next file of the batch: nothing given, and the batch ends.
    EXPECT_EQ(ahead.Take(dir / "src/f1002"), nullptr);
    EXPECT_FALSE(ahead.Active());
    EXPECT_EQ(ahead.Take(dir / "src/f1001"), nullptr);

    // A new batch starts afresh; one stopped part way leaves no file behind.
    ahead.Start(Plan());
    for (int i = 0; i < 100; ++i) {
        file = ahead.Take(dir / ("src/f" + std::to_string(1000 + i)));
        ASSERT_NE(file, nullptr) << i;
        ASSERT_EQ(Text(*file), std::to_string(i));
        ahead.Done();
        if (i == 40) {
            ahead.Stop();
            ahead.Start(Plan());
            for (int j = 0; j <= 40; ++j) {  // the new batch starts from the first file again
                ASSERT_NE(ahead.Take(dir / ("src/f" + std::to_string(1000 + j))), nullptr);
                ahead.Done();
            }
        }
    }
    EXPECT_FALSE(ahead.Active());
}

}  // namespace
}  // namespace reelwright
