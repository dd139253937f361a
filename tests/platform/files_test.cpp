#include "platform/files.hpp"

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <thread>
#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <gtest/gtest.h>

#include "support/tape_bytes.hpp"
#include "support/temp_dir.hpp"

namespace reelwright {
namespace {

using test::Bytes;
using test::ReadAll;
using test::TempDir;

TEST(InputFile, ReadsRecordsAcrossBufferRefillsAndFindsTheEnd)
{
    TempDir dir;
    std::string content;
    for (int i = 0; i < 1000; ++i) {
        content += static_cast<char>(i * 7);
    }
    const std::string path = dir.Write("src.bin", content);

    InputFile file(64);  // tiny buffer: every record crosses refills
    ASSERT_EQ(file.Open(path), 0);
    std::string read;
    std::uint8_t record[300];
    std::vector<std::size_t> counts;
    while (!file.AtEnd()) {
        std::size_t delivered = 0;
        ASSERT_EQ(file.Read(record, sizeof record, delivered), 0);
        counts.push_back(delivered);
        read.append(reinterpret_cast<char*>(record), delivered);
    }
    EXPECT_EQ(counts, (std::vector<std::size_t> {300, 300, 300, 100}));
    EXPECT_EQ(read, content);
    EXPECT_EQ(file.Close(), 0);
}

// A large file's next chunk is read in the background: what is delivered
// is still the file in order, a rewind or a close drops the chunk in flight.
TEST(InputFile, ChunksReadInTheBackgroundKeepOrderThroughRewindAndClose)
{
    TempDir dir;
    std::string content;
    for (int i = 0; i < 5000; ++i) {
        content += static_cast<char>(i * 13 + i / 256);
    }
    const std::string path = dir.Write("src.bin", content);
    const std::string other = dir.Write("other.bin", std::string(3000, 'o'));

    InputFile file(100);
    ASSERT_EQ(file.Open(path), 0);
    std::uint8_t piece[77];
    std::size_t delivered = 0;
    ASSERT_EQ(file.Read(piece, sizeof piece, delivered), 0);
    ASSERT_EQ(file.Read(piece, sizeof piece, delivered), 0);
    ASSERT_EQ(file.Read(piece, sizeof piece, delivered), 0);  // three chunks in, the fourth in flight
    EXPECT_EQ(file.Delivered(), 231u);
    // The read in flight has surely moved the file's position by now.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_EQ(file.Rewind(), 0);
    EXPECT_EQ(file.Delivered(), 0u);
    std::string read;
    while (!file.AtEnd()) {
        ASSERT_EQ(file.Read(piece, sizeof piece, delivered), 0);
        read.append(reinterpret_cast<char*>(piece), delivered);
    }
    EXPECT_EQ(read, content);
    EXPECT_EQ(file.Delivered(), content.size());
    EXPECT_FALSE(file.ChangedSinceOpen());
    ASSERT_EQ(file.Close(), 0);

    // Closed with a chunk in flight, then another file: nothing of the first leaks into it.
    ASSERT_EQ(file.Open(path), 0);
    ASSERT_EQ(file.Read(piece, sizeof piece, delivered), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_EQ(file.Close(), 0);
    ASSERT_EQ(file.Open(other), 0);
    read.clear();
    while (!file.AtEnd()) {
        ASSERT_EQ(file.Read(piece, sizeof piece, delivered), 0);
        read.append(reinterpret_cast<char*>(piece), delivered);
    }
    EXPECT_EQ(read, std::string(3000, 'o'));
}

// A small file read whole by another reader is served from memory. It
// cannot be read again: a failure met after its bytes stands after a rewind
// too (a text that turns out binary is written again from its start).
TEST(InputFile, AFileReadElsewhereKeepsItsReadFailureThroughARewind)
{
    const std::string content = "first bytes of a file whose reading failed";
    FileFacts facts;
    facts.Size = 4096;
    facts.Regular = true;
    InputFile file(64);
    file.TakeRead(reinterpret_cast<const std::uint8_t*>(content.data()), content.size(), facts, EIO, true);
    EXPECT_TRUE(file.IsOpen());
    EXPECT_TRUE(file.ChangedSinceOpen());
    ASSERT_TRUE(file.CanRewind());

    std::uint8_t bytes[100];
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass == 0 ? "as taken" : "after a rewind");
        std::size_t delivered = 0;
        ASSERT_EQ(file.Read(bytes, 10, delivered), 0);
        ASSERT_EQ(delivered, 10u);
        EXPECT_EQ(file.Read(bytes + 10, sizeof bytes - 10, delivered), EIO);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), 10 + delivered), content);
        ASSERT_EQ(file.Rewind(), 0);
    }
    EXPECT_EQ(file.Close(), 0);
    EXPECT_FALSE(file.IsOpen());
}

