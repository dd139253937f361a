/*
 * Exercises WildcardMatch on plain strings and ListMatching on real entries made in a temporary
 * directory. ListMatching takes a directory and name pattern as one string and gives back a
 * Listing, which holds the entries found and an error code. Names and AttributesOf reduce a
 * Listing to what the tests compare. Which kinds of entry and attribute can be made depends on the
 * system, so the main attribute test has one body for Windows and another for POSIX.
 */
#include "platform/listing.hpp"

#ifndef _WIN32
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#endif

#include <cstring>
#include <filesystem>

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

namespace reelwright {
namespace {

using test::TempDir;

// Keeps the order of the listing, so comparing the result with a literal vector checks the sorting
// as well as the names.
std::vector<std::string> Names(const Listing& listing)
{
    std::vector<std::string> names;
    for (const auto& entry : listing.Entries) {
        names.push_back(entry.Name);
    }
    return names;
}

// A missing name is recorded with ADD_FAILURE because a fatal assertion can only be used in a
// function returning void. The test then goes on with 0 as the attributes.
std::uint32_t AttributesOf(const Listing& listing, const std::string& name)
{
    for (const auto& entry : listing.Entries) {
        if (entry.Name == name) {
            return entry.Attributes;
        }
    }
    ADD_FAILURE() << name << " not listed";
    return 0;
}

TEST(WildcardMatch, Table)
{
    struct Case {
        const char* pattern;
        const char* name;
        PathStyle style;
        bool match;
    };
    // "*.*" stands for every name, even README with no dot. A pattern has to use up the whole
    // name: "*.TXT" rejects A.TXT.GZ because .GZ is left over. "?" takes exactly one character, so
    // "A?C" rejects AC. In "a*b*c" against aXXbYYc the stars take XX and YY; without the final c
    // there is nothing for the last letter to match. Case is ignored in the Windows style alone.
    const Case cases[] = {
        {"*.*", "README", PathStyle::Posix, true},      {"*.*", ".profile", PathStyle::Posix, true},
        {"*", "a.b", PathStyle::Posix, true},           {"*.TXT", "A.TXT", PathStyle::Posix, true},
        {"*.TXT", "a.txt", PathStyle::Posix, false},    {"*.TXT", "a.txt", PathStyle::Windows, true},
        {"*.TXT", "A.TXT.GZ", PathStyle::Posix, false}, {"A?C", "ABC", PathStyle::Posix, true},
        {"A?C", "AC", PathStyle::Posix, false},         {"*B*", "ABC", PathStyle::Posix, true},
        {"a*b*c", "aXXbYYc", PathStyle::Posix, true},   {"a*b*c", "aXXbYY", PathStyle::Posix, false},
        {"exact", "exact", PathStyle::Posix, true},
    };
    for (const Case& c : cases) {
        // All rows share this one assertion, so the pattern and name in the message tell which row
        // failed.
        EXPECT_EQ(WildcardMatch(c.pattern, c.name, c.style), c.match) << c.pattern << " ~ " << c.name;
    }
}

#ifdef _WIN32
TEST(Listing, EverythingSortedByNameWithAttributes)
{
    TempDir dir;
    dir.Write("b.txt", "b");
    dir.Write("A.TXT", "a");
    dir.MakeDir("sub");
    const std::string ro = dir.Write("ro.dat", "r");
    // Windows has no separate owner, group and other write bits for a file; taking write
    // permission away sets its read-only attribute.
    std::filesystem::permissions(ro,
                                 std::filesystem::perms::owner_write | std::filesystem::perms::group_write |
                                     std::filesystem::perms::others_write,
                                 std::filesystem::perm_options::remove);

    const Listing listing = ListMatching(dir / "*.*");
    EXPECT_EQ(listing.Error, 0);
    // The Windows listing of a temporary directory is expected without "." and "..", which the
    // POSIX test does expect.
    EXPECT_EQ(Names(listing), (std::vector<std::string> {"A.TXT", "b.txt", "ro.dat", "sub"}));
    EXPECT_EQ(AttributesOf(listing, "A.TXT"), kAttrArchive);
    EXPECT_EQ(AttributesOf(listing, "ro.dat"), kAttrArchive | kAttrReadOnly);
    EXPECT_EQ(AttributesOf(listing, "sub"), kAttrDirectory);
}
#else  // FIFOs, sockets, symbolic links and permission bits are POSIX's
TEST(Listing, EverythingSortedByNameWithAttributes)
{
    TempDir dir;
    dir.Write("b.txt", "b");
    dir.Write("A.TXT", "a");
    dir.Write(".hidden", "h");
    dir.MakeDir("sub");
    const std::string ro = dir.Write("ro.dat", "r");
    // Mode 0444 has no write bit at all, which is what gives ro.dat its read-only attribute.
    ASSERT_EQ(::chmod(ro.c_str(), 0444), 0);
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0644), 0);
    // symlink does not check its target, so a link to a name that does not exist can be made.
    ASSERT_EQ(::symlink("nowhere", (dir / "dangling").c_str()), 0);
    // A relative target is resolved from the directory holding the link, so this one leads to the
    // sub made above.
    ASSERT_EQ(::symlink("sub", (dir / "linkdir").c_str()), 0);

