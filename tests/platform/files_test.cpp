#include "platform/files.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>
#include <vector>
#include <fstream>
#include <functional>
#include <tuple>
#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// After windows.h, which they need.
#include <aclapi.h>
#include <sddl.h>
#else
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>
#endif

#include <gtest/gtest.h>

#ifndef _WIN32
#include "support/mount_namespace.hpp"
#endif
#include "support/tape_bytes.hpp"
#include "support/temp_dir.hpp"

namespace reelwright {
namespace {

using test::Bytes;
using test::ReadAll;
using test::TempDir;

// A read, with the bytes it delivered put where the test looks for them.
Status ReadInto(InputFile& file, std::uint8_t* destination, std::size_t count, std::size_t& delivered)
{
    const InputFile::PartialRead read = file.Read(destination, count);
    delivered = read.Delivered;
    return read.Outcome;
}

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
        ASSERT_EQ(ReadInto(file, record, sizeof record, delivered), 0);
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
    ASSERT_EQ(ReadInto(file, piece, sizeof piece, delivered), 0);
    ASSERT_EQ(ReadInto(file, piece, sizeof piece, delivered), 0);
    ASSERT_EQ(ReadInto(file, piece, sizeof piece, delivered), 0);  // three chunks in, the fourth in flight
    EXPECT_EQ(file.Delivered(), 231u);
    // The read in flight has moved the file's position: the rewind must undo that.
    ASSERT_TRUE(file.ReadingAhead());
    file.AwaitReadAhead();
    ASSERT_EQ(file.Rewind(), 0);
    EXPECT_EQ(file.Delivered(), 0u);
    std::string read;
    while (!file.AtEnd()) {
        ASSERT_EQ(ReadInto(file, piece, sizeof piece, delivered), 0);
        read.append(reinterpret_cast<char*>(piece), delivered);
    }
    EXPECT_EQ(read, content);
    EXPECT_EQ(file.Delivered(), content.size());
    EXPECT_FALSE(file.ChangedSinceOpen());
    ASSERT_EQ(file.Close(), 0);