TEST(InputFile, EmptyFileIsAtEndAtOnce)
{
    TempDir dir;
    InputFile file;
    ASSERT_EQ(file.Open(dir.Write("empty", "")), 0);
    EXPECT_TRUE(file.AtEnd());
}

TEST(InputFile, ResultCodes)
{
    TempDir dir;
    InputFile file;
    EXPECT_TRUE(IsMissingError(file.Open(dir / "missing")));
    std::uint8_t byte = 0;
    std::size_t delivered = 0;
    EXPECT_EQ(file.Read(&byte, 1, delivered), kNotOpen);
    EXPECT_EQ(file.Close(), kNotOpen);

#ifdef _WIN32
    EXPECT_EQ(file.Open(dir.Path()), 5);  // ERROR_ACCESS_DENIED: Windows opens no directory as a file
#else
    // A directory opens, and its first read fails with the system's code.
    ASSERT_EQ(file.Open(dir.Path()), 0);
    EXPECT_FALSE(file.AtEnd());
    EXPECT_EQ(file.Read(&byte, 1, delivered), EISDIR);
    EXPECT_EQ(file.Close(), 0);
#endif
}

TEST(InputFile, OpensReadOnlyFiles)
{
    TempDir dir;
    const std::string path = dir.Write("ro.txt", "data");
    std::filesystem::permissions(path, std::filesystem::perms::owner_read | std::filesystem::perms::group_read |
                                           std::filesystem::perms::others_read);
    InputFile file;
    EXPECT_EQ(file.Open(path), 0);
}

TEST(OutputFile, CreateEmptiesAndOpenExistingKeepsContent)
{
    TempDir dir;
    const std::string path = dir.Write("out.tap", "0123456789");
    OutputFile file(8);
    ASSERT_EQ(file.OpenExisting(path), 0);
    ASSERT_EQ(file.Write("ab", 2), 0);
    ASSERT_EQ(file.Close(), 0);
    EXPECT_EQ(ReadAll(path), test::B("ab23456789"));

    ASSERT_EQ(file.Create(path), 0);
    ASSERT_EQ(file.Write("xyz", 3), 0);
    ASSERT_EQ(file.Close(), 0);
    EXPECT_EQ(ReadAll(path), test::B("xyz"));
}

TEST(OutputFile, CreateWritesOverAnOlderFileBehindAnEndMark)
{
    TempDir dir;
    const std::string path = dir.Write("out.tap", "0123456789ABCDEFGHIJ");
    OutputFile file(8);
    ASSERT_EQ(file.Create(path, "#"), 0);
    EXPECT_EQ(ReadAll(path), test::B("#123456789ABCDEFGHIJ"));
    ASSERT_EQ(file.Write("abcdefghij", 10), 0);  // larger than the buffer: written at once
    EXPECT_EQ(ReadAll(path), test::B("abcdefghij#BCDEFGHIJ"));
    ASSERT_EQ(file.Write("kl", 2), 0);
    EXPECT_EQ(ReadAll(path), test::B("abcdefghij#BCDEFGHIJ"));  // still in the buffer
    ASSERT_EQ(file.Flush(), 0);
    EXPECT_EQ(ReadAll(path), test::B("abcdefghijkl#DEFGHIJ"));
    // Going back leaves the bytes after the new position unwanted too.
    ASSERT_EQ(file.Rewind(4), 0);
    EXPECT_EQ(ReadAll(path), test::B("abcd#fghijkl#DEFGHIJ"));
    ASSERT_EQ(file.Write("XY", 2), 0);
    ASSERT_EQ(file.Flush(), 0);
    EXPECT_EQ(ReadAll(path), test::B("abcdXY#hijkl#DEFGHIJ"));
    ASSERT_EQ(file.Close(), 0);
    EXPECT_EQ(ReadAll(path), test::B("abcdXY"));

    // Cut off: nothing older is left, so no mark follows.
    ASSERT_EQ(file.Create(path, "#"), 0);
    ASSERT_EQ(file.Write("1234", 4), 0);
    ASSERT_EQ(file.TruncateHere(), 0);
    ASSERT_EQ(file.Write("5", 1), 0);
    ASSERT_EQ(file.Flush(), 0);
    EXPECT_EQ(ReadAll(path), test::B("12345"));
    ASSERT_EQ(file.Close(), 0);

    // A shorter older file is simply written past.
    const std::string shorter = dir.Write("short.tap", "01");
    ASSERT_EQ(file.Create(shorter, "#"), 0);
    ASSERT_EQ(file.Write("abcde", 5), 0);
    ASSERT_EQ(file.Close(), 0);
    EXPECT_EQ(ReadAll(shorter), test::B("abcde"));
}