    const Listing listing = ListMatching(dir / "*.*", kNativePathStyle);
    EXPECT_EQ(listing.Error, 0);
    // The order is by character code: "." (46) comes before "A" (65), and "A" before "b" (98).
    EXPECT_EQ(Names(listing), (std::vector<std::string> {".", "..", ".hidden", "A.TXT", "b.txt", "dangling", "fifo",
                                                         "linkdir", "ro.dat", "sub"}));
    EXPECT_EQ(AttributesOf(listing, "A.TXT"), kAttrArchive);
    EXPECT_EQ(AttributesOf(listing, ".hidden"), kAttrArchive | kAttrHidden);
    EXPECT_EQ(AttributesOf(listing, "ro.dat"), kAttrArchive | kAttrReadOnly);
    EXPECT_EQ(AttributesOf(listing, "sub"), kAttrDirectory);
    // The link is followed, so it shows the attributes of the directory it leads to.
    EXPECT_EQ(AttributesOf(listing, "linkdir"), kAttrDirectory);
    EXPECT_EQ(AttributesOf(listing, "fifo"), kAttrSystem);
    EXPECT_EQ(AttributesOf(listing, "dangling"), kAttrArchive);  // so that opening it reports why
    // The leading dot that hides .hidden also hides the directory's own entry.
    EXPECT_EQ(AttributesOf(listing, "."), kAttrDirectory | kAttrHidden);
}

TEST(Listing, SocketIsASystemEntry)
{
    TempDir dir;
    const std::string path = dir / "sock";
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    // The terminating zero needs a byte too, hence >=. With the 108 bytes Linux gives sun_path,
    // the longest path that fits has 107 characters.
    if (path.size() >= sizeof address.sun_path) {
        GTEST_SKIP() << "temporary path too long for a socket";
    }
    std::strcpy(address.sun_path, path.c_str());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    // Binding is what creates the socket's entry in the directory; socket alone leaves nothing to
    // list.
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    const Listing listing = ListMatching(path, kNativePathStyle);
    ::close(fd);
    // A fatal assertion, since the next line would index an empty vector if nothing were listed.
    ASSERT_EQ(listing.Entries.size(), 1u);
    EXPECT_EQ(listing.Entries[0].Attributes, kAttrSystem);
}
#endif

TEST(Listing, PatternsNameOneEntryOrAWildcardSubset)
{
    TempDir dir;
    dir.Write("A.TXT", "");
    dir.Write("B.DAT", "");
    dir.Write("C.TXT", "");
    // A directory with a matching name shows that the wildcard selects by name and not by kind of
    // entry.
    dir.MakeDir("D.TXT");

    EXPECT_EQ(Names(ListMatching(dir / "B.DAT", kNativePathStyle)), (std::vector<std::string> {"B.DAT"}));
    EXPECT_EQ(Names(ListMatching(dir / "*.TXT", kNativePathStyle)),
              (std::vector<std::string> {"A.TXT", "C.TXT", "D.TXT"}));
    // Without a wildcard the directory is listed as one entry, and the four entries inside it are
    // not.
    EXPECT_EQ(Names(ListMatching(dir.Path(), kNativePathStyle)).size(), 1u);  // the directory's own entry
#ifdef _WIN32
    EXPECT_EQ(Names(ListMatching(dir / "b.dat", kNativePathStyle)),
              (std::vector<std::string> {"B.DAT"}));  // as Windows compares
#else
    EXPECT_TRUE(ListMatching(dir / "b.dat", kNativePathStyle).Entries.empty());  // names are exact
#endif
}

TEST(Listing, MissingPathsListNothingWithoutError)
{
    TempDir dir;
    dir.Write("file", "");
    // In turn: a directory that does not exist, a name that does not exist, a plain file used as a
    // directory, and a wildcard that fits nothing in an existing directory.
    for (const std::string& pattern : {dir / "missing/*.*", dir / "missing", dir / "file/*.*", dir / "*.NONE"}) {
        const Listing listing = ListMatching(pattern, kNativePathStyle);
        EXPECT_TRUE(listing.Entries.empty()) << pattern;
        EXPECT_EQ(listing.Error, 0) << pattern;
    }
}

#ifndef _WIN32  // a directory without read permission: POSIX permission bits
TEST(Listing, UnreadableDirectoryReportsTheError)
{
    if (::geteuid() == 0) {
        GTEST_SKIP() << "permissions do not hold for root";
    }
    TempDir dir;
    const std::string locked = dir.MakeDir("locked");
    dir.Write("locked/file", "");
    // Mode 0 takes away reading and entering, so the directory exists but its names cannot be
    // fetched. That has to be told apart from a missing directory, which gives error 0.
    ASSERT_EQ(::chmod(locked.c_str(), 0), 0);
    const Listing listing = ListMatching(locked + "/*.*", kNativePathStyle);
    EXPECT_EQ(listing.Error, EACCES);
}
#endif

}  // namespace
}  // namespace reelwright