    // Closed with a chunk in flight, then another file: nothing of the first leaks into it.
    ASSERT_EQ(file.Open(path), 0);
    ASSERT_EQ(ReadInto(file, piece, sizeof piece, delivered), 0);
    ASSERT_TRUE(file.ReadingAhead());
    file.AwaitReadAhead();
    ASSERT_EQ(file.Close(), 0);
    ASSERT_EQ(file.Open(other), 0);
    read.clear();
    while (!file.AtEnd()) {
        ASSERT_EQ(ReadInto(file, piece, sizeof piece, delivered), 0);
        read.append(reinterpret_cast<char*>(piece), delivered);
    }
    EXPECT_EQ(read, std::string(3000, 'o'));
}

// Reading straight into slots between bytes that are not the reader's: the
// file's bytes land in the slots in order and nothing between them is
// touched, whatever was read ahead into the buffer before, however the
// slots cut the buffer's chunks, and past what one system read takes.
TEST(InputFile, ReadSlotsFillsTheSlotsInOrderAndNothingBetween)
{
    struct Case {
        const char* name;
        std::size_t fileSize;
        std::size_t bufferSize;
        std::size_t readFirst;  // bytes taken with Read before (and so read ahead into the buffer)
        std::size_t slotSize;
        std::size_t gap;  // bytes between one slot and the next
        std::size_t slotCount;
    };
    const Case cases[] = {
        {"the file fills every slot", 4096, 1000, 0, 512, 8, 8},
        {"the file ends inside a slot", 1000, 64, 0, 300, 4, 10},
        {"the file is empty", 0, 64, 0, 16, 4, 3},
        {"a chunk read ahead ends inside a slot", 5000, 100, 77, 60, 8, 70},
        {"odd slots with a pad between", 2000, 256, 3, 81, 9, 30},
        {"more slots than one system read takes", 40000, 4096, 0, 16, 8, 2600},
        // A file of at least two chunks reads its next chunk in the
        // background; the slots take that chunk before reading on.
        {"a chunk in flight when the slots are read", 9000, 1000, 10, 100, 8, 95},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        std::string content(c.fileSize, '\0');
        for (std::size_t i = 0; i < content.size(); ++i) {
            content[i] = static_cast<char>((i * 7 + i / 251) % 251);  // never 0xEE, the mark between slots
        }
        const std::string path = dir.Write("src.bin", content);
        InputFile file(c.bufferSize);
        ASSERT_EQ(file.Open(path), 0);
        std::size_t delivered = 0;
        if (c.readFirst > 0) {
            std::vector<std::uint8_t> first(c.readFirst);
            ASSERT_EQ(ReadInto(file, first.data(), first.size(), delivered), 0);
            ASSERT_EQ(delivered, c.readFirst);
            // A read in flight, landed: the slots must take its chunk first.
            ASSERT_TRUE(file.ReadingAhead());
            file.AwaitReadAhead();
        }

        const std::size_t stride = c.slotSize + c.gap;
        std::vector<std::uint8_t> buffer(stride * c.slotCount, 0xEE);
        const InputFile::PartialRead read = file.ReadSlots({buffer.data(), c.slotSize, stride, c.slotCount});
        ASSERT_EQ(read.Outcome, 0);
        const std::size_t expected = std::min(c.fileSize - c.readFirst, c.slotSize * c.slotCount);
        EXPECT_EQ(read.Delivered, expected);
        std::string inSlots;
        for (std::size_t i = 0; i < c.slotCount; ++i) {
            inSlots.append(reinterpret_cast<const char*>(buffer.data() + i * stride), c.slotSize);
        }
        EXPECT_EQ(inSlots.substr(0, expected), content.substr(c.readFirst, expected));
        EXPECT_TRUE(std::all_of(inSlots.begin() + static_cast<std::ptrdiff_t>(expected), inSlots.end(), [](char b) {
            return static_cast<std::uint8_t>(b) == 0xEE;
        })) << "bytes past the file's end were written";
        for (std::size_t i = 0; i < c.slotCount; ++i) {
            const auto* gap = buffer.data() + i * stride + c.slotSize;
            EXPECT_TRUE(std::all_of(gap, gap + c.gap, [](std::uint8_t b) { return b == 0xEE; })) << "gap " << i;
        }
        EXPECT_EQ(file.Delivered(), c.readFirst + expected);
        EXPECT_EQ(file.AtEnd(), c.readFirst + expected == c.fileSize);
        // What the slots did not take is still there for the next read.
        std::string rest;
        std::uint8_t piece[97];
        while (!file.AtEnd()) {
            ASSERT_EQ(ReadInto(file, piece, sizeof piece, delivered), 0);
            rest.append(reinterpret_cast<char*>(piece), delivered);
        }
        EXPECT_EQ(rest, content.substr(c.readFirst + expected));
    }
}

#ifndef _WIN32  // the failing read comes from Linux's /proc/self/mem, whose first page is never mapped
TEST(InputFile, ReadSlotsGivesTheFailureOfTheRead)
{
    InputFile file;
    std::uint8_t probe = 0;
    if (file.Open("/proc/self/mem") != 0 || file.Read(&probe, 1).Outcome != EIO) {
        GTEST_SKIP() << "/proc/self/mem does not fail to read here";
    }
    ASSERT_EQ(file.Rewind(), 0);
    std::vector<std::uint8_t> buffer(4 * 600);
    const InputFile::PartialRead read = file.ReadSlots({buffer.data(), 512, 600, 4});
    EXPECT_EQ(read.Outcome, EIO);
    EXPECT_EQ(read.Delivered, 0u);
}
#endif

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
        ASSERT_EQ(ReadInto(file, bytes, 10, delivered), 0);
        ASSERT_EQ(delivered, 10u);
        EXPECT_EQ(ReadInto(file, bytes + 10, sizeof bytes - 10, delivered), EIO);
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
    EXPECT_TRUE(IsMissingError(file.Open(dir / "missing").Code()));
    std::uint8_t byte = 0;
    std::size_t delivered = 0;
    EXPECT_EQ(ReadInto(file, &byte, 1, delivered), kNotOpen);
    EXPECT_EQ(file.Close(), kNotOpen);

#ifdef _WIN32
    EXPECT_EQ(file.Open(dir.Path()), 5);  // ERROR_ACCESS_DENIED: Windows opens no directory as a file
#else
    EXPECT_EQ(file.Open(dir.Path()), EISDIR);
    EXPECT_FALSE(file.IsOpen());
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

// The entries of a directory, by name.
std::vector<std::string> Entries(const std::string& directory)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(directory)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

TEST(OutputFile, AnOlderImageStaysUntilTheNewTapeIsPublished)
{
    TempDir dir;
    const std::string path = dir.Write("out.tap", "0123456789");
#ifndef _WIN32
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
#endif
    const auto oldIdentity = IdentityOf(path);
    OutputFile file(8);
    ASSERT_EQ(file.Create(path), 0);
    EXPECT_TRUE(file.Replacing());
    ASSERT_EQ(file.Write("abcdefghijkl", 12), 0);
    ASSERT_EQ(file.Flush(), 0);
    // Written beside the image, which is untouched.
    EXPECT_EQ(ReadAll(path), test::B("0123456789"));
    const std::vector<std::string> during = Entries(dir.Path());
    ASSERT_EQ(during.size(), 2u);
    EXPECT_EQ(during[1].rfind("out.tap.new-", 0), 0u) << during[1];
    ASSERT_TRUE(oldIdentity);
    EXPECT_TRUE(file.IsImage(*oldIdentity));  // both are the image while a run walks
    EXPECT_TRUE(file.IsImage(*file.Identity()));
    EXPECT_EQ(ReadAll(dir / during[1]), test::B("abcdefghijkl"));

    ASSERT_EQ(file.Publish(), 0);
    EXPECT_FALSE(file.Replacing());
    EXPECT_EQ(Entries(dir.Path()), std::vector<std::string> {"out.tap"});
    EXPECT_EQ(ReadAll(path), test::B("abcdefghijkl"));
    EXPECT_FALSE(file.IsImage(*oldIdentity));
    ASSERT_EQ(file.Write("mn", 2), 0);  // later writes go to the image itself
    ASSERT_EQ(file.Close(), 0);
    EXPECT_EQ(ReadAll(path), test::B("abcdefghijklmn"));
#ifndef _WIN32
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);  // the old image's permission bits
#endif
}

TEST(OutputFile, ATapeNeverPublishedIsDroppedAndTheOldImageStays)
{
    TempDir dir;
    const std::string path = dir.Write("out.tap", "precious");
    OutputFile file(8);
    ASSERT_EQ(file.Create(path), 0);
    ASSERT_EQ(file.Write("0123456789", 10), 0);
    ASSERT_EQ(file.Close(), 0);
    EXPECT_EQ(ReadAll(path), test::B("precious"));
    EXPECT_EQ(Entries(dir.Path()), std::vector<std::string> {"out.tap"});

    // Dropped as well when the owner goes without closing it.
    {
        OutputFile dropped(8);
        ASSERT_EQ(dropped.Create(path), 0);
        ASSERT_EQ(dropped.Write("0123456789", 10), 0);
    }
    EXPECT_EQ(ReadAll(path), test::B("precious"));
    EXPECT_EQ(Entries(dir.Path()), std::vector<std::string> {"out.tap"});
}

