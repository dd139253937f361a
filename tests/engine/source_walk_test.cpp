#include "engine/tape_engine.hpp"

#ifndef _WIN32
#include <sys/socket.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/un.h>
#endif
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "support/app_fixture.hpp"
#include "support/system_codes.hpp"
#include "app/run_control.hpp"

namespace reelwright {
namespace {

using namespace test;

class WalkTest : public SessionTest {
protected:
    WalkTest()
    {
        image = dir / "out.tap";
        SetDestination(image);
        CreateOutput();
        SelectEvery();
    }

    // The paths written, in order, as the "Processing " lines tell them.
    std::vector<std::string> Written() const
    {
        std::vector<std::string> paths;
        for (const std::string& line : Log()) {
            if (line.rfind("Processing ", 0) == 0) {
                paths.push_back(line.substr(11));
            }
        }
        return paths;
    }

    void Extensions(std::initializer_list<const char*> rows)
    {
        engine.Options().Extensions.assign(rows.begin(), rows.end());
    }

    std::string image;
};

TEST(ExtensionSelected, Table)
{
    struct Case {
        const char* name;
        std::vector<std::string> rows;
        bool selected;
    };
    const Case cases[] = {
        {"readme.txt", {".TXT"}, true},
        {"readme.txt", {"  .txt \t"}, true},  // rows are trimmed and upper-cased
        {"readme.txt", {"TXT"}, false},       // no full stop: selects nothing
        {"readme", {".TXT"}, false},
        {"readme", {".*"}, true},           // a name without a dot only by ".*"
        {"ARCHIVE.TAR.GZ", {".GZ"}, true},  // the last full stop
        {"ARCHIVE.TAR.GZ", {".TAR"}, false},
        {".profile", {".PROFILE"}, true},  // a leading only dot: the whole name
        {"a.dat", {"", "", ".BIN", ".DAT"}, true},
        {"a.dat", {"", "", "", ""}, false},  // all blank: nothing
        {" spaced.txt ", {".TXT"}, true},
    };
    for (const Case& c : cases) {
        MemoryControls window;
        SystemClock clock;
        AppSession session(window, clock);
        session.Engine.Options().Extensions = c.rows;
        EXPECT_EQ(session.Engine.ExtensionSelected(c.name), c.selected) << c.name;
    }
}

#ifndef _WIN32  // descriptor limits (setrlimit) are POSIX
TEST_F(WalkTest, ADeepTreeNeedsFewOpenDescriptors)
{
    // 60 levels, a file before and after each subdirectory, under a limit of
    // 40 descriptors more than the test program holds now.
    std::string level = "src";
    for (int depth = 0; depth < 60; ++depth) {
        dir.Write(level + "/a.txt", "a");
        dir.Write(level + "/z.txt", "z");
        level += "/d";
    }
    int open = 0;
    for (int fd = 0; fd < 1024; ++fd) {
        open += ::fcntl(fd, F_GETFD) != -1 ? 1 : 0;
    }
    struct rlimit old {};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &old), 0);
    struct rlimit few = old;
    few.rlim_cur = static_cast<rlim_t>(open + 40);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &few), 0);
    engine.WriteSource(dir / "src", SourceForm::Literal);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &old), 0);
    EXPECT_EQ(FileNumber(), 120u);
    EXPECT_EQ(session.FailuresLogged, 0u) << Log().back();
    // Depth first: every a.txt on the way down, every z.txt on the way back.
    const std::vector<std::string> written = Written();
    ASSERT_EQ(written.size(), 120u);
    EXPECT_EQ(written[59], dir / level.substr(0, level.size() - 2) + "/a.txt");
    EXPECT_EQ(written[60], dir / level.substr(0, level.size() - 2) + "/z.txt");
    EXPECT_EQ(written.back(), dir / "src/z.txt");
}
#endif