TEST(OutputFile, WritesLargerThanTheBufferKeepOrder)
{
    TempDir dir;
    const std::string path = dir / "out";
    OutputFile file(16);
    ASSERT_EQ(file.Create(path), 0);
    const std::string big(40, 'B');
    ASSERT_EQ(file.Write("aaaaaaaaaa", 10), 0);
    ASSERT_EQ(file.Write(big.data(), big.size()), 0);
    ASSERT_EQ(file.Write("cc", 2), 0);
    EXPECT_EQ(file.Position(), 52u);
    ASSERT_EQ(file.Flush(), 0);
    EXPECT_EQ(ReadAll(path), test::B("aaaaaaaaaa" + big + "cc"));
}

TEST(OutputFile, TruncateHereCutsOffOlderBytes)
{
    TempDir dir;
    const std::string path = dir.Write("out.tap", std::string(100, 'o'));
    OutputFile file;
    ASSERT_EQ(file.OpenExisting(path), 0);
    ASSERT_EQ(file.Write("new", 3), 0);
    ASSERT_EQ(file.TruncateHere(), 0);
    ASSERT_EQ(file.Close(), 0);
    EXPECT_EQ(ReadAll(path), test::B("new"));
}

#ifndef _WIN32  // /dev/full is a Linux device
TEST(OutputFile, FullDeviceFailsWithNoSpace)
{
    if (::access("/dev/full", W_OK) != 0) {
        GTEST_SKIP() << "/dev/full is not available";
    }
    OutputFile file;
    ASSERT_EQ(file.Create("/dev/full"), 0);
    EXPECT_EQ(file.Write("x", 1), 0);  // buffered
    EXPECT_EQ(file.Flush(), ENOSPC);
    EXPECT_EQ(file.Flush(), 0);         // the failed bytes are not tried again
    EXPECT_EQ(file.TruncateHere(), 0);  // a device is not cut
    EXPECT_EQ(file.Close(), 0);
}
#endif

TEST(OutputFile, NotOpenAndCreationFailures)
{
    TempDir dir;
    OutputFile file;
    EXPECT_EQ(file.Write("x", 1), kNotOpen);
    EXPECT_EQ(file.Flush(), kNotOpen);
    EXPECT_TRUE(IsMissingError(file.Create(dir / "no/such/dir/out.tap")));
#ifdef _WIN32
    EXPECT_EQ(file.Create(dir.Path()), 5);  // ERROR_ACCESS_DENIED, what Windows says of a directory
#else
    EXPECT_EQ(file.Create(dir.Path()), EISDIR);
#endif
    EXPECT_FALSE(file.IsOpen());
}

TEST(Files, IdentitySeesThroughOtherSpellings)
{
    TempDir dir;
    const std::string path = dir.Write("a/file", "x");
    const auto direct = IdentityOf(path);
    ASSERT_TRUE(direct.has_value());
#ifdef _WIN32
    EXPECT_EQ(IdentityOf(dir / "A/FILE"), direct);  // Windows names ignore case
    EXPECT_EQ(IdentityOf(dir / "a\\file"), direct);
#else  // symbolic links need a privilege on Windows
    ASSERT_EQ(::symlink((dir / "a").c_str(), (dir / "link").c_str()), 0);
    EXPECT_EQ(IdentityOf(dir / "link/file"), direct);
#endif
    EXPECT_EQ(IdentityOf(dir / "a/../a/./file"), direct);
    EXPECT_NE(IdentityOf(dir / "a"), direct);
    EXPECT_FALSE(IdentityOf(dir / "missing").has_value());
}

TEST(Files, ExistenceTests)
{
    TempDir dir;
    dir.Write("f", "");
    EXPECT_TRUE(IsExistingFile(dir / "f"));
    EXPECT_FALSE(IsExistingFile(dir.Path()));
    EXPECT_FALSE(IsExistingFile(dir / "none"));
    EXPECT_TRUE(IsDirectory(dir.Path()));
    EXPECT_FALSE(IsDirectory(dir / "f"));
}

TEST(Files, ErrorTextHasNoTrailingFullStopOrBreak)
{
#ifdef _WIN32
    // ERROR_FILE_NOT_FOUND: the system's own words (they differ between
    // Windows and Wine), not the fallback.
    EXPECT_NE(ErrorText(2), "Windows error 2");
    EXPECT_NE(ErrorText(2).find("ile"), std::string::npos) << ErrorText(2);
    const std::initializer_list<int> codes = {5, 32, 112, 1117};  // denied, sharing, disk full, I/O
#else
    EXPECT_EQ(ErrorText(ENOENT), "No such file or directory");
    const std::initializer_list<int> codes = {EACCES, EISDIR, ENOSPC, EIO};
#endif
    EXPECT_EQ(ErrorText(kNotOpen), "File not open");
    for (int code : codes) {
        const std::string text = ErrorText(code);
        ASSERT_FALSE(text.empty());
        EXPECT_NE(text.back(), '.');
        EXPECT_NE(text.back(), '\n');
        EXPECT_NE(text.back(), ' ');
    }
}

}  // namespace
}  // namespace reelwright