TEST(OutputFile, ANewNameOrAnEmptyFileIsWrittenInPlace)
{
    TempDir dir;
    for (const std::string& path : {dir / "new.tap", dir.Write("empty.tap", "")}) {
        SCOPED_TRACE(path);
        OutputFile file(8);
        ASSERT_EQ(file.Create(path), 0);
        EXPECT_FALSE(file.Replacing());
        EXPECT_EQ(file.Publish(), 0);  // nothing to do
        ASSERT_EQ(file.Write("abcdefghij", 10), 0);
        EXPECT_EQ(ReadAll(path), test::B("abcdefghij"));
        ASSERT_EQ(file.Close(), 0);
        EXPECT_EQ(ReadAll(path), test::B("abcdefghij"));
    }
    EXPECT_EQ(Entries(dir.Path()), (std::vector<std::string> {"empty.tap", "new.tap"}));
}

TEST(OutputFile, ASecondWriterIsRefusedBeforeAndAfterThePublication)
{
    TempDir dir;
    const std::string path = dir.Write("out.tap", "old");
    OutputFile first;
    ASSERT_EQ(first.Create(path), 0);
    OutputFile second;
    EXPECT_EQ(second.Create(path), kImageInUse);
    ASSERT_EQ(first.Write("new", 3), 0);
    ASSERT_EQ(first.Publish(), 0);
    EXPECT_EQ(second.Create(path), kImageInUse);
    EXPECT_EQ(ReadAll(path), test::B("new"));
    ASSERT_EQ(first.Close(), 0);
    EXPECT_EQ(second.Create(path), 0);
    EXPECT_EQ(second.Close(), 0);
    EXPECT_EQ(ReadAll(path), test::B("new"));
}

#ifndef _WIN32  // Windows keeps a name from being replaced while the file is open
// A run that opened the image just before another run put its new tape
// under the name holds a nameless file: its lock keeps no one off the
// image, so it is refused (opened again, it meets the other run's lock),
// and a run whose image another file has since replaced can tell.
TEST(OutputFile, ALockIsTrustedOnlyOnTheFileThePathStillNames)
{
    TempDir dir;
    const std::string path = dir.Write("out.tap", "old tape");
    const std::string other = dir.Write("other.tap", "another run's tape");
    const UniqueFile opened(::open(path.c_str(), O_RDWR | O_CLOEXEC));
    ASSERT_TRUE(opened.IsOpen());
    std::filesystem::rename(other, path);  // the other run publishes its tape
    EXPECT_EQ(LockAsNamed(path, opened).Code(), kImageMoved);

    // Writing on: a run whose image took another file under its name meanwhile.
    OutputFile file;
    ASSERT_EQ(file.Create(path), 0);
    ASSERT_EQ(file.Write("new tape", 8), 0);
    ASSERT_EQ(file.Publish(), 0);
    EXPECT_TRUE(file.StillNamed());
    const std::string third = dir.Write("third.tap", "a third tape");
    std::filesystem::rename(third, path);
    EXPECT_FALSE(file.StillNamed());
    (void)file.Close();
}
#endif

#ifndef _WIN32  // symbolic links and permission bits are POSIX
TEST(OutputFile, AnImageBehindALinkIsReplacedWhereTheLinkLeads)
{
    TempDir dir;
    const std::string real = dir.Write("tapes/real.tap", "old tape");
    const std::string link = dir / "link.tap";
    std::filesystem::create_symlink(real, link);
    OutputFile file;
    ASSERT_EQ(file.Create(link), 0);
    ASSERT_EQ(file.Write("new tape", 8), 0);
    ASSERT_EQ(file.Publish(), 0);
    ASSERT_EQ(file.Close(), 0);
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(ReadAll(real), test::B("new tape"));
    EXPECT_EQ(Entries(dir / "tapes"), std::vector<std::string> {"real.tap"});
}

TEST(OutputFile, WhereNoFileCanBeMadeBesideTheImageTheNewTapeWaitsInTheTemporaryDirectory)
{
    if (::geteuid() == 0) {
        GTEST_SKIP() << "root may create files in any directory";
    }
    TempDir dir;
    TempDir temporary;
    const std::string path = dir.Write("locked/out.tap", "old tape, longer than the new one");
    ASSERT_EQ(::chmod((dir / "locked").c_str(), 0555), 0);
    const char* former = std::getenv("TMPDIR");
    const std::string kept = former != nullptr ? former : "";
    ASSERT_EQ(::setenv("TMPDIR", temporary.Path().c_str(), 1), 0);

    // A run that writes no file: the image as it was, nothing left anywhere.
    {
        OutputFile file(8);
        ASSERT_EQ(file.Create(path), 0);
        EXPECT_TRUE(file.Replacing());
        EXPECT_EQ(file.InPlaceWay().Reason, InPlaceReason::NoFileBeside);
        EXPECT_EQ(file.InPlaceWay().Code, EACCES);
        ASSERT_EQ(file.Write("header", 6), 0);
        ASSERT_EQ(file.Flush(), 0);
        EXPECT_EQ(Entries(temporary.Path()).size(), 1u);  // the new tape waits there
        EXPECT_TRUE(file.IsImage(*file.Identity()));
        ASSERT_EQ(file.Close(), 0);
    }
    EXPECT_EQ(ReadAll(path), test::B("old tape, longer than the new one"));
    EXPECT_TRUE(Entries(temporary.Path()).empty());

    // A run that publishes: the image itself holds the new tape, and no more.
    const auto identity = IdentityOf(path);
    OutputFile file(8);
    ASSERT_EQ(file.Create(path), 0);
    ASSERT_EQ(file.Write("new tape", 8), 0);
    EXPECT_EQ(ReadAll(path), test::B("old tape, longer than the new one"));
    ASSERT_EQ(file.Publish(), 0);
    EXPECT_FALSE(file.Replacing());
    EXPECT_EQ(ReadAll(path), test::B("new tape"));
    EXPECT_TRUE(Entries(temporary.Path()).empty());
    ASSERT_EQ(file.Write("+more", 5), 0);
    ASSERT_EQ(file.Close(), 0);
    EXPECT_EQ(ReadAll(path), test::B("new tape+more"));
    EXPECT_EQ(IdentityOf(path), identity);
    if (former != nullptr) {
        ::setenv("TMPDIR", kept.c_str(), 1);
    } else {
        ::unsetenv("TMPDIR");
    }
}