#ifndef _WIN32  // built with openat; the Windows form is the test after it
TEST_F(WalkTest, PathsLongerThanTheSystemTakesInOneCallAreWalked)
{
    // 24 levels of 200-character names: a path of over 4,800 bytes, made
    // level by level relative to the one above.
    const std::string name(200, 'n');
    int fd = ::open(dir.MakeDir("deep").c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    std::string path = dir / "deep";
    for (int level = 0; level < 24; ++level) {
        ASSERT_EQ(::mkdirat(fd, name.c_str(), 0755), 0);
        const int next = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY);
        ::close(fd);
        ASSERT_GE(next, 0);
        fd = next;
        path += "/" + name;
    }
    const int file = ::openat(fd, "end.txt", O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(file, 0);
    ASSERT_EQ(::write(file, "end", 3), 3);
    ::close(file);
    ::close(fd);
    ASSERT_GT(path.size(), 4096u);

    engine.WriteSource(dir / "deep", SourceForm::Literal);
    EXPECT_EQ(Written(), std::vector<std::string> {path + "/end.txt"});
    EXPECT_EQ(session.FailuresLogged, 0u) << Log().back();
    EXPECT_EQ(Log().back(), " File " + path + "/end.txt Written to tape as file 1");

    // Taken down level by level too: removing by path would fail.
    std::vector<int> levels = {::open((dir / "deep").c_str(), O_RDONLY | O_DIRECTORY)};
    for (int level = 0; level < 24; ++level) {
        levels.push_back(::openat(levels.back(), name.c_str(), O_RDONLY | O_DIRECTORY));
    }
    EXPECT_EQ(::unlinkat(levels.back(), "end.txt", 0), 0);
    for (std::size_t level = levels.size() - 1; level > 0; --level) {
        ::close(levels[level]);
        EXPECT_EQ(::unlinkat(levels[level - 1], name.c_str(), AT_REMOVEDIR), 0);
    }
    ::close(levels.front());
}
#endif

#ifdef _WIN32
TEST_F(WalkTest, PathsLongerThanTheSystemTakesInOneCallAreWalked)
{
    // 10 levels of 100-character names: a path far past the 260 characters
    // of the classic API (Wine keeps it below the host's own 4,096).
    const std::string name(100, 'n');
    std::string path = dir.MakeDir("deep");
    std::replace(path.begin(), path.end(), '/', '\\');  // the long form takes backslashes only
    const std::filesystem::path top = std::filesystem::path("\\\\?\\" + path);
    std::filesystem::path deep = top;
    engine.Options().Style = PathStyle::Windows;
    for (int level = 0; level < 10; ++level) {
        deep /= name;
        ASSERT_TRUE(std::filesystem::create_directory(deep));
        path += "\\" + name;
    }
    {
        std::ofstream out(deep / "end.txt", std::ios::binary);
        out << "end";
    }
    ASSERT_GT(path.size(), 1000u);

    engine.WriteSource(dir / "deep", SourceForm::Literal);
    path = dir / "deep" + path.substr(dir.Path().size() + 5);
    EXPECT_EQ(Written(), std::vector<std::string> {path + "\\end.txt"});
    EXPECT_EQ(session.FailuresLogged, 0u) << Log().back();
    EXPECT_EQ(Log().back(), " File " + path + "\\end.txt Written to tape as file 1");
    // Taken down level by level through the long form: the classic calls
    // the temporary folder's removal makes cannot reach this far.
    std::filesystem::remove(deep / "end.txt");
    for (; deep != top; deep = deep.parent_path()) {
        EXPECT_TRUE(std::filesystem::remove(deep)) << deep.string();
    }
}
#endif

TEST_F(WalkTest, DepthFirstInNameOrder)
{
    dir.Write("src/a.txt", "a");
    dir.Write("src/m/c.txt", "c");
    dir.Write("src/m/deeper/d.txt", "d");
    dir.Write("src/z.txt", "z");
    engine.WriteSource(dir / "src/*.*", SourceForm::Pattern);
    EXPECT_EQ(Written(), (std::vector<std::string> {dir / "src/a.txt", dir / "src/m/c.txt", dir / "src/m/deeper/d.txt",
                                                    dir / "src/z.txt"}));
    EXPECT_EQ(FileNumber(), 4u);
}

TEST_F(WalkTest, PatternForms)
{
    dir.Write("src/A.TXT", "a");
    dir.Write("src/B.DAT", "b");
    dir.Write("src/C.TXT", "c");
    dir.Write("src/S.TXT/inner.dat", "i");
    dir.Write("src/S.TXT/inner.txt", "i");

    engine.WriteSource(dir / "src/B.DAT", SourceForm::Pattern);  // one file
    EXPECT_EQ(Written(), (std::vector<std::string> {dir / "src/B.DAT"}));

    window.ClearLog();
    engine.WriteSource(dir / "src", SourceForm::Pattern);  // a directory named without a wildcard is walked whole
    EXPECT_EQ(Written().size(), 5u);

    // A wildcard of its own: only matching entries; a matching directory is
    // walked in full, its files still passing the extension list.
    window.ClearLog();
    Extensions({".TXT"});
    engine.WriteSource(dir / "src/*.TXT", SourceForm::Pattern);
    EXPECT_EQ(Written(),
              (std::vector<std::string> {dir / "src/A.TXT", dir / "src/C.TXT", dir / "src/S.TXT/inner.txt"}));
}

TEST_F(WalkTest, ExtensionListFilters)
{
    dir.Write("src/a.txt", "");
    dir.Write("src/b.TXT", "");
    dir.Write("src/c.dat", "");
    dir.Write("src/noext", "");
    Extensions({".TXT"});
    engine.WriteSource(dir / "src/*.*", SourceForm::Pattern);
    EXPECT_EQ(Written(), (std::vector<std::string> {dir / "src/a.txt", dir / "src/b.TXT"}));

    window.ClearLog();
    Extensions({});
    engine.WriteSource(dir / "src/*.*", SourceForm::Pattern);
    EXPECT_TRUE(Written().empty());
}

TEST_F(WalkTest, OutputImageInsideTheTreeIsBypassedByNameOrIdentity)
{
    dir.Write("a.txt", "a");
    Extensions({".TXT"});  // the image's own extension is not selected: it is bypassed all the same
    engine.WriteSource(dir / "*.*", SourceForm::Pattern);
    EXPECT_EQ(Log(), (std::vector<std::string> {"Processing " + dir / "a.txt",
                                                " File " + dir / "a.txt" + " Written to tape as file 1",
                                                " Bypassing " + image}));

#ifdef _WIN32
    // The same image reached through the long form of its directory's path.
    window.ClearLog();
    SelectEvery();
    const std::string alias = "\\\\?\\" + dir.Path();
    engine.Options().Style = PathStyle::Windows;  // the long form takes backslashes only
    engine.WriteSource(alias + "\\*.*", SourceForm::Pattern);
    EXPECT_EQ(Written(), (std::vector<std::string> {alias + "\\a.txt"}));
#else
    // The same image reached through a link to its directory.
    window.ClearLog();
    SelectEvery();
    const std::string alias = dir.Path() + "-alias";
    ASSERT_EQ(::symlink(dir.Path().c_str(), alias.c_str()), 0);
    engine.WriteSource(alias + "/*.*", SourceForm::Pattern);
    ::unlink(alias.c_str());
    EXPECT_EQ(Written(), (std::vector<std::string> {alias + "/a.txt"}));
#endif
    EXPECT_EQ(Log().back(), " Bypassing " + image);
}

#ifndef _WIN32  // FIFOs and sockets in a directory are POSIX
TEST_F(WalkTest, SpecialFilesAreSkippedWithoutBlocking)
{
    dir.Write("src/a.txt", "a");
    ASSERT_EQ(::mkfifo((dir / "src/fifo").c_str(), 0644), 0);
    const std::string socketPath = dir / "src/sock";
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    std::strcpy(address.sun_path, socketPath.c_str());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    dir.Write("src/z.txt", "z");

    engine.WriteSource(dir / "src/*.*", SourceForm::Pattern);
    ::close(fd);
    EXPECT_EQ(Written(), (std::vector<std::string> {dir / "src/a.txt", dir / "src/z.txt"}));
    EXPECT_EQ(session.FailuresLogged, 0u);
}
#endif

#ifndef _WIN32  // symbolic links need a privilege on Windows
TEST_F(WalkTest, LinkLoopIsWalkedOnce)
{
    dir.Write("src/a.txt", "a");
    dir.Write("src/sub/b.txt", "b");
    ASSERT_EQ(::symlink("..", (dir / "src/sub/up").c_str()), 0);
    engine.WriteSource(dir / "src/*.*", SourceForm::Pattern);
    EXPECT_EQ(Written(), (std::vector<std::string> {dir / "src/a.txt", dir / "src/sub/b.txt"}));
    EXPECT_EQ(Log().back(), " Skipping " + dir / "src/sub/up" + " (a link back to a directory being walked)");
}
#endif

#ifndef _WIN32  // symbolic links need a privilege on Windows
TEST_F(WalkTest, DanglingLinkIsReportedAndTheWalkGoesOn)
{
    dir.Write("src/a.txt", "a");
    ASSERT_EQ(::symlink("nowhere.txt", (dir / "src/b.txt").c_str()), 0);
    dir.Write("src/c.txt", "c");
    engine.WriteSource(dir / "src/*.*", SourceForm::Pattern);
    EXPECT_EQ(Written(), (std::vector<std::string> {dir / "src/a.txt", dir / "src/c.txt"}));
    const auto& log = Log();
    EXPECT_NE(std::find(log.begin(), log.end(), "Error 2 on file " + dir / "src/b.txt"), log.end());
    EXPECT_EQ(session.FailuresLogged, 1u);
}
#endif

TEST_F(WalkTest, SourceVanishingAfterTheListingIsReported)
{
    dir.Write("src/a.txt", "a");
    const std::string b = dir.Write("src/b.txt", "b");
    dir.Write("src/c.txt", "c");
    // Between files the window's events run; one of them removes b.txt.
    // The engine opens each file itself here: read ahead, b.txt could be
    // read before it goes (ReadAheadTest covers a file gone before the
    // reader comes to it).
    engine.ReadFilesAhead = false;
    window.OnProcessMessages = [&] { ::unlink(b.c_str()); };
    engine.WriteSource(dir / "src/*.*", SourceForm::Pattern);
    EXPECT_EQ(Written(), (std::vector<std::string> {dir / "src/a.txt", dir / "src/c.txt"}));
    const auto& log = Log();
    const auto error = std::find(log.begin(), log.end(), "Error 2 on file " + b);
    ASSERT_NE(error, log.end());
    EXPECT_EQ(*(error + 1), test::SystemText(test::kNoSuchFile));
}

#ifndef _WIN32  // a directory without read permission: POSIX permission bits
TEST_F(WalkTest, UnreadableDirectoryIsReported)
{
    if (::geteuid() == 0) {
        GTEST_SKIP() << "permissions do not hold for root";
    }
    dir.Write("src/locked/x.txt", "x");
    ASSERT_EQ(::chmod((dir / "src/locked").c_str(), 0), 0);
    engine.WriteSource(dir / "src/*.*", SourceForm::Pattern);
    EXPECT_EQ(Log().front(), "Error 13 on directory " + dir / "src/locked");
    EXPECT_EQ(session.FailuresLogged, 1u);
}
#endif

TEST_F(WalkTest, MissingPatternIsSilent)
{
    engine.WriteSource(dir / "nothing/*.*", SourceForm::Pattern);
    engine.WriteSource(dir / "nothing.txt", SourceForm::Pattern);
    EXPECT_TRUE(Log().empty());
}

TEST_F(WalkTest, StopBeforeTheWalkDoesNothing)
{
    dir.Write("src/a.txt", "a");
    engine.Token().StopRequested = true;
    engine.Token().AbortRequested = true;
    engine.WriteSource(dir / "src/*.*", SourceForm::Pattern);
    EXPECT_TRUE(Log().empty());
    EXPECT_EQ(engine.Counters().BlocksWritten, 0u);
}

TEST_F(WalkTest, StopDuringAFileEndsTheWalkAtEveryLevel)
{
    SetLengths(18, 18);
    dir.Write("src/a/big.txt", std::string(100, 'x'));
    dir.Write("src/a/next.txt", "n");
    dir.Write("src/b.txt", "b");
    window.OnProcessMessages = [&] {
        if (engine.Counters().FileBlocks > 0 && !engine.Token().StopRequested) {
            StopClick(session);
        }
    };
    engine.WriteSource(dir / "src/*.*", SourceForm::Pattern);
    EXPECT_EQ(Written(), (std::vector<std::string> {dir / "src/a/big.txt"}));
    EXPECT_EQ(engine.Counters().FileBlocks, 6u);  // the file in hand ends whole
}

// Runs of small files are read ahead by a thread of their own; the tape
// is the one the engine writes reading each file in turn.
TEST_F(WalkTest, ReadingAheadWritesTheSameTapeAsReadingInTurn)
{
    // Sizes about the largest read ahead, an empty file, files the filter
    // passes over, and a folder among the files.
    std::vector<std::string> expected;
    for (int i = 0; i < 150; ++i) {
        const std::string name = "a" + std::to_string(1000 + i) + (i % 7 == 3 ? ".skp" : ".dat");
        const std::size_t size =
            i == 0 ? 0 : (i % 11 == 5 ? ReadAhead::kLargestFile + (i % 3) - 1 : std::size_t(i) * 37);
        dir.Write("src/" + name, std::string(size, static_cast<char>('A' + i % 26)));
        if (i == 75) {
            for (const char* inner : {"a1075m/x.dat", "a1075m/y.dat", "a1075m/z.skp"}) {
                dir.Write(std::string("src/") + inner, inner);
            }
        }
    }
    for (int i = 0; i < 150; ++i) {
        if (i % 7 != 3) {
            expected.push_back(dir / ("src/a" + std::to_string(1000 + i) + ".dat"));
        }
        if (i == 75) {
            expected.push_back(dir / "src/a1075m/x.dat");
            expected.push_back(dir / "src/a1075m/y.dat");
        }
    }
    Extensions({".DAT"});
    std::vector<Bytes> tapes;
    for (const bool ahead : {true, false}) {
        const std::string path = dir / (ahead ? "ahead.tap" : "in-turn.tap");
        SetDestination(path);
        CreateOutput();
        engine.ReadFilesAhead = ahead;
        engine.InitializeVolume();
        (void)engine.WriteSource(dir / "src", SourceForm::Literal);
        engine.CloseOutput();
        tapes.push_back(ReadAll(path));
    }
    EXPECT_TRUE(SameBytes(tapes[1], tapes[0]));
    std::vector<std::string> twice = expected;
    twice.insert(twice.end(), expected.begin(), expected.end());
    EXPECT_EQ(Written(), twice);
    EXPECT_EQ(session.FailuresLogged, 0u);
}

TEST_F(WalkTest, StopAmongFilesReadAheadEndsAfterTheFileInHand)
{
    for (int i = 0; i < 80; ++i) {
        dir.Write("src/f" + std::to_string(100 + i) + ".dat", std::to_string(i));
    }
    window.OnProcessMessages = [&] {
        if (FileNumber() == 5 && !engine.Token().StopRequested) {
            StopClick(session);
        }
    };
    (void)engine.WriteSource(dir / "src", SourceForm::Literal);
    EXPECT_EQ(FileNumber(), 5u);
    EXPECT_EQ(Written().size(), 5u);
    EXPECT_EQ(Written().back(), dir / "src/f104.dat");

    // The next walk reads the same files ahead afresh.
    window.OnProcessMessages = nullptr;
    engine.Token().Clear();
    (void)engine.WriteSource(dir / "src", SourceForm::Literal);
    EXPECT_EQ(FileNumber(), 85u);
    EXPECT_EQ(Written()[5], dir / "src/f100.dat");
    EXPECT_EQ(Written().back(), dir / "src/f179.dat");
}

TEST_F(WalkTest, AbortDeepInTheTreeStartsTheVolumeOverOnce)
{
    SetLengths(18, 18);
    dir.Write("src/a/b/big.txt", std::string(100, 'x'));
    dir.Write("src/z.txt", "z");
    window.OnProcessMessages = [&] {
        if (engine.Counters().FileBlocks > 0 && !engine.Token().AbortRequested) {
            AbortClick(session);
        }
    };
    window.SetRow(Grid::FileList, 0, dir / "src/*.*");
    StartClick(session);

    // The cut file's line stays visible after the volume was started over.
    EXPECT_EQ(Log(),
              (std::vector<std::string> {"Tape initialized",
                                         " File " + dir / "src/a/b/big.txt" +
                                             " cut short - only its first 2 data block(s) are on the tape, as file 1",
                                         " No file was written in this run", "All Done"}));
    const auto items = SplitTape(Image(image));
    // VOL1, HDR1 HDR2 TM, two blocks (the abort came as the second waited), TM EOF1 EOF2 TM, VOL1.
    ASSERT_EQ(items.size(), 11u);
    EXPECT_EQ(AsText(items[5].Data), std::string(18, 'x'));
    EXPECT_EQ(AsText(items[7].Data).substr(54, 6), "000002");
    EXPECT_EQ(AsText(items[10].Data).substr(0, 4), "VOL1");
    EXPECT_EQ(engine.Counters().BlocksWritten, 1u);
}

TEST_F(WalkTest, ClosingDuringARunSkipsTheNewVolume)
{
    SetLengths(18, 18);
    dir.Write("src/big.txt", std::string(100, 'x'));
    window.OnProcessMessages = [&] {
        if (engine.Counters().FileBlocks > 0) {
            engine.Token().AbortRequested = engine.Token().StopRequested = engine.Token().CloseRequested = true;
        }
    };
    window.SetRow(Grid::FileList, 0, dir / "src/*.*");
    StartClick(session);
    const auto items = SplitTape(Image(image));
    ASSERT_EQ(items.size(), 10u);  // VOL1 and the file, no second VOL1
    EXPECT_TRUE(items.back().IsMark);
}

}  // namespace
}  // namespace reelwright
