// End-to-end tests of `reelwright-cli write`, run as a separate process.

#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#endif
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>
#include <thread>

#include <map>

#include <regex>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/child_process.hpp"
#include "platform/files.hpp"
#include "platform/paths.hpp"
#include "support/expected_tape.hpp"
#include "support/system_codes.hpp"
#include "support/tape_bytes.hpp"
#include "support/temp_dir.hpp"

namespace reelwright {
namespace {

// A member of a JSON object, or null when it has none (never the undefined
// read of a missing key through a const object); an item of an array, or
// null past its end: a listing without what a test wants fails the test,
// and its later checks still run.
const nlohmann::json& Member(const nlohmann::json& object, const std::string& key)
{
    static const nlohmann::json kNone;
    return object.is_object() && object.contains(key) ? object.at(key) : kNone;
}
const nlohmann::json& Item(const nlohmann::json& array, std::size_t index)
{
    static const nlohmann::json kNone;
    return array.is_array() && index < array.size() ? array.at(index) : kNone;
}

using namespace test;

struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
};

std::string Slurp(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// `source` joined with the `rest` a walk of it found, in the system's form.
std::string WalkedPath(const std::string& source, std::string rest)
{
    std::replace(rest.begin(), rest.end(), '/', Separator(kNativePathStyle));
    return source + rest;
}

// Polls `done` until it holds, for at most 30 seconds: a test waits for
// the program to be where it needs it, however slowly it starts.
bool Soon(const std::function<bool()>& done)
{
    for (int tries = 0; tries < 3000; ++tries) {
        if (done()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// The size of the file at `path`, 0 when there is none.
std::uintmax_t SizeOf(const std::string& path)
{
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    return error ? 0 : size;
}

#ifndef _WIN32
// Waits until the process `pid` catches `signal` (its handler is in place),
// so a signal sent next meets the program, not its start-up.
bool CatchesSoon(pid_t pid, int signal)
{
    const std::string status = "/proc/" + std::to_string(pid) + "/status";
    for (int tries = 0; tries < 1000; ++tries) {
        std::ifstream in(status);
        std::string line;
        while (std::getline(in, line)) {
            if (line.rfind("SigCgt:", 0) == 0 &&
                ((std::stoull(line.substr(7), nullptr, 16) >> (signal - 1)) & 1U) != 0) {
                return true;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}
#endif

class CliTest : public ::testing::Test {
protected:
    // Starts the program with its output going to files.
    ProcessId Start(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv = {})
    {
        std::vector<std::string> argv = {REELWRIGHT_CLI_PATH};
        argv.insert(argv.end(), args.begin(), args.end());
        return StartChild(argv, "SOURCE_DATE_EPOCH=", extraEnv, work / "stdout", work / "stderr");
    }

    // Waits for the program; one still running after `limit` is ended.
    Outcome Wait(ProcessId child, std::chrono::seconds limit = std::chrono::seconds(120))
    {
        Outcome outcome;
        outcome.status = WaitForChild(child, limit);
        outcome.out = Slurp(work / "stdout");
        outcome.err = Slurp(work / "stderr");
        return outcome;
    }

    Outcome Run(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv = {})
    {
        return Wait(Start(args, extraEnv));
    }

    TempDir dir;   // sources and images
    TempDir work;  // the program's captured output
};

TEST_F(CliTest, WritesATreeByteForByte)
{
    dir.Write("src/a.txt", "hello");
    dir.Write("src/sub/b.dat", std::string(100, 'b'));
    const std::string image = dir / "out.tap";
    const Outcome run = Run({"write", "--output", image, "--volser", "abc", "--owner", "me", "--lrecl", "80",
                             "--blksize", "160", "--date", "2024-01-05", dir / "src"});
    ASSERT_EQ(run.status, 0) << run.err;
    // The walk joins names with the system's separator.
    const std::string a = WalkedPath(dir / "src", "/a.txt");
    const std::string b = WalkedPath(dir / "src", "/sub/b.dat");
    EXPECT_EQ(run.out, "Tape initialized\nProcessing " + a + "\n File " + a +
                           " Written to tape as file 1\nProcessing " + b + "\n File " + b +
                           " Written to tape as file 2\nAll Done\n");
    EXPECT_EQ(run.err, "");

    const Bytes expected =
        Record(Vol1("ABC", "ME")) +
        LabelledFile("A.TXT            ", 1, 160, 80, {B("hello") + Repeat(0, 75) + Repeat('^', 80)}, "ABC") +
        LabelledFile("B.DAT            ", 2, 160, 80, {B(std::string(100, 'b')) + Repeat(0, 60)}, "ABC") + Mark() +
        Mark();
    EXPECT_TRUE(SameBytes(expected, ReadAll(image)));
}

TEST_F(CliTest, ExtensionsFilesAndOrderOfSources)
{
    dir.Write("src/a.txt", "a");
    dir.Write("src/b.dat", "b");
    const std::string single = dir.Write("single.bin", "s");
    const Outcome run = Run({"write", "--output", dir / "out.tap", "--ext", "*.txt", "--ext", ".BIN", "--quiet",
                             dir / "src", single, dir / "src/b.dat"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "");  // --quiet
    const auto items = SplitTape(ReadAll(dir / "out.tap"));
    std::vector<std::string> names;
    for (const auto& item : items) {
        const std::string text = AsText(item.Data);
        if (text.rfind("HDR1", 0) == 0) {
            names.push_back(text.substr(4, 17));
        }
    }
    // The extension list filters directories; a file named as a source is
    // written whatever its extension.
    EXPECT_EQ(names, (std::vector<std::string> {"A.TXT            ", "SINGLE.BIN       ", "B.DAT            "}));
}

TEST_F(CliTest, SourceDateEpochFixesTheLabelDates)
{
    dir.Write("a.txt", "a");
    const Outcome run = Run({"write", "--output", dir / "out.tap", "--quiet", dir / "a.txt"},
                            {"SOURCE_DATE_EPOCH=1734220800"});  // 2024-12-15T00:00Z
    ASSERT_EQ(run.status, 0) << run.err;
    const auto items = SplitTape(ReadAll(dir / "out.tap"));
    ASSERT_GT(items.size(), 1u);
    EXPECT_EQ(AsText(items[1].Data).substr(41, 12), "024350025014");
}

TEST_F(CliTest, UsageErrorsWriteNothing)
{
    dir.Write("a.txt", "a");
    const std::string image = dir / "out.tap";
    const std::vector<std::vector<std::string>> cases = {
        {"--lrecl", "0"},
        {"--lrecl", "abc"},
        {"--lrecl", "65535"},
        {"--blksize", "17"},
        {"--blksize", "70000"},
        {"--blksize", "x"},
        {"--lrecl", "1024", "--blksize", "512"},
        {"--date", "2024-02-30"},
        {"--ext", "."},
        {"--ext", ".tar.gz"},  // the extension is what follows the last dot: it could never match
        {"--ext", "txt."},
        {"--volser", "DISK0123"},
        {"--owner", "ELEVEN CHARS"},
        {"--blksize", "100"},  // below the default record length
        {"--date", "1899-12-31"},
        {"--date", "2200-01-01"},
        {"--guest", "vax"},
        {"--text", "maybe"},
        {"--guest", "rt11", "--blksize", "1024"},      // RT-11 reads 512-byte blocks only
        {"--guest", "vms", "--blksize", "65536"},      // above what VMS reads
        {"--guest", "rsts", "--lrecl", "80"},          // RSTS/E files go as byte streams
        {"--guest", "rsts", "--date", "2036-01-01"},   // past RSTS/E's dates
        {"--text", "yes"},                             // the described layout never converts
        {"--guest", "dos11", "--blksize", "1024"},     // DOS-11 records are 512 bytes
        {"--guest", "dos11", "--date", "2036-01-01"},  // past what the header's date word holds
        {"--guest", "dos11", "--lrecl", "80"},
        {"--guest", "dos11", "--uic", "8,1"},  // UICs are octal
        {"--guest", "dos11", "--uic", "400,1"},
        {"--guest", "rt11", "--uic", "1,1"},  // only a DOS-11 header carries one
        {"--no-such-option"},
    };
    for (const auto& extra : cases) {
        std::vector<std::string> args = {"write", "--output", image};
        args.insert(args.end(), extra.begin(), extra.end());
        args.push_back(dir / "a.txt");
        const Outcome run = Run(args);
        EXPECT_EQ(run.status, 2) << extra[0];
        EXPECT_NE(run.err, "") << extra[0];
        EXPECT_NE(::access(image.c_str(), F_OK), 0) << extra[0] << ": the image was written";
    }

    const Outcome missing = Run({"write", "--output", image, dir / "no-such-source"});
    EXPECT_EQ(missing.status, 2);
    EXPECT_NE(missing.err.find("no-such-source"), std::string::npos) << missing.err;
    EXPECT_NE(::access(image.c_str(), F_OK), 0);

#ifndef _WIN32  // FIFOs in a directory are POSIX's
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0644), 0);
    EXPECT_EQ(Run({"write", "--output", image, dir / "fifo"}).status, 2);  // named, but not a file
    EXPECT_NE(::access(image.c_str(), F_OK), 0);
#endif

    EXPECT_EQ(Run({"write", dir / "a.txt"}).status, 2);      // no --output
    EXPECT_EQ(Run({"write", "--output", image}).status, 2);  // no source
}

TEST_F(CliTest, RefusedValueNamesTheCause)
{
    dir.Write("a.txt", "a");
    const Outcome run = Run({"write", "--output", dir / "out.tap", "--lrecl", "0", dir / "a.txt"});
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("--lrecl: must lie between 1 and 65534"), std::string::npos) << run.err;
    const Outcome huge = Run({"write", "--output", dir / "out.tap", "--blksize", "2147483648", dir / "a.txt"});
    EXPECT_EQ(huge.status, 2);
    EXPECT_NE(huge.err.find("--blksize: must lie between 18 and 65536"), std::string::npos) << huge.err;
    const Outcome alone = Run({"write", "--output", dir / "out.tap", "--blksize", "100", dir / "a.txt"});
    EXPECT_NE(alone.err.find("give --lrecl too"), std::string::npos) << alone.err;
}

TEST_F(CliTest, LargerRecordRaisesTheDefaultBlockSize)
{
    dir.Write("a.txt", "a");
    const Outcome run = Run({"write", "--output", dir / "out.tap", "--lrecl", "1024", "--quiet", dir / "a.txt"});
    ASSERT_EQ(run.status, 0) << run.err;
    const auto items = SplitTape(ReadAll(dir / "out.tap"));
    ASSERT_GT(items.size(), 4u);
    EXPECT_EQ(AsText(items[2].Data).substr(0, 15), "HDR2F0102401024");
    EXPECT_EQ(items[4].Data.size(), 1024u);
}

TEST_F(CliTest, FullDeviceFailsWithCode28)
{
    if (::access("/dev/full", W_OK) != 0) {
        GTEST_SKIP() << "/dev/full is not available";
    }
    dir.Write("a.txt", std::string(5000, 'a'));
    dir.Write("b.txt", std::string(5000, 'b'));
    const Outcome run = Run({"write", "--output", "/dev/full", dir / "a.txt", dir / "b.txt"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.out.find(" IO error 28 Writing outfile"), std::string::npos) << run.out;
    // Nothing is called written, the cause is said once, and no source is read after it.
    EXPECT_EQ(run.out.find("Written to tape"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find(" The tape image takes no more bytes (No space left on device) - the run ends here"),
              std::string::npos)
        << run.out;
    EXPECT_EQ(run.out.find("Processing"), std::string::npos) << run.out;
    EXPECT_NE(run.err, "");
}

TEST_F(CliTest, OutputThatCannotBeCreated)
{
    dir.Write("a.txt", "a");
    const Outcome run = Run({"write", "--output", dir / "missing/out.tap", dir / "a.txt"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out.rfind(" IO error " + std::to_string(kNoSuchDirectory) + " Opening outfile\n", 0), 0u) << run.out;
    EXPECT_EQ(run.out.find("Processing"), std::string::npos) << "sources were walked for an output that is not there";
    EXPECT_NE(run.err.find(SystemText(kNoSuchDirectory)), std::string::npos) << run.err;
}

TEST_F(CliTest, OutputInsideTheTreeUnderAnotherSpelling)
{
    dir.Write("src/a.txt", "a");
    const Outcome run = Run({"write", "--output", dir / "src/../src/out.tap", dir / "src"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find(" Bypassing " + dir / "src/../src/out.tap"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("Processing " + dir / "src/out.tap"), std::string::npos) << run.out;
}

#ifdef _WIN32
// Windows file names ignore case, and the long form names the same file.
TEST_F(CliTest, OutputInsideTheTreeUnderAnotherCaseOrTheLongForm)
{
    dir.Write("src/a.txt", "a");
    for (std::string output : {dir / "SRC/OUT.TAP", "\\\\?\\" + dir.Path() + "\\src\\out.tap"}) {
        std::replace(output.begin() + 4, output.end(), '/', '\\');
        const Outcome run = Run({"write", "--output", output, dir / "src"});
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_NE(run.out.find(" Bypassing " + output), std::string::npos) << run.out;
        EXPECT_EQ(run.out.find("Written to tape as file 2"), std::string::npos) << run.out;
    }
}
#endif

#ifndef _WIN32  // a dangling symbolic link; links need a privilege on Windows
TEST_F(CliTest, FailedSourceGivesStatusOneAndTheRunGoesOn)
{
    dir.Write("src/a.txt", "a");
    ASSERT_EQ(::symlink("nowhere", (dir / "src/b.txt").c_str()), 0);
    dir.Write("src/c.txt", "c");
    const Outcome run = Run({"write", "--output", dir / "out.tap", dir / "src"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.out.find("Error 2 on file " + dir / "src/b.txt\nNo such file or directory\n"), std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find(" File " + dir / "src/c.txt Written to tape as file 2"), std::string::npos) << run.out;
}
#endif

#ifndef _WIN32  // signals sent with kill(); Windows has console events instead
TEST_F(CliTest, InterruptCutsThePartialFileOffAndEndsTheTape)
{
    const std::string small = dir.Write("src/a.txt", "a");
    const std::string big = dir / "src/huge.bin";
    {
        std::ofstream create(big);
    }
    ASSERT_EQ(::truncate(big.c_str(), 16LL << 30), 0);  // sparse: reads as zeros, takes no room
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal);
        const std::string image = dir / "out.tap";
        std::filesystem::remove(image);  // written in place: its size shows how far the run is
        const pid_t pid = Start({"write", "--output", image, "--date", "2024-01-05", "--lrecl", "32768", "--blksize",
                                 "65536", dir / "src"});
        // The handler in place, and the huge file in hand: the small one
        // takes less than a buffer of the image.
        ASSERT_TRUE(CatchesSoon(pid, signal));
        ASSERT_TRUE(Soon([&] { return SizeOf(image) >= std::uintmax_t {4} << 20; }));
        ASSERT_EQ(::kill(pid, signal), 0);
        const Outcome run = Wait(pid, std::chrono::seconds(30));
        EXPECT_EQ(run.status, 128 + signal);
        EXPECT_NE(run.err.find("interrupted"), std::string::npos) << run.err;
        // Every line reaches stdout (a file here), the cut file named as not written.
        EXPECT_NE(run.out.find(" File " + small + " Written to tape as file 1\n"), std::string::npos) << run.out;
        EXPECT_NE(run.out.find(" File " + big + " not written: the run was interrupted"), std::string::npos) << run.out;
        EXPECT_EQ(run.out.find("Written to tape as file 2"), std::string::npos) << run.out;
        EXPECT_NE(run.out.find("All Done\n"), std::string::npos) << run.out;

        // The tape ends after the last whole file: nothing of the cut one is left.
        const Bytes expected =
            Record(Vol1("", "")) +
            LabelledFile("A.TXT            ", 1, 65536, 32768, {B("a") + Repeat(0, 32767) + Repeat('^', 32768)}) +
            Mark() + Mark();
        EXPECT_TRUE(SameBytes(expected, ReadAll(image)));
        EXPECT_EQ(Run({"verify", image}).status, 0);
    }
}
#endif

#ifdef _WIN32
TEST_F(CliTest, CtrlBreakCutsThePartialFileOffAndEndsTheTape)
{
    const std::string small = dir.Write("src/a.txt", "a");
    const std::string big = dir / "src/huge.bin";
    {
        std::ofstream create(big);
    }
    std::filesystem::resize_file(big, 16ULL << 30);  // sparse where the file system allows
    const std::string image = dir / "out.tap";
    // Console events go to the processes of one console: this test needs
    // one to share with the program.
    if (::GetConsoleWindow() == nullptr) {
        ::AllocConsole();
    }
    const ProcessId child = Start(
        {"write", "--output", image, "--date", "2024-01-05", "--lrecl", "32768", "--blksize", "65536", dir / "src"});
    // The huge file in hand (the small one takes less than a buffer of the
    // image), which also means the handler has long been in place.
    ASSERT_TRUE(Soon([&] { return SizeOf(image) >= std::uintmax_t {4} << 20; }));
    if (::GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, ::GetProcessId(child)) == 0) {
        const DWORD error = ::GetLastError();
        (void)Wait(child, std::chrono::seconds(0));  // ends it
        GTEST_SKIP() << "console events cannot be sent here (error " << error << "; Wine 8 refuses them)";
    }
    const Outcome run = Wait(child, std::chrono::seconds(60));
    EXPECT_EQ(run.status, 128 + 2);  // as SIGINT on other systems
    EXPECT_NE(run.err.find("interrupted"), std::string::npos) << run.err;
    const std::string a = WalkedPath(dir / "src", "/a.txt");
    const std::string huge = WalkedPath(dir / "src", "/huge.bin");
    EXPECT_NE(run.out.find(" File " + a + " Written to tape as file 1\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find(" File " + huge + " not written: the run was interrupted"), std::string::npos) << run.out;
    const Bytes expected =
        Record(Vol1("", "")) +
        LabelledFile("A.TXT            ", 1, 65536, 32768, {B("a") + Repeat(0, 32767) + Repeat('^', 32768)}) + Mark() +
        Mark();
    EXPECT_TRUE(SameBytes(expected, ReadAll(image)));
}
#endif

TEST_F(CliTest, ARunThatWritesNoFileSaysSo)
{
    dir.Write("src/a.txt", "a");
    const Outcome run = Run({"write", "--output", dir / "out.tap", "--ext", "md", dir / "src"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("no file matched"), std::string::npos) << run.err;
}

// An existing image stays as it was when a run writes no file into it:
// nothing matched, an empty directory, or every file failed.
TEST_F(CliTest, ARunThatWritesNoFileLeavesAnExistingImageAsItWas)
{
    dir.Write("src/a.txt", "a");
    dir.MakeDir("empty");
    const std::string image = dir / "old.tap";
    ASSERT_EQ(Run({"write", "--output", image, "--date", "2024-01-05", dir / "src"}).status, 0);
    const Bytes before = ReadAll(image);
    struct Case {
        const char* what;
        std::vector<std::string> args;
        int status;
        const char* says;
    };
    const std::vector<Case> cases = {
        {"no extension matches", {"--ext", "md", dir / "src"}, 1, "no file matched: '"},
        {"an empty directory", {dir / "empty"}, 1, "no file matched: '"},
        {"the image itself as the only source", {image}, 1, "no file matched: '"},
        // Refused before anything is opened.
        {"a record length the guest cannot read", {"--guest", "rsx", "--lrecl", "8193", dir / "src"}, 2, "--lrecl"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> args = {"write", "--output", image};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const Outcome run = Run(args);
        EXPECT_EQ(run.status, c.status);
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
        if (c.status == 1) {
            EXPECT_NE(run.err.find(image + "' keeps what it held"), std::string::npos) << run.err;
            EXPECT_NE(run.out.find(" No file was written - " + image + " keeps what it held\n"), std::string::npos)
                << run.out;
        }
        EXPECT_EQ(ReadAll(image), before);
    }
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 3);  // nothing left beside it
}

#ifndef _WIN32  // SIGKILL
// A rewrite killed at any moment leaves either the old image, byte for
// byte, or a new tape that verify finds incomplete: never a tape that
// reads as sound but mixes old and new bytes.
TEST_F(CliTest, AKilledRewriteLeavesTheOldImageOrAVisiblyIncompleteNewOne)
{
    const std::string image = dir / "disk.tap";
    const std::string small = dir.Write("src/a.txt", "a");
    ASSERT_EQ(Run({"write", "--output", image, "--date", "2024-01-05", small}).status, 0);
    const Bytes before = ReadAll(image);
    const std::string huge = dir / "src/z-huge.bin";
    {
        std::ofstream create(huge);
    }
    ASSERT_EQ(::truncate(huge.c_str(), 16LL << 30), 0);  // sparse: reads as zeros, takes no room

    // The huge file first: killed inside it, the old image is still there.
    const auto staged = [&] {
        std::uintmax_t size = 0;
        for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) {
            if (entry.path().filename().string().rfind("disk.tap.new-", 0) == 0) {
                size = std::max(size, SizeOf(entry.path().string()));
            }
        }
        return size;
    };
    pid_t pid = Start({"write", "--output", image, "--date", "2024-01-06", huge, small});
    ASSERT_TRUE(Soon([&] { return staged() >= std::uintmax_t {4} << 20; }));
    ASSERT_EQ(::kill(pid, SIGKILL), 0);
    (void)Wait(pid);
    EXPECT_EQ(ReadAll(image), before);

    // Interrupted there, the run drops the file and ends: the old image as it was.
    pid = Start({"write", "--output", image, "--date", "2024-01-06", huge, small});
    ASSERT_TRUE(CatchesSoon(pid, SIGINT));
    ASSERT_TRUE(Soon([&] { return staged() >= std::uintmax_t {4} << 20; }));
    ASSERT_EQ(::kill(pid, SIGINT), 0);
    const Outcome interrupted = Wait(pid);
    EXPECT_EQ(interrupted.status, 130);
    EXPECT_NE(interrupted.out.find(" No file was written - " + image + " keeps what it held"), std::string::npos)
        << interrupted.out;
    EXPECT_EQ(ReadAll(image), before);

    // The small file first: once it is whole, the new tape is the image, and
    // killed inside the huge one it is visibly incomplete.
    const auto oldIdentity = IdentityOf(image);
    pid = Start({"write", "--output", image, "--date", "2024-01-06", dir / "src"});
    ASSERT_TRUE(Soon([&] { return IdentityOf(image) != oldIdentity && SizeOf(image) >= std::uintmax_t {4} << 20; }));
    ASSERT_EQ(::kill(pid, SIGKILL), 0);
    (void)Wait(pid);
    EXPECT_NE(ReadAll(image), before);
    const Outcome verify = Run({"verify", image});
    EXPECT_EQ(verify.status, 1);
    EXPECT_NE(verify.out.find("the tape ends inside file 2"), std::string::npos) << verify.out;
    const Outcome list = Run({"list", image});
    EXPECT_NE(list.out.find("A.TXT"), std::string::npos) << list.out;
    EXPECT_NE(list.out.find("Z-HUGE.BIN"), std::string::npos) << list.out;
    EXPECT_NE(list.out.find("incomplete: the tape holds no trailer for this file"), std::string::npos) << list.out;
}
#endif

TEST_F(CliTest, AnImageInUseIsRefusedUntouched)
{
    dir.Write("a.txt", "a");
    const std::string image = dir.Write("busy.tap", "another run's tape");
    {
        OutputFile run;  // as another run holds it
        ASSERT_EQ(run.Create(image), 0);
        const Outcome second = Run({"write", "--output", image, dir / "a.txt"});
        EXPECT_EQ(second.status, 1);
        EXPECT_NE(second.err.find("being written by another run"), std::string::npos) << second.err;
    }
    EXPECT_EQ(AsText(ReadAll(image)), "another run's tape");
#ifdef _WIN32
    // Another program that holds it open and lets nobody else write it: the
    // message says so, and the tape stays.
    const HANDLE held = ::CreateFileW(Wide(image).c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    const Outcome run = Run({"write", "--output", image, dir / "a.txt"});
    ::CloseHandle(held);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("Another program holds the tape image open"), std::string::npos) << run.err;
    EXPECT_EQ(AsText(ReadAll(image)), "another run's tape");
#endif
}

TEST_F(CliTest, AnOutputPipeIsRefusedAtOnce)
{
    dir.Write("a.txt", "a");
#ifdef _WIN32
    const std::string fifo = "\\\\.\\pipe\\reelwright-test-" + std::to_string(::GetCurrentProcessId());
    const HANDLE server = ::CreateNamedPipeW(Wide(fifo).c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE | PIPE_WAIT, 1,
                                             4096, 4096, 0, nullptr);
    ASSERT_NE(server, INVALID_HANDLE_VALUE);
    const Outcome run = Wait(Start({"write", "--output", fifo, dir / "a.txt"}), std::chrono::seconds(10));
    ::CloseHandle(server);
#else
    const std::string fifo = dir / "pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    const Outcome run = Wait(Start({"write", "--output", fifo, dir / "a.txt"}), std::chrono::seconds(10));
#endif
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("Not a regular file or a device"), std::string::npos) << run.err;
}

TEST_F(CliTest, VersionComesFromTheProject)
{
    const Outcome run = Run({"--version"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, std::string("reelwright-cli ") + REELWRIGHT_VERSION_TEXT + "\n");
}

// ------------------------------------------------- list, verify and extract

#ifndef _WIN32  // Linux's /proc
// Files of /proc list 0 bytes whatever they hold: a walk reads them to
// their end, as it would read them named one by one.
TEST_F(CliTest, PseudoFilesListedEmptyAreReadToTheirEnd)
{
    const std::string source = "/proc/sys/kernel/random";
    const std::string bootId = Slurp(source + "/boot_id");  // the same for as long as the machine runs
    if (bootId.size() < 32) {
        GTEST_SKIP() << source << " is not there to read";
    }
    const std::string image = dir / "proc.tap";
    const Outcome write = Run({"write", "--output", image, source});
    EXPECT_NE(write.out.find(" File " + source + "/boot_id Written to tape as file 1"), std::string::npos) << write.out;
    const Outcome extract = Run({"extract", "--file", "1", image, dir / "back"});
    ASSERT_EQ(extract.status, 0);
    ASSERT_FALSE(extract.out.empty());
    std::string expected = bootId;
    expected.resize(512, '\0');  // one record, with its zero fill
    EXPECT_EQ(AsText(ReadAll(extract.out.substr(0, extract.out.find(" (")))), expected);
}
#endif

TEST_F(CliTest, RoundTripWriteVerifyExtract)
{
    const std::size_t sizes[] = {0, 1, 79, 80, 81, 2000, 5000, 123457};
    std::vector<std::pair<std::string, std::string>> sources;  // name on tape, content
    for (std::size_t i = 0; i < std::size(sizes); ++i) {
        std::string content(sizes[i], '\0');
        for (std::size_t k = 0; k < content.size(); ++k) {
            content[k] = static_cast<char>((k * 131 + i * 7) % 251);
        }
        std::string name(1, 'F');  // built piece by piece: GCC 12 misreports "F" + ... (-Wrestrict)
        name += std::to_string(i);
        name += ".DAT";
        dir.Write("tree/" + std::string(i % 2 ? "sub/" : "") + name, content);
        sources.emplace_back(name, content);
    }
    const std::string image = dir / "rt.tap";
    ASSERT_EQ(Run({"write", "--quiet", "--output", image, "--lrecl", "80", "--blksize", "2000", dir / "tree"}).status,
              0);

    const Outcome verify = Run({"verify", image});
    EXPECT_EQ(verify.status, 0) << verify.out;
    EXPECT_EQ(verify.out.rfind("OK: volume", 0), 0u) << verify.out;

    const Outcome list = Run({"list", "--json", image});
    EXPECT_EQ(list.status, 0);
    EXPECT_NE(list.out.find("\"identifier\": \"F7.DAT\""), std::string::npos) << list.out;
    EXPECT_NE(list.out.find("\"faults\": []"), std::string::npos) << list.out;

    const Outcome extract = Run({"extract", image, dir / "back"});
    ASSERT_EQ(extract.status, 0) << extract.err;
    for (const auto& [name, content] : sources) {
        // Equal up to the zero fill of the last record.
        std::string expected = content;
        expected.resize((content.size() + 79) / 80 * 80, '\0');
        EXPECT_TRUE(AsText(ReadAll(dir / ("back/" + name))) == expected) << name;
    }

    // Once more into the same place: nothing is overwritten without --force.
    EXPECT_EQ(Run({"extract", "--file", "2", image, dir / "back"}).status, 1);
    EXPECT_EQ(Run({"extract", "--file", "2", "--force", image, dir / "back"}).status, 0);
    EXPECT_EQ(Run({"extract", "--file", "99", image, dir / "none"}).status, 1);
}

TEST_F(CliTest, GuestTapesAreWrittenListedVerifiedAndExtracted)
{
    const std::string text = "first line\r\nsecond line\r\n";
    std::string binary(1536, '\0');
    for (std::size_t i = 0; i < binary.size(); ++i) {
        binary[i] = static_cast<char>((i * 37) % 256);
    }
    dir.Write("src/Hello World.txt", text);
    dir.Write("src/data.bin", binary);
    for (const char* guest : {"vms", "rsx", "rsts", "rt11", "dos11"}) {
        SCOPED_TRACE(guest);
        const std::string image = dir / (std::string(guest) + ".tap");
        const Outcome write = Run({"write", "--guest", guest, "--date", "2024-01-05", "--output", image,
                                   dir / "src/Hello World.txt", dir / "src/data.bin"});
        ASSERT_EQ(write.status, 0) << write.out << write.err;
        EXPECT_EQ(write.out.rfind(std::string("Guest ") + guest + " (", 0), 0u) << write.out;

        const Outcome verify = Run({"verify", "--guest", guest, image});
        EXPECT_EQ(verify.status, 0) << verify.out;

        const Outcome list = Run({"list", image});
        const std::string name = std::string(guest) == "vms"   ? "HELLO_WORLD.TXT"
                                 : std::string(guest) == "rsx" ? "HELLOWORL.TXT"
                                                               : "HELLOW.TXT";
        EXPECT_NE(list.out.find(name), std::string::npos) << list.out;
        EXPECT_NE(write.out.find("  as " + name + " (text)"), std::string::npos) << write.out;

        const Outcome extract = Run({"extract", image, dir / (std::string(guest) + "-back")});
        ASSERT_EQ(extract.status, 0) << extract.err;
        const std::string back = AsText(ReadAll(dir / (std::string(guest) + "-back/" + name)));
        // Host text, whatever form the guest keeps it in.
#ifdef _WIN32
        EXPECT_EQ(back, "first line\r\nsecond line\r\n");
#else
        EXPECT_EQ(back, "first line\nsecond line\n");
#endif
        EXPECT_EQ(AsText(ReadAll(dir / (std::string(guest) + "-back/DATA.BIN"))), binary);
    }

    // What list shows of a VMS tape: format, carriage control, system code and HDR3.
    const Outcome vmsList = Run({"list", dir / "vms.tap"});
    EXPECT_NE(vmsList.out.find("HELLO_WORLD.TXT     D      2048     15"), std::string::npos) << vmsList.out;
    EXPECT_NE(vmsList.out.find("DATA.BIN            F  M   2048    512"), std::string::npos) << vmsList.out;
    EXPECT_NE(vmsList.out.find("system DECFILE11A  HDR3 000B0202000000000001000000000000"), std::string::npos)
        << vmsList.out;
    const Outcome vmsJson = Run({"list", "--json", dir / "vms.tap"});
    const nlohmann::json listed = nlohmann::json::parse(vmsJson.out);
    EXPECT_EQ(Member(listed, "files").size(), 2u);
    const nlohmann::json& data = Item(Member(listed, "files"), 1);
    EXPECT_EQ(Member(data, "identifier"), "DATA.BIN");
    EXPECT_EQ(Member(data, "recordFormat"), "F");
    EXPECT_EQ(Member(data, "carriageControl"), "M");
    EXPECT_EQ(Member(data, "systemCode"), "DECFILE11A");
    EXPECT_EQ(Member(data, "blockLength"), 2048);
    EXPECT_EQ(Member(data, "recordLength"), 512);

    // A tape in the described layout, judged for RT-11 and for RSTS/E.
    const std::string described = dir / "described.tap";
    ASSERT_EQ(Run({"write", "--quiet", "--date", "2024-01-05", "--blksize", "1024", "--output", described,
                   dir / "src/Hello World.txt"})
                  .status,
              0);
    const Outcome rt11 = Run({"verify", "--guest", "rt11", described});
    EXPECT_EQ(rt11.status, 1);
    EXPECT_NE(rt11.out.find("rt11: HDR2 block length 1024: RT-11 reads blocks of 512 bytes only"), std::string::npos)
        << rt11.out;
    EXPECT_NE(rt11.out.find("rt11: name HELLO_WORLD.TXT is not one RT-11 accepts"), std::string::npos) << rt11.out;
    const Outcome rsts = Run({"verify", "--guest", "rsts", described});
    EXPECT_NE(rsts.out.find("RSTS/E reads years past 1999 in its own form"), std::string::npos) << rsts.out;
    EXPECT_EQ(Run({"verify", "--guest", "vax", described}).status, 2);
}

TEST_F(CliTest, Dos11TapesTakeAUicAndSayWhatTheyRefuse)
{
    dir.Write("notes.txt", "a\n");
    dir.Write("prog.bin", std::string(3000, '\xC5'));
    const std::string image = dir / "d.tap";

    const Outcome block = Run({"write", "--guest", "dos11", "--blksize", "1024", "--output", image, dir / "notes.txt"});
    EXPECT_NE(block.err.find("--blksize 1024: dos11 reads blocks of 512 bytes only"), std::string::npos) << block.err;
    const Outcome late =
        Run({"write", "--guest", "dos11", "--date", "2036-01-01", "--output", image, dir / "notes.txt"});
    EXPECT_NE(late.err.find("the date 2036-01-01: dos11 file headers carry dates of the years 1970 to 2035 only"),
              std::string::npos)
        << late.err;
    const Outcome uic = Run({"write", "--guest", "rsx", "--uic", "1,1", "--output", image, dir / "notes.txt"});
    EXPECT_NE(uic.err.find("--uic 1,1: only dos11 tapes carry a UIC"), std::string::npos) << uic.err;
    const Outcome octal = Run({"write", "--guest", "dos11", "--uic", "1,8", "--output", image, dir / "notes.txt"});
    EXPECT_NE(octal.err.find("each an octal number of 0 to 377"), std::string::npos) << octal.err;

    const Outcome write = Run({"write", "--guest", "dos11", "--uic", "[200,3]", "--volser", "TAPE1", "--date",
                               "2026-12-17", "--output", image, dir / "notes.txt", dir / "prog.bin"});
    ASSERT_EQ(write.status, 0) << write.err;
    EXPECT_NE(write.err.find("note: a dos11 tape has no volume label: --volser and --owner are not written"),
              std::string::npos)
        << write.err;
    EXPECT_NE(write.out.find("  as PROG.BIN (binary)"), std::string::npos) << write.out;
    // The first header's UIC word: member 3, then group 0200; the date word
    // (2026 - 1970) * 1000 + 351 = 56351 = 0xDC1F.
    const Bytes tape = ReadAll(image);
    ASSERT_GT(tape.size(), 18u);
    EXPECT_EQ(tape[4 + 6], 3);
    EXPECT_EQ(tape[4 + 7], 0200);
    EXPECT_EQ(tape[4 + 10], 0x1F);
    EXPECT_EQ(tape[4 + 11], 0xDC);

    const Outcome list = Run({"list", image});
    EXPECT_EQ(list.status, 0);
    EXPECT_EQ(list.out,
              "DOS-11 tape (no volume label)  framing simh\n"
              "   # name          uic       prot created      blocks        bytes\n"
              "   1 NOTES.TXT     [200,3]   233  2026-12-17        1          512\n"
              "   2 PROG.BIN      [200,3]   233  2026-12-17        6         3072\n");
    const nlohmann::json json = nlohmann::json::parse(Run({"list", "--json", image}).out);
    EXPECT_EQ(Member(json, "form"), "dos11");
    EXPECT_TRUE(json.is_object() && json.contains("volume")) << json.dump();
    EXPECT_EQ(Member(json, "volume"), nullptr);
    EXPECT_EQ(Member(json, "files").size(), 2u);
    const nlohmann::json& program = Item(Member(json, "files"), 1);
    EXPECT_EQ(Member(program, "identifier"), "PROG.BIN");
    EXPECT_EQ(Member(program, "uic"), "[200,3]");
    EXPECT_EQ(Member(program, "protection"), "233");
    EXPECT_EQ(Member(program, "dataBlocks"), 6);
    const Outcome verify = Run({"verify", "--guest", "dos11", image});
    EXPECT_EQ(verify.status, 0) << verify.out;
    EXPECT_NE(verify.out.find("OK: DOS-11 tape, 2 file(s), 9 record(s), 4 tape mark(s)"), std::string::npos)
        << verify.out;

    // A labelled tape is no DOS-11 tape, and the reverse.
    const Outcome rsx = Run({"verify", "--guest", "rsx", image});
    EXPECT_EQ(rsx.status, 1);
    EXPECT_NE(rsx.out.find("the tape is a DOS-11 tape, without labels"), std::string::npos) << rsx.out;
}

// list --json keeps the first findings of each kind and tells how many
// there are in all.
TEST_F(CliTest, ListJsonCountsEveryFindingBesideTheListsItKeeps)
{
    Bytes image = Record(Vol1("MANY", ""));
    for (int i = 0; i < 150; ++i) {
        image += Record(B("not a label " + std::to_string(i)));
    }
    image += Mark() + Mark();
    const std::string path = dir / "many.tap";
    {
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    }
    const Outcome list = Run({"list", "--json", path});
    EXPECT_EQ(list.status, 1);
    const nlohmann::json json = nlohmann::json::parse(list.out);
    EXPECT_EQ(Member(json, "faultCount"), 150);
    EXPECT_EQ(Member(json, "faults").size(), 100u);
    EXPECT_TRUE(Member(json, "noteCount").is_number());
    const Outcome verify = Run({"verify", path});
    EXPECT_NE(verify.out.find("50 more fault(s) not shown"), std::string::npos) << verify.out;
}

// `list --json` names a form only where it read one: an image that is no
// tape (no framing fits it) and an empty one have none, and no framing.
TEST_F(CliTest, ListJsonGivesNoFormForAnImageThatIsNoTape)
{
    const std::string noise = dir / "noise.tap";
    const std::string empty = dir / "empty.tap";
    {
        std::ofstream out(noise, std::ios::binary);
        out << "this is a text file, not a tape image: no framing reads it\n";
        std::ofstream(empty, std::ios::binary).flush();
    }
    for (const std::string& path : {noise, empty}) {
        SCOPED_TRACE(path);
        const Outcome listed = Run({"list", "--json", path});
        EXPECT_EQ(listed.status, 1);
        const nlohmann::json json = nlohmann::json::parse(listed.out);
        EXPECT_EQ(Member(json, "form"), nullptr);
        EXPECT_EQ(Member(json, "files").size(), 0u);
    }
    EXPECT_EQ(Member(nlohmann::json::parse(Run({"list", "--json", noise}).out), "framing"), nullptr);
}

// A tape without labels, as the three commands give it: a row per file,
// one note, every byte home under names by place.
TEST_F(CliTest, AnUnlabelledTapeIsListedVerifiedAndExtractedAsOne)
{
    // A 12-byte boot record, then 300 card images in one file.
    Bytes image = Record(B("BOOT\x01\x02\x03\x04\x05\x06\x07\x08")) + Mark();
    std::string cards;
    for (int i = 0; i < 300; ++i) {
        const std::string card = "CARD " + std::to_string(i) + std::string(80 - 5 - std::to_string(i).size(), ' ');
        image += Record(B(card));
        cards += card;
    }
    image += Mark() + Mark();
    const std::string path = dir / "cards.tap";
    {
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    }
    const Outcome list = Run({"list", path});
    EXPECT_EQ(list.status, 0);
    // The second file begins after the first record (20 bytes) and its mark.
    EXPECT_EQ(list.out,
              "Unlabelled tape (no volume label)  framing simh\n"
              "   #       offset  records smallest  largest        bytes  extracted as\n"
              "   1            0        1       12       12           12  file-0001.bin\n"
              "   2           24      300       80       80        24000  file-0002.bin\n");
    const nlohmann::json json = nlohmann::json::parse(Run({"list", "--json", path}).out);
    EXPECT_EQ(Member(json, "form"), "unlabelled");
    EXPECT_EQ(Member(json, "volume"), nullptr);
    EXPECT_EQ(Member(Item(Member(json, "files"), 1), "records"), 300);
    EXPECT_EQ(Member(json, "faultCount"), 0);
    EXPECT_EQ(Member(json, "noteCount"), 1);

    const Outcome verify = Run({"verify", path});
    EXPECT_EQ(verify.status, 0) << verify.out;
    EXPECT_NE(verify.out.find("OK: unlabelled tape, 2 file(s), 301 record(s), 3 tape mark(s)"), std::string::npos)
        << verify.out;
    const Outcome forGuest = Run({"verify", "--guest", "vms", path});
    EXPECT_EQ(forGuest.status, 1);
    EXPECT_NE(forGuest.out.find("copies no file from it by name"), std::string::npos) << forGuest.out;

    const Outcome extract = Run({"extract", path, dir / "out"});
    EXPECT_EQ(extract.status, 0) << extract.out << extract.err;
    EXPECT_EQ(AsText(ReadAll(dir / "out/file-0001.bin")), "BOOT\x01\x02\x03\x04\x05\x06\x07\x08");
    EXPECT_EQ(AsText(ReadAll(dir / "out/file-0002.bin")), cards);
}

TEST_F(CliTest, VerifyReportsFaultsWithOffsets)
{
    dir.Write("a.txt", std::string(1000, 'a'));
    const std::string image = dir / "bad.tap";
    ASSERT_EQ(Run({"write", "--quiet", "--output", image, dir / "a.txt"}).status, 0);
    Bytes tape = ReadAll(image);
    tape.resize(tape.size() - 20);  // the end of tape and part of EOF2 gone
    {
        std::ofstream out(image, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(tape.data()), static_cast<std::streamsize>(tape.size()));
    }
    const Outcome run = Run({"verify", image});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.out.find("FAULT: offset " + std::to_string(88 * 3 + 4 + 2 * (512 + 8) + 4 + 88) + ", file 1"),
              std::string::npos)
        << run.out;
    EXPECT_EQ(Run({"verify", dir / "missing.tap"}).status, 2);
}

// The names written to a tape, in order, from its HDR1 labels.
std::vector<std::string> Identifiers(const Bytes& tape)
{
    std::vector<std::string> names;
    for (const auto& item : SplitTape(tape)) {
        const std::string text = AsText(item.Data);
        if (text.size() == 80 && text.rfind("HDR1", 0) == 0) {
            std::string name = text.substr(4, 17);
            name.erase(name.find_last_not_of(' ') + 1);
            names.push_back(name);
        }
    }
    return names;
}

#ifndef _WIN32  // relative paths through the working directory, hard links, FIFOs
// The image rewritten inside the tree it is written from: neither the old
// tape (listed before the new one took its name), the new one, nor the
// file the new tape waits in is ever read as a source, whatever the
// spelling of the output and the sources.
TEST_F(CliTest, TheImageIsNeverReadAsItsOwnSource)
{
    if (::access("/usr/bin/prlimit", X_OK) != 0) {
        GTEST_SKIP() << "prlimit (util-linux) is not installed";
    }
    // A file large enough not to be read ahead, sorted before the image:
    // once it is on the tape, the new tape takes the image's name, and the
    // walk comes to that name next.
    const std::string tree = dir.MakeDir("work");
    dir.Write("work/a.bin", std::string(3 << 20, 'a'));
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(tree);
    const std::vector<std::vector<std::string>> spellings = {
        {"--output", "img.tap", "."}, {"--output", tree + "/img.tap", "."}, {"--output", "./img.tap", tree}};
    for (const auto& spelling : spellings) {
        SCOPED_TRACE(spelling[1] + " " + spelling[2]);
        for (int round = 0; round < 2; ++round) {
            // Bounded, should the tape chase its own tail.
            std::vector<std::string> argv = {
                "/usr/bin/prlimit", "--fsize=" + std::to_string(16 << 20), REELWRIGHT_CLI_PATH, "write", "--date",
                "2024-01-05"};
            argv.insert(argv.end(), spelling.begin(), spelling.end());
            const Outcome run = Wait(StartChild(argv, "SOURCE_DATE_EPOCH=", {}, work / "stdout", work / "stderr"));
            EXPECT_EQ(run.status, 0) << run.out << run.err;
            EXPECT_EQ(run.out.find("Written to tape as file 2"), std::string::npos) << run.out;
            const Bytes tape = ReadAll(tree + "/img.tap");
            ASSERT_LT(tape.size(), std::size_t {4} << 20);
            EXPECT_EQ(Identifiers(tape), std::vector<std::string> {"A.BIN"});
        }
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(tree), {}), 2);  // a.bin, img.tap
        std::filesystem::remove(tree + "/img.tap");
    }
    std::filesystem::current_path(before);
}

TEST_F(CliTest, AnImageWithTwoNamesIsRewrittenInPlaceAndTheLogSaysWhy)
{
    const std::string image = dir / "disk.tap";
    const std::string other = dir / "same-disk.tap";
    const std::string a = dir.Write("src/a.txt", "a");
    ASSERT_EQ(Run({"write", "--output", image, "--date", "2024-01-05", a}).status, 0);
    std::filesystem::create_hard_link(image, other);
    const std::string b = dir.Write("src/b.txt", "b");
    const Outcome run = Run({"write", "--output", image, "--date", "2024-01-05", b});
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.out.find(" Note: " + image +
                           " is rewritten in place, as it has more than one name and each of them is to see the new "
                           "tape; it keeps the old tape until the new one holds a whole file\n"),
              std::string::npos)
        << run.out;
    const Bytes expected = Record(Vol1("", "")) +
                           LabelledFile("B.TXT            ", 1, 512, 512, {B("b") + Repeat(0, 511)}) + Mark() + Mark();
    EXPECT_TRUE(SameBytes(expected, ReadAll(image)));
    EXPECT_TRUE(SameBytes(expected, ReadAll(other)));
    // A run that writes no file leaves both names as they were.
    const Outcome none = Run({"write", "--output", image, "--ext", "FOR", dir / "src"});
    EXPECT_EQ(none.status, 1);
    EXPECT_TRUE(SameBytes(expected, ReadAll(other)));
}

TEST_F(CliTest, QuietKeepsFailuresOnStandardError)
{
    dir.Write("src/a.txt", "a");
    ASSERT_EQ(::symlink("nowhere", (dir / "src/b.txt").c_str()), 0);
    const Outcome run = Run({"write", "--quiet", "--output", dir / "out.tap", dir / "src"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find("reelwright-cli: Error 2 on file " + dir / "src/b.txt: No such file or directory\n"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(run.err.find("a.txt"), std::string::npos) << run.err;  // what went well stays quiet
}

// An image on a pipe is read forward as it comes, by every reading
// command; a pipe that brings nothing is no tape, never an empty sound one.
TEST_F(CliTest, AnImageOnAPipeIsReadAsItComesAndAnEmptyPipeIsNoTape)
{
    dir.Write("src/a.txt", "alpha\n");
    dir.Write("src/b.bin", std::string(3000, '\x01'));
    const std::string image = dir / "kit.tap";
    ASSERT_EQ(Run({"write", "--quiet", "--output", image, dir / "src"}).status, 0);
    const Bytes tape = ReadAll(image);
    const std::string fifo = dir / "image.fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const bool empty : {false, true}) {
        for (const char* command : {"list", "verify", "extract"}) {
            SCOPED_TRACE(std::string(command) + (empty ? " of an empty pipe" : ""));
            const std::string back = dir / (std::string("back-") + command + (empty ? "-empty" : ""));
            std::vector<std::string> args = {command, fifo};
            if (std::string(command) == "extract") {
                args.push_back(back);
            }
            // The writer at the far end, as a shell pipeline's would be.
            std::thread writer([&] {
                const int fd = ::open(fifo.c_str(), O_WRONLY);
                if (fd >= 0) {
                    (void)WriteAll(fd, tape.data(), empty ? 0 : tape.size());
                    ::close(fd);
                }
            });
            const Outcome run = Run(args);
            writer.join();
            if (empty) {
                EXPECT_EQ(run.status, 1) << run.out << run.err;
                // All three say so in the same words.
                EXPECT_NE((run.out + run.err).find("the image is empty: it holds no tape"), std::string::npos)
                    << run.out << run.err;
                EXPECT_EQ((run.out + run.err).find("VOL1"), std::string::npos) << run.out << run.err;
                continue;
            }
            EXPECT_EQ(run.status, 0) << run.out << run.err;
            if (std::string(command) == "list") {
                EXPECT_NE(run.out.find("A.TXT"), std::string::npos) << run.out;
                EXPECT_NE(run.out.find("B.BIN"), std::string::npos) << run.out;
            } else if (std::string(command) == "extract") {
                // The default tape's fixed 512-byte records, zero-filled.
                EXPECT_EQ(AsText(ReadAll(back + "/A.TXT")), "alpha\n" + std::string(506, '\0'));
                EXPECT_EQ(AsText(ReadAll(back + "/B.BIN")), std::string(3000, '\x01') + std::string(72, '\0'));
            }
        }
    }
}
#endif

// --framing e11 writes the same tape without the pad byte after an odd
// record; list tells the framing from the bytes.
TEST_F(CliTest, WriteFramingE11LeavesOutThePadByte)
{
    const std::string source = dir.Write("src/card.bin", std::string(81, 'c'));
    const std::string simh = dir / "simh.tap";
    const std::string e11 = dir / "e11.tap";
    for (const auto& [image, framing] : {std::pair {simh, "simh"}, std::pair {e11, "e11"}}) {
        ASSERT_EQ(Run({"write", "--date", "2024-01-05", "--lrecl", "81", "--blksize", "81", "--framing", framing,
                       "--output", image, source})
                      .status,
                  0);
    }
    // VOL1, HDR1, HDR2 (88 bytes each), a tape mark, then the block: its
    // length word and 81 bytes; the pad byte of the SimH framing at 353.
    Bytes expected = ReadAll(simh);
    ASSERT_EQ(expected.at(268), 81);
    ASSERT_EQ(expected.at(353), 0);
    expected.erase(expected.begin() + 353);
    EXPECT_TRUE(SameBytes(expected, ReadAll(e11)));
    EXPECT_NE(Run({"list", e11}).out.find("framing e11"), std::string::npos);
    EXPECT_NE(Run({"list", simh}).out.find("framing simh"), std::string::npos);
    EXPECT_EQ(Run({"verify", e11}).status, 0);
    EXPECT_EQ(Run({"write", "--framing", "tpc", "--output", e11, source}).status, 2);
}

// A listing that found faults says so by its status, after the listing.
TEST_F(CliTest, ListOfADamagedTapeExitsOne)
{
    const std::string image = dir / "disk.tap";
    ASSERT_EQ(Run({"write", "--output", image, dir.Write("src/a.txt", "a")}).status, 0);
    EXPECT_EQ(Run({"list", image}).status, 0);
    Bytes tape = ReadAll(image);
    tape.resize(tape.size() - 100);  // cut inside the trailer
    {
        std::ofstream out(image, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(tape.data()), static_cast<std::streamsize>(tape.size()));
    }
    for (const bool json : {false, true}) {
        const Outcome list = json ? Run({"list", "--json", image}) : Run({"list", image});
        EXPECT_EQ(list.status, 1);
        EXPECT_NE(list.out.find("A.TXT"), std::string::npos) << list.out;
    }
}

TEST_F(CliTest, EachExtTakesOneValue)
{
    dir.Write("a.bin", "b");
    dir.Write("d/n.md", "m");
    dir.Write("d/x.txt", "x");
    const Outcome run = Run({"write", "--quiet", "--output", dir / "t.tap", "--ext", "md", dir / "a.bin", dir / "d"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(Identifiers(ReadAll(dir / "t.tap")), (std::vector<std::string> {"A.BIN", "N.MD"}));
}

#ifndef _WIN32  // names holding '*', '?', a trailing blank or a line break cannot exist on Windows
TEST_F(CliTest, ASourceNamesOneFileOrDirectoryByteForByte)
{
    dir.Write("d/a?.txt", "q");
    dir.Write("d/ab.txt", "b");
    dir.Write("d/ac.txt", "c");
    dir.Write("d/notes ", "n");
    dir.Write("d/notes", "N");
    dir.Write("d/line\n", "l");
    dir.Write("d/*/in.txt", "i");
    struct Case {
        std::string source;
        std::vector<std::string> written;
    };
    const Case cases[] = {
        {dir / "d/a?.txt", {"A?.TXT"}},
        {dir / "d/*", {"IN.TXT"}},
        {dir / "d/notes ", {"NOTES          .A"}},
        {dir / "d/line\n", {"LINE_          .A"}},
    };
    for (const Case& c : cases) {
        const std::string image = dir / "t.tap";
        const Outcome run = Run({"write", "--output", image, c.source});
        ASSERT_EQ(run.status, 0) << c.source << run.err;
        EXPECT_EQ(Identifiers(ReadAll(image)), c.written) << c.source;
        // The log shows a line break in a name escaped.
        std::string shown = c.source == dir / "d/*" ? c.source + "/in.txt" : c.source;
        if (shown.back() == '\n') {
            shown.replace(shown.size() - 1, 1, "\\x0A");
        }
        EXPECT_NE(run.out.find(" File " + shown + " Written"), std::string::npos) << run.out;
    }
    // A name that is not there is refused, even when a pattern would match it.
    EXPECT_EQ(Run({"write", "--output", dir / "t.tap", dir / "d/a*.txt"}).status, 2);
}
#endif

TEST_F(CliTest, LabelDatesCarryTheirCentury)
{
    dir.Write("a.txt", "a");
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> env;
        const char* fields;  // HDR1 columns 42-53
        const char* created;
    };
    const Case cases[] = {
        {{"--date", "1985-06-15"}, {}, " 85166 85196", "1985-06-15"},
        {{"--date", "2100-03-01"}, {}, "100060100090", "2100-03-01"},
        {{"--date", "1999-12-20"}, {}, " 99354000019", "1999-12-20"},
        {{}, {"SOURCE_DATE_EPOCH=315532800"}, " 80001 80031", "1980-01-01"},
    };
    for (const Case& c : cases) {
        const std::string image = dir / "t.tap";
        std::vector<std::string> args = {"write", "--quiet", "--output", image};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.push_back(dir / "a.txt");
        const Outcome run = Run(args, c.env);
        ASSERT_EQ(run.status, 0) << run.err;
        const auto items = SplitTape(ReadAll(image));
        ASSERT_GT(items.size(), 1u);
        EXPECT_EQ(AsText(items[1].Data).substr(41, 12), c.fields);
        const Outcome list = Run({"list", image});
        EXPECT_NE(list.out.find(c.created), std::string::npos) << list.out;
    }
    for (const char* epoch : {"-2208988801", "7258118400", "99999999999999999999"}) {  // 1899-12-31, 2200-01-01
        const Outcome run =
            Run({"write", "--output", dir / "e.tap", dir / "a.txt"}, {std::string("SOURCE_DATE_EPOCH=") + epoch});
        EXPECT_EQ(run.status, 2) << epoch;
        EXPECT_NE(run.err.find("SOURCE_DATE_EPOCH"), std::string::npos) << run.err;
    }
}

TEST_F(CliTest, VolumeLabelStandardInColumn80)
{
    dir.Write("a.txt", "a");
    const std::string image = dir / "t.tap";
    ASSERT_EQ(Run({"write", "--quiet", "--output", image, "--volser", "rw1", dir / "a.txt"}).status, 0);
    const Bytes tape = ReadAll(image);
    ASSERT_GT(tape.size(), 88u);
    EXPECT_EQ(tape[4 + 75], ' ');  // column 76
    EXPECT_EQ(tape[4 + 79], '1');  // column 80
    EXPECT_NE(Run({"list", image}).out.find("label standard 1"), std::string::npos);
    EXPECT_EQ(Run({"verify", image}).status, 0);

    // The same tape with column 80 blank, as older tapes of ours were.
    Bytes old = tape;
    old[4 + 79] = ' ';
    old[4 + 75] = '1';
    const std::string oldImage = dir / "old.tap";
    {
        std::ofstream out(oldImage, std::ios::binary);
        out.write(reinterpret_cast<const char*>(old.data()), static_cast<std::streamsize>(old.size()));
    }
    const Outcome verify = Run({"verify", oldImage});
    EXPECT_EQ(verify.status, 1);
    EXPECT_NE(verify.out.find("FAULT: offset 0: VOL1 column 80"), std::string::npos) << verify.out;
}

TEST_F(CliTest, HostileLabelBytesAreShownEscaped)
{
    dir.Write("a.txt", "a");
    const std::string image = dir / "t.tap";
    ASSERT_EQ(Run({"write", "--quiet", "--output", image, dir / "a.txt"}).status, 0);
    Bytes tape = ReadAll(image);
    // VOL1's serial becomes ESC c (a terminal reset); HDR1 and EOF1 get a
    // line feed and an OSC window-title sequence in their identifiers.
    const std::string evil = "\x1b]0;pwned\x07\nX";
    tape[4 + 4] = 0x1B;
    tape[4 + 5] = 'c';
    for (const std::size_t at : {std::size_t {88 + 4 + 4}, std::size_t {88 * 3 + 4 + 520 + 4 + 4 + 4}}) {
        ASSERT_EQ(AsText(Bytes(tape.begin() + static_cast<std::ptrdiff_t>(at) - 4,
                               tape.begin() + static_cast<std::ptrdiff_t>(at))),
                  at < 200 ? "HDR1" : "EOF1");  // the identifier follows the label's name
        std::copy(evil.begin(), evil.end(), tape.begin() + static_cast<std::ptrdiff_t>(at));
    }
    {
        std::ofstream out(image, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(tape.data()), static_cast<std::streamsize>(tape.size()));
    }
    for (const char* command : {"list", "verify"}) {
        const Outcome run = Run({command, image});
        EXPECT_EQ(run.out.find('\x1b'), std::string::npos) << command << ": " << run.out;
        EXPECT_EQ(run.out.find('\x07'), std::string::npos) << command;
    }
    const Outcome list = Run({"list", image});
    EXPECT_NE(list.out.find("Volume \\x1Bc "), std::string::npos) << list.out;
    EXPECT_NE(list.out.find("\\x1B]0;pwned\\x07\\x0AX"), std::string::npos) << list.out;
    // One line per file: the line feed did not break the table (volume,
    // heading, the file, the count of faults).
    EXPECT_EQ(std::count(list.out.begin(), list.out.end(), '\n'), 4) << list.out;
    // Such bytes have no place in a label: verify says so.
    const Outcome verify = Run({"verify", image});
    EXPECT_EQ(verify.status, 1);
    EXPECT_NE(verify.out.find("FAULT: offset 88: label HDR1 holds a byte no label may hold (column 5)"),
              std::string::npos)
        << verify.out;
}

TEST_F(CliTest, UsageMistakesAreNamedAsTheyAre)
{
    struct Case {
        std::vector<std::string> args;
        const char* says;
    };
    const Case cases[] = {
        {{"bogus"}, "unknown command 'bogus': the commands are write, list, verify and extract"},
        {{"extract", "--file", "0", "t.tap", "out"}, "a file number from 1 is wanted"},
        {{"extract", "--file", "x", "t.tap", "out"}, "a file number from 1 is wanted"},
        {{"extract", "--text", "no", "t.tap", "out"}, "auto, yes or keep is wanted"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.front());
        const Outcome run = Run(c.args);
        EXPECT_EQ(run.status, 2);
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find("1797693134862315"), std::string::npos) << run.err;
    }
}

// Text comes home as host text, and each file's line says how it went.
TEST_F(CliTest, ExtractWritesHostTextAndSaysHowEachFileWent)
{
    dir.Write("src/notes.txt", "one\ntwo\n");
    std::string binary(600, '\0');
    for (std::size_t i = 0; i < binary.size(); ++i) {
        binary[i] = static_cast<char>(i * 7);
    }
    dir.Write("src/data.bin", binary);
    const std::string image = dir / "rt.tap";
    ASSERT_EQ(Run({"write", "--guest", "rt11", "--output", image, dir / "src"}).status, 0);
    const Outcome extract = Run({"extract", "--lower", image, dir / "a/b/c"});
    ASSERT_EQ(extract.status, 0) << extract.err;
    const std::string into = dir / "a/b/c" + std::string(1, Separator(kNativePathStyle));
    EXPECT_NE(extract.out.find(into + "data.bin (binary)\n"), std::string::npos) << extract.out;
    EXPECT_NE(extract.out.find(into + "notes.txt (text)\n"), std::string::npos) << extract.out;
#ifdef _WIN32
    EXPECT_EQ(AsText(ReadAll(dir / "a/b/c/notes.txt")), "one\r\ntwo\r\n");
#else
    EXPECT_EQ(AsText(ReadAll(dir / "a/b/c/notes.txt")), "one\ntwo\n");
#endif
    std::string blocks = binary;
    blocks.resize(1024, '\0');  // a binary stream comes back in whole blocks
    EXPECT_EQ(AsText(ReadAll(dir / "a/b/c/data.bin")), blocks);

    const Outcome keep = Run({"extract", "--text", "keep", image, dir / "keep"});
    ASSERT_EQ(keep.status, 0) << keep.err;
    EXPECT_EQ(AsText(ReadAll(dir / "keep/NOTES.TXT")), "one\r\ntwo\r\n");

    const Outcome list = Run({"list", image});
    EXPECT_NE(list.out.find(" 0001 DATA.BIN                      -      - "), std::string::npos) << list.out;
}

#ifndef _WIN32  // file size limits, FIFOs and signals sent with kill()
// Under a file size limit (ulimit -f) the program is not killed by SIGXFSZ:
// the limit is met as a full disk is.
TEST_F(CliTest, AFileSizeLimitIsMetLikeAFullDisk)
{
    if (::access("/usr/bin/prlimit", X_OK) != 0) {
        GTEST_SKIP() << "prlimit (util-linux) is not installed";
    }
    const std::string a = dir.Write("src/a.bin", std::string(100 * 1024, 'a'));
    const std::string b = dir.Write("src/b.bin", std::string(100 * 1024, 'b'));
    dir.Write("src/c.bin", "c");
    const std::string image = dir / "limited.tap";
    const auto limited = [&](std::vector<std::string> args) {
        std::vector<std::string> argv = {"/usr/bin/prlimit", "--fsize=153600", REELWRIGHT_CLI_PATH};
        argv.insert(argv.end(), args.begin(), args.end());
        return Wait(StartChild(argv, "SOURCE_DATE_EPOCH=", {}, work / "stdout", work / "stderr"));
    };
    const Outcome write = limited({"write", "--date", "2024-01-05", "--output", image, dir / "src"});
    EXPECT_EQ(write.status, 1) << write.err;
    EXPECT_NE(write.out.find(" The tape image takes no more bytes (File too large) - the run ends here"),
              std::string::npos)
        << write.out;
    // The tape ends after the last whole file, and reads to its end.
    const Bytes tape = ReadAll(image);
    EXPECT_EQ(Run({"verify", image}).status, 0);
    const Outcome list = Run({"list", image});
    EXPECT_NE(list.out.find("A.BIN"), std::string::npos) << list.out;
    EXPECT_EQ(list.out.find("B.BIN"), std::string::npos) << list.out;
    // VOL1; HDR1 HDR2 TM, 200 framed blocks of 512, TM EOF1 EOF2 TM; TM TM.
    EXPECT_EQ(tape.size(), 88u + 2 * 88u + 4 + 200u * 520u + 4 + 2 * 88u + 4 + 8u);

    // extract: the file it cannot finish (larger than the limit) is named,
    // and nothing of it is left.
    const std::string big = dir / "big.tap";
    const std::string large = dir.Write("large.bin", std::string(200 * 1024, 'l'));
    ASSERT_EQ(Run({"write", "--output", big, a, large}).status, 0);
    const Outcome extract = limited({"extract", big, dir / "back"});
    EXPECT_EQ(extract.status, 1);
    EXPECT_NE(extract.err.find("writing LARGE.BIN failed: File too large"), std::string::npos) << extract.err;
    EXPECT_EQ(AsText(ReadAll(dir / "back/A.BIN")), std::string(100 * 1024, 'a'));
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir / "back")) {
        names.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(names, std::vector<std::string> {"A.BIN"});
}

// A name holding escape sequences or a line break is shown escaped in the
// log: it can neither drive the terminal nor forge a line.
TEST_F(CliTest, WriteShowsHostileNamesEscaped)
{
    const std::string evil = "evil\x1b]0;pwned\x07\n File secret.key Written to tape as file 9.txt";
    dir.Write("src/" + evil, "x");
    const std::string image = dir / "t.tap";
    const Outcome run = Run({"write", "--output", image, dir / "src"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out.find('\x1b'), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find('\x07'), std::string::npos) << run.out;
    EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 4)
        << run.out;  // initialized, processing, written, done
    EXPECT_NE(run.out.find("evil\\x1B]0;pwned\\x07\\x0A File secret.key Written to tape as file 9.txt Written to "
                           "tape as file 1\n"),
              std::string::npos)
        << run.out;
}

TEST_F(CliTest, ExtractWithForceLeavesAFifoAlone)
{
    dir.Write("src/a.txt", "a\n");
    dir.Write("src/b.txt", "b\n");
    const std::string image = dir / "t.tap";
    ASSERT_EQ(Run({"write", "--output", image, dir / "src"}).status, 0);
    dir.MakeDir("out");
    ASSERT_EQ(::mkfifo((dir / "out/A.TXT").c_str(), 0644), 0);
    const Outcome run = Wait(Start({"extract", "--force", image, dir / "out"}), std::chrono::seconds(10));
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("A.TXT: something that is not a regular file has that name"), std::string::npos) << run.err;
    EXPECT_NE(run.out.find("B.TXT (binary)"), std::string::npos) << run.out;
}

// SIGINT and SIGTERM end list, verify and extract promptly; extract leaves
// no partial file behind, under its name or any other.
TEST_F(CliTest, ReadingCommandsStopOnASignal)
{
    // An image whose reading takes long: a volume label, then 2 GiB of
    // nothing (sparse, so it takes no room), read as tape marks.
    const std::string endless = dir / "endless.tap";
    {
        std::ofstream out(endless, std::ios::binary);
        const Bytes vol1 = Record(Vol1("V", ""));
        out.write(reinterpret_cast<const char*>(vol1.data()), static_cast<std::streamsize>(vol1.size()));
    }
    ASSERT_EQ(::truncate(endless.c_str(), 2LL << 30), 0);
    for (const char* command : {"list", "verify", "extract"}) {
        for (const int signal : {SIGINT, SIGTERM}) {
            SCOPED_TRACE(std::string(command) + " " + std::to_string(signal));
            std::vector<std::string> args = {command, endless};
            if (std::string(command) == "extract") {
                args.push_back(dir / "endless-out");
            }
            const pid_t pid = Start(args);
            ASSERT_TRUE(CatchesSoon(pid, signal));
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            ASSERT_EQ(::kill(pid, signal), 0);
            const Outcome run = Wait(pid, std::chrono::seconds(5));
            EXPECT_EQ(run.status, 128 + signal) << run.err;
            EXPECT_NE(run.err.find("interrupted"), std::string::npos) << run.err;
        }
    }

    // A large file being extracted when the signal comes: not left anywhere.
    const std::string huge = dir / "src/huge.bin";
    dir.MakeDir("src");
    {
        std::ofstream create(huge);
    }
    ASSERT_EQ(::truncate(huge.c_str(), 1LL << 30), 0);
    const std::string image = dir / "huge.tap";
    ASSERT_EQ(Run({"write", "--output", image, "--lrecl", "32768", "--blksize", "65536", huge}).status, 0);
    std::filesystem::remove(huge);
    const pid_t pid = Start({"extract", image, dir / "back"});
    ASSERT_TRUE(CatchesSoon(pid, SIGINT));
    // Once the file being extracted exists, beside where it will go.
    for (int tries = 0;
         tries < 500 && (!std::filesystem::exists(dir / "back") || std::filesystem::is_empty(dir / "back")); ++tries) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_FALSE(std::filesystem::is_empty(dir / "back"));
    ASSERT_EQ(::kill(pid, SIGINT), 0);
    const Outcome run = Wait(pid, std::chrono::seconds(10));
    EXPECT_EQ(run.status, 130) << run.out << run.err;
    EXPECT_TRUE(std::filesystem::is_empty(dir / "back"));
    std::filesystem::remove(image);
}

// A tape on a pipe that its writer holds open and never writes to: each
// reading command waits in a read, and still ends at once on a signal.
TEST_F(CliTest, AReadThatWaitsOnAPipeEndsOnASignal)
{
    const std::string fifo = dir / "silent.fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const Bytes vol1 = Record(Vol1("V", ""));
    for (const char* command : {"list", "verify", "extract"}) {
        SCOPED_TRACE(command);
        std::vector<std::string> args = {command, fifo};
        if (std::string(command) == "extract") {
            args.push_back(dir / "silent-out");
        }
        const pid_t pid = Start(args);
        // The writer: a volume label, then silence while the pipe stays open.
        const int writer = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
        ASSERT_GE(writer, 0);
        ASSERT_EQ(::write(writer, vol1.data(), vol1.size()), static_cast<ssize_t>(vol1.size()));
        ASSERT_TRUE(CatchesSoon(pid, SIGINT));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        ASSERT_EQ(::kill(pid, SIGINT), 0);
        const Outcome run = Wait(pid, std::chrono::seconds(10));
        ::close(writer);
        EXPECT_EQ(run.status, 130) << run.err;
        EXPECT_NE(run.err.find("interrupted"), std::string::npos) << run.err;
    }
}
#endif

}  // namespace
#ifndef _WIN32  // FIFOs and kill()
// The statuses the README's table and the manual page give, each named by
// its case: "done" -> "0", "interrupted" -> "128 + signal".
std::map<std::string, std::string> StatusesIn(const std::string& path, const std::regex& row, int caseGroup,
                                              int statusGroup)
{
    std::map<std::string, std::string> statuses;
    std::istringstream lines(Slurp(path));
    std::string line;
    std::smatch match;
    while (std::getline(lines, line)) {
        if (std::regex_match(line, match, row)) {
            statuses[match[caseGroup].str()] = match[statusGroup].str();
        }
    }
    return statuses;
}

// Every case of the exit-status table, in the README and in the manual
// page alike, is what the program does.
TEST_F(CliTest, EveryExitStatusTheDocumentsGiveIsTheProgramsOwn)
{
    const std::map<std::string, std::string> readme = StatusesIn(
        std::string(REELWRIGHT_SOURCE_DIR) + "/README.md", std::regex(R"(^\| `([a-z-]+)` \|.*\| ([^|]+) \|$)"), 1, 2);
    const std::map<std::string, std::string> manual =
        StatusesIn(std::string(REELWRIGHT_SOURCE_DIR) + "/data/man/reelwright-cli.1",
                   std::regex(R"re(^\.BR "?([0-9][0-9 +a-z]*?)"? " \(([a-z-]+)\)"$)re"), 2, 1);
    EXPECT_EQ(readme, manual);

    const std::string source = dir.Write("src/a.txt", "a line\n");
    const std::string good = dir / "good.tap";
    ASSERT_EQ(Run({"write", "--quiet", "--output", good, source}).status, 0);
    const Bytes tape = ReadAll(good);
    const std::string cut = dir / "cut.tap";
    {
        std::ofstream out(cut, std::ios::binary);
        out.write(reinterpret_cast<const char*>(tape.data()), static_cast<std::streamsize>(tape.size() / 2));
    }
    // Each command's status on `image`, or -1 when they differ.
    const auto reading = [&](const std::string& image) {
        const int list = Run({"list", image}).status;
        const int verify = Run({"verify", image}).status;
        std::filesystem::remove_all(dir / "out");
        const int extract = Run({"extract", image, dir / "out"}).status;
        return list == verify && verify == extract ? list : -1;
    };
    const std::string fifo = dir / "tape.fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // A FIFO that holds the good tape once for each reading.
    const auto throughFifo = [&](const std::vector<std::string>& args) {
        std::thread feeder([&] {
            std::ofstream out(fifo, std::ios::binary);
            out.write(reinterpret_cast<const char*>(tape.data()), static_cast<std::streamsize>(tape.size()));
        });
        const int status = Run(args).status;
        feeder.join();
        return status;
    };
    const std::string big = dir / "big/huge.bin";
    std::filesystem::create_directories(dir / "big");
    {
        std::ofstream create(big);
    }
    ASSERT_EQ(::truncate(big.c_str(), 16LL << 30), 0);  // sparse: reads as zeros, takes no room

    struct Case {
        const char* name;
        std::function<int()> run;
        int forSignal;  // the signal sent, for "128 + signal"
    };
    const Case cases[] = {
        {"done",
         [&] {
             return Run({"write", "--quiet", "--output", dir / "again.tap", source}).status == 0 ? reading(good) : -1;
         },
         0},
        {"write-failed",
         [&] {
             return Run({"write", "--quiet", "--ext", ".none", "--output", dir / "none.tap", dir / "src"}).status;
         },
         0},
        {"output-refused",
         [&] {
             return Run({"write", "--quiet", "--output", fifo, source}).status;
         },
         0},
        {"tape-faulty", [&] { return reading(cut); }, 0},
        {"tape-streamed",
         [&] {
             const int list = throughFifo({"list", fifo});
             const int verify = throughFifo({"verify", fifo});
             std::filesystem::remove_all(dir / "out");
             const int extract = throughFifo({"extract", fifo, dir / "out"});
             return list == verify && verify == extract ? list : -1;
         },
         0},
        {"usage",
         [&] {
             const int option = Run({"list", "--no-such-option", good}).status;
             const int missing = Run({"verify", dir / "missing.tap"}).status;
             const int directory = Run({"list", dir / "src"}).status;
             return option == missing && missing == directory ? option : -1;
         },
         0},
        {"interrupted",
         [&] {
             const pid_t pid = Start({"write", "--quiet", "--output", dir / "cut-short.tap", dir / "big"});
             if (!CatchesSoon(pid, SIGINT) || !Soon([&] { return SizeOf(dir / "cut-short.tap") > 0; })) {
                 return -1;
             }
             (void)::kill(pid, SIGINT);
             return Wait(pid, std::chrono::seconds(30)).status;
         },
         SIGINT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(readme.count(c.name), 1u) << "the README's table has no case " << c.name;
        const std::string documented = readme.at(c.name);
        const int expected = documented == "128 + signal" ? 128 + c.forSignal : std::stoi(documented);
        EXPECT_EQ(c.run(), expected) << "documented: " << documented;
    }
    EXPECT_EQ(readme.size(), std::size(cases));  // no case documented and left untried
}
#endif

}  // namespace reelwright

namespace reelwright {
namespace {

using namespace test;

// Adding files to a tape: after its last file, in its volume, framing and
// guest layout, with names unique on the whole tape; everything that was on
// the tape stays byte for byte.
TEST_F(CliTest, AppendAddsFilesAfterTheLastOneAndKeepsTheVolume)
{
    dir.Write("src/notes.txt", "first notes\n");
    dir.Write("src/data.bin", std::string(3000, '\x01'));
    dir.Write("more/notes.txt", "second notes\n");
    dir.Write("more/extra.txt", "extra\n");
    const struct {
        const char* Guest;
        std::vector<std::string> Options;
        std::string AddedName;  // the second NOTES.TXT as the guest sees it
    } cases[] = {
        {"rsx", {"--volser", "KIT"}, "NOTES2.TXT"},
        {"vms", {"--volser", "KIT"}, "NOTES2.TXT"},
        {"rt11", {}, "NOTES2.TXT"},
        {"dos11", {}, "NOTES2.TXT"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Guest);
        const std::string image = dir / (std::string(c.Guest) + ".tap");
        std::vector<std::string> args = {"write", "--quiet", "--guest", c.Guest, "--output", image};
        args.insert(args.end(), c.Options.begin(), c.Options.end());
        args.push_back(dir / "src");
        ASSERT_EQ(Run(args).status, 0);
        const Bytes before = ReadAll(image);
        const nlohmann::json volumeBefore = Member(nlohmann::json::parse(Run({"list", "--json", image}).out), "volume");
        const Outcome extractedBefore = Run({"extract", image, dir / (std::string(c.Guest) + "-before")});
        ASSERT_EQ(extractedBefore.status, 0);

        const Outcome appended = Run({"write", "--append", "--output", image, dir / "more"});
        ASSERT_EQ(appended.status, 0) << appended.err;
        EXPECT_NE(appended.out.find("as " + c.AddedName), std::string::npos) << appended.out;
        const Bytes after = ReadAll(image);
        // The tape's two closing tape marks (8 bytes) are where the files added begin.
        ASSERT_GT(after.size(), before.size());
        EXPECT_TRUE(std::equal(before.begin(), before.end() - 8, after.begin()));
        const Bytes end = Mark() + Mark();
        EXPECT_TRUE(std::equal(end.begin(), end.end(), after.end() - 8));

        const nlohmann::json json = nlohmann::json::parse(Run({"list", "--json", image}).out);
        const nlohmann::json& files = Member(json, "files");
        ASSERT_EQ(files.size(), 4u);
        EXPECT_EQ(Member(json, "volume"), volumeBefore);
        if (std::string(c.Guest) != "dos11") {
            for (std::size_t i = 0; i < 4; ++i) {
                EXPECT_EQ(Member(Item(files, i), "sequence"), "000" + std::to_string(i + 1));
            }
        }
        EXPECT_EQ(Member(Item(files, 3), "identifier").get<std::string>().rfind(c.AddedName, 0), 0u) << files.dump();
        EXPECT_EQ(Member(json, "framing"), "simh");
        const Outcome verified = Run({"verify", "--guest", c.Guest, image});
        EXPECT_EQ(verified.status, 0) << verified.out;
        EXPECT_EQ(verified.out.find("too:"), std::string::npos) << verified.out;  // no name clash

        // Grown twice: the files before come home as they did.
        ASSERT_EQ(Run({"write", "--quiet", "--append", "--output", image, dir / "more/extra.txt"}).status, 0);
        const std::string home = dir / (std::string(c.Guest) + "-after");
        ASSERT_EQ(Run({"extract", image, home}).status, 0);
        for (const char* name : {"NOTES.TXT", "DATA.BIN"}) {
            EXPECT_EQ(ReadAll(home + "/" + name), ReadAll(dir / (std::string(c.Guest) + "-before/") + name)) << name;
        }
#ifdef _WIN32
        EXPECT_EQ(AsText(ReadAll(home + "/EXTRA.TXT")), "extra\r\n");  // host text
#else
        EXPECT_EQ(AsText(ReadAll(home + "/EXTRA.TXT")), "extra\n");
#endif
    }
}

// A tape in the E11 framing (odd records without their pad byte) grows in it.
TEST_F(CliTest, AppendKeepsTheFramingOfTheTape)
{
    dir.Write("src/a.bin", std::string(81, 'a'));
    dir.Write("more/b.bin", std::string(162, '\x01'));
    const std::string image = dir / "e11.tap";
    ASSERT_EQ(Run({"write", "--quiet", "--lrecl", "81", "--blksize", "81", "--framing", "e11", "--output", image,
                   dir / "src"})
                  .status,
              0);
    const Bytes before = ReadAll(image);
    // Lengths come from the options (or the guest's defaults), as for a new tape.
    ASSERT_EQ(Run({"write", "--quiet", "--append", "--lrecl", "81", "--blksize", "81", "--output", image, dir / "more"})
                  .status,
              0);
    const Bytes after = ReadAll(image);
    EXPECT_TRUE(std::equal(before.begin(), before.end() - 8, after.begin()));
    // The new file's two blocks of 81 bytes, each between its length words and no pad byte.
    const Bytes block = Le32(81) + Bytes(81, 0x01) + Le32(81);
    EXPECT_NE(std::search(after.begin(), after.end(), block.begin(), block.end()), after.end());
    const nlohmann::json json = nlohmann::json::parse(Run({"list", "--json", image}).out);
    EXPECT_EQ(Member(json, "framing"), "e11");
    EXPECT_EQ(Member(json, "files").size(), 2u);
    EXPECT_EQ(Run({"verify", image}).status, 0);

    // A tape of even records alone reads alike in both framings: the one
    // asked for is the one the files are added in.
    const std::string even = dir / "even.tap";
    ASSERT_EQ(Run({"write", "--quiet", "--lrecl", "80", "--blksize", "80", "--output", even, dir / "src"}).status, 0);
    const Bytes evenBefore = ReadAll(even);
    ASSERT_EQ(Run({"write", "--quiet", "--append", "--framing", "e11", "--lrecl", "81", "--blksize", "81", "--output",
                   even, dir / "more"})
                  .status,
              0);
    const Bytes evenAfter = ReadAll(even);
    EXPECT_TRUE(std::equal(evenBefore.begin(), evenBefore.end() - 8, evenAfter.begin()));
    EXPECT_NE(std::search(evenAfter.begin(), evenAfter.end(), block.begin(), block.end()), evenAfter.end());
    EXPECT_EQ(Member(nlohmann::json::parse(Run({"list", "--json", even}).out), "framing"), "e11");
    EXPECT_EQ(Run({"verify", even}).status, 0);
}

// What cannot be added to is refused, and the image is left byte for byte.
TEST_F(CliTest, AppendRefusesWhatItCannotAddToAndLeavesTheImageAsItWas)
{
    dir.Write("src/a.txt", "a\n");
    const std::string good = dir / "good.tap";
    ASSERT_EQ(Run({"write", "--quiet", "--guest", "rsx", "--volser", "KIT", "--output", good, dir / "src"}).status, 0);
    const Bytes tape = ReadAll(good);
    // Its odd blocks (81 bytes, each with its pad byte) tell SimH's framing.
    const std::string odd = dir / "odd.tap";
    ASSERT_EQ(Run({"write", "--quiet", "--lrecl", "81", "--blksize", "81", "--output", odd, dir / "src"}).status, 0);
    const auto write = [&](const std::string& name, const Bytes& bytes) {
        const std::string path = dir / name;
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return path;
    };
    const struct {
        const char* Name;
        std::string Image;
        std::vector<std::string> Options;
        const char* Why;
    } cases[] = {
        {"cut short", write("cut.tap", Bytes(tape.begin(), tape.begin() + 400)), {}, "is not sound"},
        {"compressed",
         write("kit.tap.gz", Bytes {0x1F, 0x8B, 0x08, 0, 0, 0, 0, 0, 0, 3} + tape),
         {},
         "it is compressed (gzip)"},
        {"empty", write("empty.tap", {}), {}, "it is empty"},
        {"no tape at all", write("noise.tap", Bytes(100, 0xEE)), {}, "no tape"},
        {"another serial", good, {"--volser", "OTHER"}, "--volser OTHER is not the tape's volume serial KIT"},
        {"another guest", good, {"--guest", "vms"}, "the tape is laid out for rsx"},
        {"another framing", odd, {"--framing", "e11"}, "the tape is in the simh framing"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const Bytes before = ReadAll(c.Image);
        std::vector<std::string> args = {"write", "--append", "--output", c.Image};
        args.insert(args.end(), c.Options.begin(), c.Options.end());
        args.push_back(dir / "src");
        const Outcome run = Run(args);
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.err.find(c.Why), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("it is left as it was"), std::string::npos) << run.err;
        EXPECT_EQ(ReadAll(c.Image), before);
    }
    const Outcome missing = Run({"write", "--append", "--output", dir / "none.tap", dir / "src"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("it does not exist"), std::string::npos) << missing.err;
    EXPECT_FALSE(std::filesystem::exists(dir / "none.tap"));
}

#ifndef _WIN32  // /proc, sparse files and signals
// A run that fails (a source that cannot be read) or is interrupted adds
// nothing: the image is byte for byte what it was, closing marks and all.
TEST_F(CliTest, AnAppendThatFailsOrIsInterruptedLeavesTheImageByteForByte)
{
    dir.Write("src/a.txt", "a\n");
    dir.Write("more/b.txt", "b\n");
    const std::string image = dir / "kit.tap";
    ASSERT_EQ(Run({"write", "--quiet", "--guest", "rsx", "--output", image, dir / "src"}).status, 0);
    const Bytes before = ReadAll(image);
    // /proc/self/mem reads fail (EIO) though it is a regular file.
    const Outcome failed = Run({"write", "--append", "--output", image, dir / "more", "/proc/self/mem"});
    EXPECT_EQ(failed.status, 1);
    EXPECT_NE(failed.err.find("no file was added"), std::string::npos) << failed.err;
    EXPECT_EQ(ReadAll(image), before);

    // Interrupted in a large file: nothing added either.
    const std::string huge = dir / "big/huge.bin";
    dir.MakeDir("big");
    {
        std::ofstream out(huge, std::ios::binary);
    }
    ASSERT_EQ(::truncate(huge.c_str(), 8LL << 30), 0);
    const pid_t pid = Start({"write", "--quiet", "--append", "--output", image, dir / "big"});
    ASSERT_TRUE(CatchesSoon(pid, SIGINT));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_EQ(::kill(pid, SIGINT), 0);
    const Outcome interrupted = Wait(pid, std::chrono::seconds(20));
    EXPECT_EQ(interrupted.status, 128 + SIGINT) << interrupted.err;
    EXPECT_NE(interrupted.err.find("interrupted: no file was added"), std::string::npos) << interrupted.err;
    EXPECT_EQ(ReadAll(image), before);
}
#endif

}  // namespace
}  // namespace reelwright