TEST(OutputFile, AnImageWithMoreThanOneNameIsWrittenInPlaceSoEveryNameSeesTheNewTape)
{
    TempDir dir;
    const std::string path = dir.Write("out.tap", "0123456789ABCDEF");
    const std::string other = dir / "other-name.tap";
    std::filesystem::create_hard_link(path, other);
    OutputFile file(8);
    ASSERT_EQ(file.Create(path), 0);
    EXPECT_EQ(file.InPlaceWay().Reason, InPlaceReason::HardLinks);
    ASSERT_EQ(file.Write("abcdefghij", 10), 0);
    ASSERT_EQ(file.Flush(), 0);
    EXPECT_EQ(ReadAll(other), test::B("0123456789ABCDEF"));  // untouched until published
    ASSERT_EQ(file.Publish(), 0);
    ASSERT_EQ(file.Write("kl", 2), 0);
    ASSERT_EQ(file.Close(), 0);
    EXPECT_EQ(ReadAll(path), test::B("abcdefghijkl"));
    EXPECT_EQ(ReadAll(other), test::B("abcdefghijkl"));
    EXPECT_EQ(Entries(dir.Path()), (std::vector<std::string> {"other-name.tap", "out.tap"}));
}

// A POSIX ACL as the system.posix_acl_access attribute holds it: the owner
// rw, user `uid` rw, the group r, the mask rw, others r.
std::string AccessAcl(std::uint32_t uid)
{
    std::string acl;
    const auto put16 = [&acl](std::uint16_t v) {
        acl.append({static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)});
    };
    const auto put32 = [&](std::uint32_t v) {
        put16(static_cast<std::uint16_t>(v & 0xFFFF));
        put16(static_cast<std::uint16_t>(v >> 16));
    };
    put32(2);  // version
    const std::uint32_t none = 0xFFFFFFFF;
    for (const auto& [tag, perm, id] : std::vector<std::tuple<std::uint16_t, std::uint16_t, std::uint32_t>> {
             {0x01, 6, none}, {0x02, 6, uid}, {0x04, 4, none}, {0x10, 6, none}, {0x20, 4, none}}) {
        put16(tag);
        put16(perm);
        put32(id);
    }
    return acl;
}

std::string Attribute(const std::string& path, const char* name)
{
    std::string value(256, '\0');
    const ssize_t got = ::getxattr(path.c_str(), name, value.data(), value.size());
    value.resize(got < 0 ? 0 : static_cast<std::size_t>(got));
    return value;
}

TEST(OutputFile, AReplacedImageKeepsItsAclAndExtendedAttributes)
{
    TempDir dir;
    const std::string path = dir.Write("out.tap", "old tape");
    const std::string acl = AccessAcl(54321);
    if (::setxattr(path.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) != 0 ||
        ::setxattr(path.c_str(), "user.origin", "kit", 3, 0) != 0) {
        GTEST_SKIP() << "this file system keeps no ACLs or user attributes: " << std::strerror(errno);
    }
    OutputFile file;
    ASSERT_EQ(file.Create(path), 0);
    EXPECT_EQ(file.InPlaceWay().Reason, InPlaceReason::None);  // a new file can be given all of it
    ASSERT_EQ(file.Write("new tape", 8), 0);
    ASSERT_EQ(file.Publish(), 0);
    ASSERT_EQ(file.Close(), 0);
    EXPECT_EQ(ReadAll(path), test::B("new tape"));
    EXPECT_EQ(Attribute(path, "system.posix_acl_access"), acl);
    EXPECT_EQ(Attribute(path, "user.origin"), "kit");
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0664u);  // the group bits are the ACL's mask, as before
}

// A directory whose default ACL lets another user read and write what is
// made in it: the new tape, made there, inherits that ACL, and would give
// the image a reader it did not have. It keeps exactly what it had.
TEST(OutputFile, AReplacedImageTakesNoAclFromItsDirectory)
{
    TempDir dir;
    const std::string tapes = dir.MakeDir("tapes");
    const std::string path = dir.Write("tapes/out.tap", "old tape");
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    const std::string inherited = AccessAcl(54321);  // user 54321 rw-
    if (::setxattr(tapes.c_str(), "system.posix_acl_default", inherited.data(), inherited.size(), 0) != 0) {
        GTEST_SKIP() << "this file system keeps no ACLs: " << std::strerror(errno);
    }
    ASSERT_EQ(Attribute(path, "system.posix_acl_access"), "");  // made before the default: none
    OutputFile file;
    ASSERT_EQ(file.Create(path), 0);
    EXPECT_EQ(file.InPlaceWay().Reason, InPlaceReason::None);
    ASSERT_EQ(file.Write("new tape", 8), 0);
    ASSERT_EQ(file.Publish(), 0);
    ASSERT_EQ(file.Close(), 0);
    EXPECT_EQ(ReadAll(path), test::B("new tape"));
    EXPECT_EQ(Attribute(path, "system.posix_acl_access"), "");
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

using test::InMountNamespace;

TEST(OutputFile, AnImageWhoseNameTakesNoNewFileIsWrittenInPlace)
{
    if (::geteuid() != 0) {
        GTEST_SKIP() << "mounts need root";
    }
    // As a container sees a file bound into it: a rename over it is refused (EBUSY).
    TempDir dir;
    const std::string host = dir.Write("host.tap", "old tape, bound into the container");
    const std::string image = dir.Write("data/img.tap", "");
    const int status = InMountNamespace([&] {
        if (::mount(host.c_str(), image.c_str(), nullptr, MS_BIND, nullptr) != 0) {
            return 77;
        }
        OutputFile file(8);
        if (!file.Create(image) || file.InPlaceWay().Reason != InPlaceReason::None) {
            return 1;
        }
        if (!file.Write("new tape", 8) || !file.Flush() ||
            ReadAll(host) != test::B("old tape, bound into the container")) {
            return 2;
        }
        if (!file.Publish() || file.InPlaceWay().Reason != InPlaceReason::NameNotReplaced ||
            file.InPlaceWay().Code != EBUSY) {
            return 3;
        }
        if (!file.Write("+more", 5) || !file.Close() || ReadAll(image) != test::B("new tape+more")) {
            return 4;
        }
        return Entries(dir / "data") == std::vector<std::string> {"img.tap"} ? 0 : 5;
    });
    if (status == 77) {
        GTEST_SKIP() << "no mount namespace here";
    }
    EXPECT_EQ(status, 0);
    EXPECT_EQ(ReadAll(host), test::B("new tape+more"));
}

TEST(OutputFile, AColleaguesImageInASharedDirectoryIsWrittenInPlaceAndKeepsItsOwner)
{
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to play two users";
    }
    // A mode-666 image of user 12345 in a sticky directory open to all, as
    // /tmp is, rewritten by user nobody: the name cannot be taken over, nor
    // a new file given the owner.
    TempDir dir;
    const std::string shared = dir.MakeDir("shared");
    ASSERT_EQ(::chmod(dir.Path().c_str(), 0755), 0);
    ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
    const std::string image = dir.Write("shared/img.tap", "the colleague's old tape");
    ASSERT_EQ(::chown(image.c_str(), 12345, 12345), 0);
    ASSERT_EQ(::chmod(image.c_str(), 0666), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) {
            ::_exit(77);
        }
        OutputFile file(8);
        if (!file.Create(image) || file.InPlaceWay().Reason != InPlaceReason::OwnerNotKept) {
            ::_exit(1);
        }
        if (!file.Write("new tape", 8) || !file.Publish() || !file.Close()) {
            ::_exit(2);
        }
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_NE(WEXITSTATUS(status), 77) << "cannot become user nobody";
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(ReadAll(image), test::B("new tape"));
    struct stat st {};
    ASSERT_EQ(::stat(image.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 12345u);
    EXPECT_EQ(st.st_mode & 0777, 0666u);
    EXPECT_EQ(Entries(shared), std::vector<std::string> {"img.tap"});
}

TEST(OutputFile, ARewriteThatFitsOnceTheOldTapeIsGoneSucceedsEveryTime)
{
    if (::geteuid() != 0) {
        GTEST_SKIP() << "mounts need root";
    }
    // A file system of 4 MiB holding a 2.5 MiB image; the new tape's first
    // part fits beside it, the rest only in the old tape's room.
    TempDir dir;
    const std::string place = dir.MakeDir("small");
    const int status = InMountNamespace([&] {
        if (::mount("tmpfs", place.c_str(), "tmpfs", 0, "size=4m") != 0) {
            return 77;
        }
        const std::string image = place + "/img.tap";
        const std::vector<char> old(std::size_t {2560} * 1024, 'o');
        const std::vector<char> first(std::size_t {512} * 1024, 'f');
        const std::vector<char> rest(std::size_t {2560} * 1024, 'r');
        for (int round = 0; round < 20; ++round) {
            {
                std::ofstream out(image, std::ios::binary | std::ios::trunc);
                out.write(old.data(), static_cast<std::streamsize>(old.size()));
            }
            OutputFile file;
            if (!file.Create(image) || !file.Write(first.data(), first.size()) || !file.Publish()) {
                return 10 + round;
            }
            if (!file.Write(rest.data(), rest.size()) || !file.Flush() || !file.Close()) {
                return 40 + round;
            }
            if (std::filesystem::file_size(image) != first.size() + rest.size()) {
                return 70;
            }
        }
        return 0;
    });
    if (status == 77) {
        GTEST_SKIP() << "no mount namespace here";
    }
    EXPECT_EQ(status, 0);
}

// An image with a second name on a nearly full disk: 8 MiB, the old tape
// of 1 MiB, a new tape of 4.5 MiB waiting beside it. Emptied and filled
// from the waiting copy at once, the image would need the new tape's room
// twice; each piece copied gives its room back instead, and the rewrite
// succeeds, every name seeing the new tape.
TEST(OutputFile, AnInPlaceRewriteNeverNeedsTheNewTapesRoomTwice)
{
    if (::geteuid() != 0) {
        GTEST_SKIP() << "mounts need root";
    }
    TempDir dir;
    const std::string place = dir.MakeDir("small");
    const int status = InMountNamespace([&] {
        if (::mount("tmpfs", place.c_str(), "tmpfs", 0, "size=8m") != 0) {
            return 77;
        }
        const std::string image = place + "/img.tap";
        const std::string other = place + "/other-name.tap";
        {
            const std::vector<char> old(std::size_t {1} << 20, 'o');
            std::ofstream out(image, std::ios::binary);
            out.write(old.data(), static_cast<std::streamsize>(old.size()));
        }
        if (::link(image.c_str(), other.c_str()) != 0) {
            return 1;
        }
        std::vector<char> tape(std::size_t {4608} * 1024);
        for (std::size_t i = 0; i < tape.size(); ++i) {
            tape[i] = static_cast<char>('a' + i % 23);
        }
        OutputFile file;
        if (!file.Create(image) || file.InPlaceWay().Reason != InPlaceReason::HardLinks) {
            return 2;
        }
        if (!file.Write(tape.data(), tape.size())) {
            return 3;
        }
        if (const Status published = file.Publish(); !published) {
            return 4;
        }
        if (!file.Write("+end", 4) || !file.Close()) {
            return 5;
        }
        Bytes expected(tape.begin(), tape.end());
        for (const char c : std::string("+end")) {
            expected.push_back(static_cast<std::uint8_t>(c));
        }
        return ReadAll(image) == expected && ReadAll(other) == expected &&
                       Entries(place) == std::vector<std::string> {"img.tap", "other-name.tap"}
                   ? 0
                   : 6;
    });
    if (status == 77) {
        GTEST_SKIP() << "no mount namespace here";
    }
    EXPECT_EQ(status, 0);
}

// The new tape waits in the temporary directory (the image's directory
// takes no new file) and the image's disk could not hold it even with the
// old tape gone: the old tape is never emptied, Publish says why, and the
// waiting copy goes at Close.
TEST(OutputFile, AnImageWhoseDiskCannotHoldTheNewTapeKeepsTheOldOne)
{
    if (::geteuid() != 0) {
        GTEST_SKIP() << "mounts need root";
    }
    TempDir dir;
    TempDir temporary;
    const std::string place = dir.MakeDir("tiny");
    const int status = InMountNamespace([&] {
        // Room for 2 MiB and for no file beside the image.
        if (::mount("tmpfs", place.c_str(), "tmpfs", 0, "size=2m,nr_inodes=2") != 0) {
            return 77;
        }
        const std::string image = place + "/img.tap";
        const std::vector<char> old(std::size_t {1536} * 1024, 'o');
        {
            std::ofstream out(image, std::ios::binary);
            out.write(old.data(), static_cast<std::streamsize>(old.size()));
        }
        if (::setenv("TMPDIR", temporary.Path().c_str(), 1) != 0) {
            return 1;
        }
        const std::vector<char> tape(std::size_t {3} << 20, 'n');
        OutputFile file;
        if (!file.Create(image) || file.InPlaceWay().Reason != InPlaceReason::NoFileBeside) {
            return 2;
        }
        if (!file.Write(tape.data(), tape.size())) {
            return 3;
        }
        if (file.Publish().Code() != kNoRoomToReplace || !file.Replacing()) {
            return 4;
        }
        (void)file.Close();
        const bool kept = ReadAll(image) == Bytes(old.begin(), old.end());
        return kept && Entries(temporary.Path()).empty() ? 0 : 5;
    });
    if (status == 77) {
        GTEST_SKIP() << "no mount namespace here";
    }
    EXPECT_EQ(status, 0);
}
#endif

#ifdef _WIN32
// The access list of `path` in the system's text form (SDDL), or "".
std::wstring AccessListText(const std::string& path)
{
    const std::wstring wide(path.begin(), path.end());
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (::GetNamedSecurityInfoW(wide.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, nullptr,
                                nullptr, &descriptor) != ERROR_SUCCESS) {
        return {};
    }
    LPWSTR text = nullptr;
    std::wstring result;
    if (::ConvertSecurityDescriptorToStringSecurityDescriptorW(descriptor, SDDL_REVISION_1, DACL_SECURITY_INFORMATION,
                                                               &text, nullptr) != 0) {
        result = text;
        ::LocalFree(text);
    }
    ::LocalFree(descriptor);
    return result;
}

// An image whose access list is its own (protected from what its folder
// hands down): the new tape that takes its name keeps that list, not the
// folder's.
TEST(OutputFile, AReplacedImageKeepsItsAccessList)
{
    TempDir dir;
    const std::string path = dir.Write("listed.tap", "old tape");
    PSECURITY_DESCRIPTOR wanted = nullptr;
    ASSERT_NE(::ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:P(A;;FA;;;BA)(A;;FR;;;WD)", SDDL_REVISION_1,
                                                                     &wanted, nullptr),
              0);
    BOOL present = FALSE;
    BOOL defaulted = FALSE;
    PACL list = nullptr;
    ASSERT_NE(::GetSecurityDescriptorDacl(wanted, &present, &list, &defaulted), 0);
    std::wstring wide(path.begin(), path.end());
    const DWORD set = ::SetNamedSecurityInfoW(wide.data(), SE_FILE_OBJECT,
                                              DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr,
                                              nullptr, list, nullptr);
    ::LocalFree(wanted);
    const std::wstring before = AccessListText(path);
    if (set != ERROR_SUCCESS || before.find(L"WD") == std::wstring::npos) {
        GTEST_SKIP() << "this system keeps no access list for the file";
    }
    // A file made in the same folder gets the folder's list: unless that
    // differs, a rename that dropped the image's list could not be told.
    if (AccessListText(dir.Write("made.tap", "x")) == before) {
        GTEST_SKIP() << "a new file here gets the image's own access list";
    }
    OutputFile file;
    ASSERT_EQ(file.Create(path), 0);
    ASSERT_EQ(file.Write("new tape", 8), 0);
    ASSERT_EQ(file.Publish(), 0);
    ASSERT_EQ(file.Close(), 0);
    EXPECT_EQ(ReadAll(path), test::B("new tape"));
    EXPECT_TRUE(AccessListText(path) == before);
}

// A simulator with the tape attached holds the image open for reading and
// writing (as the C runtime's fopen "r+b" opens it: shared for reading and
// writing, not for deleting). The rewrite goes on: the name cannot take a
// new file, so the image is written in place, and the simulator reads the
// new tape through the handle it holds.
TEST(OutputFile, AnImageASimulatorHoldsOpenIsWrittenInPlace)
{
    TempDir dir;
    const std::string path = dir.Write("attached.tap", "the old tape, attached");
    std::wstring wide(path.begin(), path.end());
    const HANDLE held = ::CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    OutputFile file(8);
    ASSERT_EQ(file.Create(path), 0);
    ASSERT_EQ(file.Write("new tape", 8), 0);
    ASSERT_EQ(file.Publish(), 0);
    EXPECT_EQ(file.InPlaceWay().Reason, InPlaceReason::NameNotReplaced);
    ASSERT_EQ(file.Write("+more", 5), 0);
    ASSERT_EQ(file.Close(), 0);
    char seen[64] = {};
    DWORD got = 0;
    ASSERT_NE(::SetFilePointer(held, 0, nullptr, FILE_BEGIN), INVALID_SET_FILE_POINTER);
    ASSERT_NE(::ReadFile(held, seen, sizeof seen, &got, nullptr), 0);
    EXPECT_EQ(std::string(seen, got), "new tape+more");
    // A second run of ours is still refused while one has the image.
    OutputFile first;
    ASSERT_EQ(first.Create(path), 0);
    OutputFile second;
    EXPECT_EQ(second.Create(path), kImageInUse);
    (void)first.Close();
    ::CloseHandle(held);
    EXPECT_EQ(Entries(dir.Path()), std::vector<std::string> {"attached.tap"});
}
#endif

TEST(OutputFile, CutBackDropsWhatFollowsBufferedOrStored)
{
    TempDir dir;
    const std::string path = dir / "out.tap";
    OutputFile file(8);
    ASSERT_EQ(file.Create(path), 0);
    ASSERT_EQ(file.Write("0123456789", 10), 0);  // stored at once: larger than the buffer
    ASSERT_EQ(file.Write("abc", 3), 0);          // buffered
    EXPECT_EQ(file.CutBack(11), 0);              // inside the buffer
    EXPECT_EQ(file.Position(), 11u);
    EXPECT_EQ(file.CutBack(4), 0);  // inside what the file holds: cut at once
    EXPECT_EQ(ReadAll(path), test::B("0123"));
    EXPECT_EQ(file.StoredPosition(), 4u);
    EXPECT_EQ(file.CutBack(5), kBadPatch);  // past what is stored
    ASSERT_EQ(file.Write("xy", 2), 0);
    ASSERT_EQ(file.Close(), 0);
    EXPECT_EQ(ReadAll(path), test::B("0123xy"));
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

// Bytes built in the buffer's room reach the file where they were committed;
// room that needs a push makes it, and bytes built but not committed move
// along to the front of the new room.
TEST(OutputFile, BytesBuiltInPlaceKeepTheirOrder)
{
    TempDir dir;
    const std::string path = dir / "out";
    OutputFile file(16);
    ASSERT_EQ(file.Create(path), 0);
    ASSERT_EQ(file.Write("ab", 2), 0);

    OutputFile::Room room = file.MakeRoom(6);
    ASSERT_NE(room.Place, nullptr);
    EXPECT_EQ(room.Size, 14u);
    std::memcpy(room.Place, "cdefgh", 6);
    file.Commit(4);  // "cdef"; "gh" is built but not handed over
    EXPECT_EQ(file.Position(), 6u);

    // 12 bytes do not fit behind the 6 buffered: they are pushed out, and
    // "gh" comes along to the front of the room.
    const std::uint8_t* kept = room.Place + 4;
    room = file.MakeRoom(12, kept, 2);
    ASSERT_EQ(room.Outcome, 0);
    ASSERT_NE(room.Place, nullptr);
    EXPECT_EQ(room.Size, 16u);
    EXPECT_EQ(ReadAll(path), test::B("abcdef"));
    std::memcpy(room.Place + 2, "ijkl", 4);
    file.Commit(6);

    EXPECT_EQ(file.MakeRoom(17).Place, nullptr);  // larger than the buffer
    ASSERT_EQ(file.Write("m", 1), 0);
    ASSERT_EQ(file.Close(), 0);
    EXPECT_EQ(ReadAll(path), test::B("abcdefghijklm"));
    EXPECT_EQ(file.MakeRoom(1).Place, nullptr);  // closed
}

TEST(OutputFile, RewindThenTruncateHereCutsOffWhatFollows)
{
    TempDir dir;
    const std::string path = dir / "out.tap";
    OutputFile file;
    ASSERT_EQ(file.Create(path), 0);
    ASSERT_EQ(file.Write("abcdef", 6), 0);
    ASSERT_EQ(file.Rewind(2), 0);
    ASSERT_EQ(file.Write("X", 1), 0);
    ASSERT_EQ(file.TruncateHere(), 0);
    ASSERT_EQ(file.Close(), 0);
    EXPECT_EQ(ReadAll(path), test::B("abX"));

    // Closed without a cut: the file still ends after the last byte written.
    ASSERT_EQ(file.Create(dir / "second.tap"), 0);
    ASSERT_EQ(file.Write("abcdef", 6), 0);
    ASSERT_EQ(file.Rewind(3), 0);
    ASSERT_EQ(file.Close(), 0);
    EXPECT_EQ(ReadAll(dir / "second.tap"), test::B("abc"));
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
    EXPECT_TRUE(IsMissingError(file.Create(dir / "no/such/dir/out.tap").Code()));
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

#ifndef _WIN32  // FIFOs are POSIX's
namespace reelwright {
namespace {

using namespace test;

// A FIFO read once is kept whole in a file of its own, which goes with
// the copy; one that no one writes to is given up as soon as it is asked.
TEST(KeptStream, AFifoIsKeptWholeAndAWaitOnOneEndsWhenAsked)
{
    TempDir dir;
    const std::string fifo = dir / "kit.fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_TRUE(IsReadOnce(fifo));
    EXPECT_FALSE(IsReadOnce(dir.Write("plain.tap", "x")));
    EXPECT_FALSE(IsReadOnce(dir.Path()));
    EXPECT_FALSE(IsReadOnce(dir / "missing"));

    // More than one read's worth, written in pieces with pauses between.
    std::string written;
    for (int i = 0; i < 3 * 1024 * 1024 / 7; ++i) {
        written += static_cast<char>('a' + i % 26);
        written += "piece!";
    }
    std::thread writer([&] {
        std::ofstream out(fifo, std::ios::binary);
        out.write(written.data(), 1000);
        out.flush();
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        out.write(written.data() + 1000, static_cast<std::streamsize>(written.size() - 1000));
    });
    std::uint64_t told = 0;
    Result<KeptStream> kept = KeepStream(fifo, {}, [&told](std::uint64_t copied) { told = copied; });
    writer.join();
    ASSERT_TRUE(kept.Ok()) << ErrorText(kept.Code());
    std::string path;
    {
        const KeptStream copy = std::move(kept).Value();
        path = copy.Path();
        EXPECT_EQ(copy.Size(), written.size());
        EXPECT_EQ(told, written.size());
        EXPECT_EQ(AsText(ReadAll(path)), written);
    }
    EXPECT_FALSE(std::filesystem::exists(path));

    // No writer ever comes: the opening and the wait end once asked.
    int asked = 0;
    const Result<KeptStream> stopped = KeepStream(fifo, [&asked] { return ++asked > 3; }, {});
    ASSERT_FALSE(stopped.Ok());
    EXPECT_EQ(stopped.Code(), EINTR);
    EXPECT_GT(asked, 3);
}

}  // namespace
}  // namespace reelwright
#endif

#ifdef _WIN32  // a named pipe, as a Windows program hands a tape to another
namespace reelwright {
namespace {

using namespace test;

TEST(KeptStream, ANamedPipeIsKeptWholeAndAWaitOnOneEndsWhenAsked)
{
    const std::wstring name = L"\\\\.\\pipe\\reelwright-test-" + std::to_wstring(::GetCurrentProcessId());
    const std::string narrow(name.begin(), name.end());
    const std::string written(3 * 1024 * 1024 + 5, 'p');
    const HANDLE server =
        ::CreateNamedPipeW(name.c_str(), PIPE_ACCESS_OUTBOUND, PIPE_TYPE_BYTE | PIPE_WAIT, 1, 65536, 65536, 0, nullptr);
    ASSERT_NE(server, INVALID_HANDLE_VALUE);
    std::thread writer([&] {
        (void)::ConnectNamedPipe(server, nullptr);
        std::this_thread::sleep_for(std::chrono::milliseconds(150));  // the reader waits first
        std::size_t at = 0;
        while (at < written.size()) {
            DWORD put = 0;
            if (::WriteFile(server, written.data() + at,
                            static_cast<DWORD>(std::min<std::size_t>(65536, written.size() - at)), &put,
                            nullptr) == 0) {
                break;
            }
            at += put;
        }
        ::FlushFileBuffers(server);
        ::DisconnectNamedPipe(server);
        ::CloseHandle(server);
    });
    // A named pipe is told by its name, never opened to be asked (that
    // would take the writer's one connection); a device is asked.
    EXPECT_TRUE(IsReadOnce(narrow));
    EXPECT_TRUE(IsReadOnce("NUL"));
    TempDir dir;
    EXPECT_FALSE(IsReadOnce(dir.Write("plain.tap", "x")));
    Result<KeptStream> kept = KeepStream(narrow, {}, {});
    writer.join();
    ASSERT_TRUE(kept.Ok()) << ErrorText(kept.Code());
    std::string path;
    {
        const KeptStream copy = std::move(kept).Value();
        path = copy.Path();
        EXPECT_EQ(copy.Size(), written.size());
        EXPECT_EQ(AsText(ReadAll(path)), written);
    }
    EXPECT_FALSE(std::filesystem::exists(path));

    // A pipe whose writer never writes: the wait ends once asked.
    const HANDLE silent =
        ::CreateNamedPipeW(name.c_str(), PIPE_ACCESS_OUTBOUND, PIPE_TYPE_BYTE | PIPE_WAIT, 1, 65536, 65536, 0, nullptr);
    ASSERT_NE(silent, INVALID_HANDLE_VALUE);
    int asked = 0;
    const Result<KeptStream> stopped = KeepStream(narrow, [&asked] { return ++asked > 3; }, {});
    EXPECT_FALSE(stopped.Ok());
    EXPECT_GT(asked, 3);
    ::CloseHandle(silent);
}

}  // namespace
}  // namespace reelwright
#endif
