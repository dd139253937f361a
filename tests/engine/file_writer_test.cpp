#include "engine/tape_engine.hpp"

#ifndef _WIN32
#include <sys/resource.h>
#include <sys/stat.h>
#endif
#include <unistd.h>

#include <filesystem>

#include <csignal>
#include <ostream>

#include <gtest/gtest.h>

#include "support/expected_tape.hpp"
#include "support/app_fixture.hpp"
#include "support/system_codes.hpp"
#include "app/run_control.hpp"

namespace reelwright {
namespace {

using namespace test;

// Source bytes that differ from both fills (0x00 and '^').
std::string SourceBytes(std::size_t size)
{
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<char>('a' + i % 26);
    }
    return bytes;
}

// A data block described as a run of source bytes, zero fill and '^' fill.
struct Block {
    std::size_t from;
    std::size_t to;
    std::size_t zeros = 0;
    std::size_t carets = 0;
};

struct LayoutCase {
    std::uint32_t lrecl;
    std::uint32_t blkSize;
    std::size_t size;
    std::vector<Block> blocks;
};

void PrintTo(const LayoutCase& c, std::ostream* os)
{
    *os << "LRecl " << c.lrecl << ", BlkSize " << c.blkSize << ", " << c.size << " bytes";
}

class WriterTest : public SessionTest {
protected:
    std::string OpenOutput()
    {
        const std::string path = dir / "out.tap";
        SetDestination(path);
        CreateOutput();
        return path;
    }
};

class BlockLayoutTest : public WriterTest, public ::testing::WithParamInterface<LayoutCase> {};

TEST_P(BlockLayoutTest, RecordsAndBlocks)
{
    const LayoutCase& c = GetParam();
    SetLengths(c.lrecl, c.blkSize);
    const std::string content = SourceBytes(c.size);
    const std::string source = dir.Write("src/data.bin", content);
    const std::string image = OpenOutput();

    engine.WriteFile(source);

    std::vector<Bytes> blocks;
    for (const Block& b : c.blocks) {
        blocks.push_back(B(content.substr(b.from, b.to - b.from)) + Repeat(0, b.zeros) + Repeat('^', b.carets));
    }
    EXPECT_TRUE(SameBytes(LabelledFile("DATA.BIN         ", 1, c.blkSize, c.lrecl, blocks), Image(image)));
    EXPECT_EQ(engine.Counters().FileBlocks, c.blocks.size());
    EXPECT_EQ(Log(),
              (std::vector<std::string> {"Processing " + source, " File " + source + " Written to tape as file 1"}));
}

INSTANTIATE_TEST_SUITE_P(Layouts, BlockLayoutTest,
                         ::testing::Values(
                             // Four records of 80, the last 10 bytes and 70 zeros; blocks of 160 and 200 ("^" x 40).
                             LayoutCase {80, 200, 250, {{0, 160}, {160, 250, 70, 40}}},
                             // The last block of a multiple block size holds the zero fill and no '^'.
                             LayoutCase {512, 512, 1000, {{0, 512}, {512, 1000, 24, 0}}},
                             LayoutCase {300, 1000, 1800, {{0, 900}, {900, 1800, 0, 100}}},
                             // The second block is written only after the end is seen; no empty block follows.
                             LayoutCase {100, 400, 800, {{0, 400}, {400, 800}}}, LayoutCase {80, 80, 0, {}},
                             LayoutCase {512, 512, 512, {{0, 512}}}, LayoutCase {80, 2000, 80, {{0, 80, 0, 1920}}},
                             LayoutCase {1, 18, 3, {{0, 3, 0, 15}}},
                             // Odd block lengths, padded on the tape.
                             LayoutCase {81, 81, 100, {{0, 81}, {81, 100, 62, 0}}},
                             LayoutCase {10, 25, 45, {{0, 20}, {20, 40}, {40, 45, 5, 15}}},
                             // The largest lengths; only the last block gets the fill.
                             LayoutCase {65534, 65536, 70000, {{0, 65534}, {65534, 70000, 61068, 2}}}));

// Blocks of a file, derived straight from the rules: records of lrecl
// bytes (the last completed with zeros), floor(blkSize / lrecl) of them to a
// block, the last block filled with '^' to blkSize.
std::vector<Bytes> RuleBlocks(const std::string& content, std::size_t lrecl, std::size_t blkSize)
{
    std::vector<Bytes> records;
    for (std::size_t at = 0; at < content.size(); at += lrecl) {
        Bytes record = B(content.substr(at, lrecl));
        record.resize(lrecl, 0);
        records.push_back(record);
    }
    const std::size_t perBlock = blkSize / lrecl;
    std::vector<Bytes> blocks;
    for (std::size_t first = 0; first < records.size(); first += perBlock) {
        Bytes block;
        for (std::size_t r = first; r < std::min(records.size(), first + perBlock); ++r) {
            block += records[r];
        }
        blocks.push_back(block);
    }
    if (!blocks.empty()) {
        blocks.back().resize(blkSize, '^');
    }
    return blocks;
}

TEST_F(WriterTest, RecordsStraddlingTheReadAheadOfLargeFiles)
{
    struct Case {
        std::uint32_t lrecl;
        std::uint32_t blkSize;
        std::size_t size;
    };
    // Larger than the reader's 256 KiB read-ahead, in sizes that do not
    // divide it, so records are split across refills; and larger than the
    // image's 1 MiB buffer, so blocks read straight into it span many reads
    // and many pushes of the buffer (odd blocks too, with their pad byte).
    const Case cases[] = {{100, 1000, 300001}, {80, 32000, 700013},           {777, 65536, 1000000},
                          {18, 18, 262163},    {512, 512, 3 * 1048576 + 100}, {2048, 32768, 2 * 1048576},
                          {81, 81, 1500001},   {80, 200, 1048576 - 7},        {65534, 65536, 2200000}};
    for (const Case& c : cases) {
        const std::string content = SourceBytes(c.size);
        const std::string source = dir.Write("big.bin", content);
        const std::string image = dir / "big.tap";
        SetDestination(image);
        engine.CloseOutput();
        std::filesystem::remove(image);  // each case starts a new image
        CreateOutput();
        SetLengths(c.lrecl, c.blkSize);
        engine.SetFileNumber(0);
        engine.WriteFile(source);
        SCOPED_TRACE(std::to_string(c.lrecl) + "/" + std::to_string(c.blkSize) + "/" + std::to_string(c.size));
        EXPECT_TRUE(
            SameBytes(LabelledFile("BIG.BIN          ", 1, c.blkSize, c.lrecl, RuleBlocks(content, c.lrecl, c.blkSize)),
                      Image(image)));
    }
}

// Rewriting an image: at every moment the file at its name is either the
// old image, whole, or the new tape as far as it has been written (a prefix
// of it, with nothing stale behind it), so a run killed at any point leaves
// one of the two and never a mix.
TEST_F(WriterTest, ARewrittenImageIsAtEveryMomentTheOldOneOrAPrefixOfTheNewTape)
{
    const std::string older(std::size_t {3} * 1024 * 1024, 'o');
    const std::string image = dir.Write("over.tap", older);
    SetDestination(image);
    CreateOutput();
    SetLengths(512, 8192);
    // 1.5 MiB each: the 1 MiB output buffer is pushed out while each is written.
    const std::string first = SourceBytes(std::size_t {1536} * 1024 + 7);
    const std::string second = SourceBytes(std::size_t {1536} * 1024 + 11);
    std::vector<Bytes> seen;
    window.OnProcessMessages = [&] {
        if (engine.Counters().FileBlocks % 40 == 1) {
            seen.push_back(ReadAll(image));
        }
    };
    engine.InitializeVolume();
    engine.WriteFile(dir.Write("src/first.bin", first));
    engine.WriteFile(dir.Write("src/second.bin", second));
    engine.CloseOutput();

    const Bytes tape = Record(Vol1("", "")) +
                       LabelledFile("FIRST.BIN        ", 1, 8192, 512, RuleBlocks(first, 512, 8192)) +
                       LabelledFile("SECOND.BIN       ", 2, 8192, 512, RuleBlocks(second, 512, 8192));
    EXPECT_TRUE(SameBytes(tape + Mark() + Mark(), ReadAll(image)));
    ASSERT_GE(seen.size(), 10u);
    std::size_t olds = 0;
    std::size_t prefixes = 0;
    for (const Bytes& snapshot : seen) {
        if (snapshot == B(older)) {
            ++olds;
        } else {
            ASSERT_LE(snapshot.size(), tape.size());
            EXPECT_TRUE(std::equal(snapshot.begin(), snapshot.end(), tape.begin())) << snapshot.size();
            ++prefixes;
        }
    }
    EXPECT_GT(olds, 0u);      // while the first file was written
    EXPECT_GT(prefixes, 0u);  // while the second was
}

// A file dropped part way (an interrupted run) leaves no trace: before any
// file was written whole the old image stays, after one the tape ends where
// the dropped file began.
TEST_F(WriterTest, ADroppedFileLeavesTheOldImageOrEndsTheTapeWhereItBegan)
{
    const std::string older(std::size_t {4} * 1024 * 1024, 'o');
    const std::string image = dir.Write("over.tap", older);
    const std::string big = dir.Write("b.bin", SourceBytes(std::size_t {3} * 1024 * 1024));
    SetLengths(512, 8192);
    const auto dropAfter200Blocks = [&] {
        if (engine.Counters().FileBlocks >= 200) {  // 1.6 MB of blocks: some of them pushed out
            engine.Token().AbortRequested = engine.Token().DropPartialFile = true;
        }
    };

    SetDestination(image);
    CreateOutput();
    engine.InitializeVolume();
    window.OnProcessMessages = dropAfter200Blocks;
    engine.WriteFile(big);
    engine.CloseOutput();
    EXPECT_EQ(ReadAll(image), B(older));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 2);  // over.tap and b.bin

    window.OnProcessMessages = nullptr;
    engine.Token().Clear();
    CreateOutput();
    engine.InitializeVolume();
    engine.WriteFile(dir.Write("a.txt", "first"));
    window.OnProcessMessages = dropAfter200Blocks;
    engine.WriteFile(big);
    engine.CloseOutput();
    EXPECT_TRUE(SameBytes(Record(Vol1("", "")) +
                              LabelledFile("A.TXT            ", 1, 8192, 512, RuleBlocks("first", 512, 8192)) + Mark() +
                              Mark(),
                          ReadAll(image)));
}

TEST_F(WriterTest, EmptySourceHasNoDataBlock)
{
    const std::string source = dir.Write("empty", "");
    const std::string image = OpenOutput();
    engine.WriteFile(source);
    EXPECT_TRUE(SameBytes(LabelledFile("EMPTY          .A", 1, 512, 512, {}), Image(image)));
    EXPECT_EQ(FileNumber(), 1u);
    EXPECT_EQ(window.CounterValue(Counter::FileNoWnd), 1u);
}

TEST_F(WriterTest, ReadOnlySourceIsWritten)
{
    const std::string source = dir.Write("ro.txt", "read only");
    std::filesystem::permissions(source,
                                 std::filesystem::perms::owner_write | std::filesystem::perms::group_write |
                                     std::filesystem::perms::others_write,
                                 std::filesystem::perm_options::remove);
    const std::string image = OpenOutput();
    engine.WriteFile(source);
    EXPECT_EQ(Log().back(), " File " + source + " Written to tape as file 1");
    EXPECT_EQ(session.FailuresLogged, 0u);
}

TEST_F(WriterTest, SourceNamedLikeTheDestinationIsBypassed)
{
    const std::string image = OpenOutput();
    engine.WriteFile(image);
    EXPECT_EQ(Log(), (std::vector<std::string> {"Bypassing " + image}));
    EXPECT_EQ(FileNumber(), 0u);
    EXPECT_TRUE(Image(image).empty());
}

TEST_F(WriterTest, OutputImageUnderAnotherSpellingIsBypassed)
{
    const std::string image = OpenOutput();
    dir.MakeDir("sub");
    const std::string other = dir / "sub/../out.tap";
    engine.WriteFile(other);
    EXPECT_EQ(Log(), (std::vector<std::string> {"Bypassing " + image}));
    EXPECT_EQ(FileNumber(), 0u);
    EXPECT_FALSE(engine.SourceOpen());
}

TEST_F(WriterTest, TwoFilesWithOneIdentifierAreWarnedAbout)
{
    const std::string image = OpenOutput();
    const std::string a = dir.Write("src/report_2024_01_a.txt", "a");
    const std::string b = dir.Write("src/report_2024_01_b.txt", "b");
    SelectEvery();
    engine.WriteSource(dir / "src", SourceForm::Literal);
    EXPECT_EQ(Log(), (std::vector<std::string> {
                         "Processing " + a, " File " + a + " Written to tape as file 1", "Processing " + b,
                         " Warning: file 2 (" + b +
                             ") gets the identifier REPORT_2024_01_.A of file 1 on this tape - a guest copying by "
                             "name keeps only one of them",
                         " File " + b + " Written to tape as file 2"}));
    EXPECT_EQ(session.FailuresLogged, 0u);  // a warning: both files are on the tape

    // A new volume starts afresh.
    window.ClearLog();
    engine.InitializeVolume();
    engine.WriteFile(a);
    EXPECT_EQ(std::count_if(Log().begin(), Log().end(),
                            [](const std::string& line) { return line.find("Warning") != std::string::npos; }),
              0);

    // Short identifiers, filled out with blanks in the label: the same name
    // clashes, one that is only a prefix of it does not.
    window.ClearLog();
    engine.InitializeVolume();
    for (const char* path : {"short/one/a.txt", "short/two/a.tx", "short/two/a.txt"}) {
        engine.WriteFile(dir.Write(path, "c"));
    }
    std::vector<std::string> warnings;
    std::copy_if(Log().begin(), Log().end(), std::back_inserter(warnings),
                 [](const std::string& line) { return line.find("Warning") != std::string::npos; });
    EXPECT_EQ(warnings, (std::vector<std::string> {" Warning: file 3 (" + (dir / "short/two/a.txt") +
                                                   ") gets the identifier A.TXT of file 1 on this tape - a guest "
                                                   "copying by name keeps only one of them"}));
}

#ifndef _WIN32  // a file size limit (setrlimit, SIGXFSZ) is POSIX
TEST_F(WriterTest, AFullImageEndsTheRunAfterTheFileInHand)
{
    // The image may not grow past 150 KiB (as on a full disk): the first file
    // fits, the second does not, the third is never read.
    SetLengths(512, 512);
    const std::string image = OpenOutput();
    const std::string a = dir.Write("src/a.bin", std::string(100 * 1024, 'a'));
    const std::string b = dir.Write("src/b.bin", std::string(100 * 1024, 'b'));
    dir.Write("src/c.bin", "c");
    SelectEvery();
    struct rlimit old {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    small.rlim_cur = 150 * 1024;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    engine.WriteSource(dir / "src", SourceForm::Literal);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &old), 0);
    std::signal(SIGXFSZ, oldHandler);

    const std::vector<std::string>& log = Log();
    ASSERT_GE(log.size(), 5u);
    EXPECT_EQ(log[0], "Processing " + a);
    EXPECT_EQ(log[1], " File " + a + " Written to tape as file 1");
    EXPECT_EQ(log[2], "Processing " + b);
    EXPECT_EQ(log[3], " IO error 27 writing tapemark");
    EXPECT_EQ(log[log.size() - 2],
              " File " + b + " not written whole: its bytes did not all reach the tape image (file 2)");
    EXPECT_EQ(log.back(), " The tape image takes no more bytes (File too large) - the run ends here");
    EXPECT_EQ(std::count_if(log.begin(), log.end(),
                            [](const std::string& line) { return line.find("Written") != std::string::npos; }),
              1);
    EXPECT_EQ(FileNumber(), 2u);
    EXPECT_TRUE(engine.Token().StopRequested);

    // The tape ends after the last file the image holds whole: nothing of
    // the second is left, and it reads to its end.
    engine.CloseOutput();
    EXPECT_TRUE(SameBytes(
        LabelledFile("A.BIN            ", 1, 512, 512, std::vector<Bytes>(200, Repeat('a', 512))) + Mark() + Mark(),
        ReadAll(image)));
}
#endif

#ifndef _WIN32  // a file without read permission: POSIX permission bits
TEST_F(WriterTest, UnreadableSourceIsReportedAndTheRunGoesOn)
{
    if (::geteuid() == 0) {
        GTEST_SKIP() << "permissions do not hold for root (scripts/test.sh runs this suite unprivileged too)";
    }
    const std::string image = OpenOutput();
    const std::string secret = dir.Write("secret.txt", "s");
    ASSERT_EQ(::chmod(secret.c_str(), 0), 0);
    const std::string open = dir.Write("open.txt", "o");
    SelectEvery();
    engine.WriteSource(dir.Path(), SourceForm::Literal);
    EXPECT_EQ(Log(),
              (std::vector<std::string> {"Processing " + open, " File " + open + " Written to tape as file 1",
                                         " Bypassing " + image, "Error 13 on file " + secret, "Permission denied"}));
    EXPECT_EQ(session.FailuresLogged, 1u);
    EXPECT_EQ(FileNumber(), 1u);
}
#endif

TEST_F(WriterTest, SourceThatCannotBeOpenedLogsCodeAndSystemText)
{
    const std::string image = OpenOutput();
    const std::string missing = dir / "vanished.txt";
    engine.WriteFile(missing);
    EXPECT_EQ(Log(), (std::vector<std::string> {"Error 2 on file " + missing, test::SystemText(test::kNoSuchFile)}));
    EXPECT_EQ(FileNumber(), 0u);
    EXPECT_EQ(session.FailuresLogged, 1u);
    EXPECT_TRUE(Image(image).empty());
}

TEST_F(WriterTest, OutputNotOpenIsReportedAfterTheOpen)
{
    const std::string source = dir.Write("a.txt", "abc");
    engine.WriteFile(source);
    EXPECT_EQ(Log(), (std::vector<std::string> {"Output file not open"}));
    EXPECT_FALSE(engine.SourceOpen());
    EXPECT_EQ(FileNumber(), 0u);

    window.ClearLog();
    engine.WriteFile(dir / "missing");  // the open failure comes first
    EXPECT_EQ(Log().front(), "Error 2 on file " + dir / "missing");
}

#ifndef _WIN32  // the failing read comes from Linux's /proc/self/mem, whose first page is never mapped
TEST_F(WriterTest, ReadFailureEndsTheFileWithItsTrailer)
{
    const std::string source = "/proc/self/mem";
    InputFile probe;
    std::uint8_t byte = 0;
    if (probe.Open(source) != 0 || probe.Read(&byte, 1).Outcome != EIO) {
        GTEST_SKIP() << source << " does not fail to read here";
    }
    const std::string image = OpenOutput();
    engine.WriteFile(source);
    EXPECT_EQ(Log(), (std::vector<std::string> {"Processing " + source, " IO error 5 Reading infile"}));
    EXPECT_FALSE(engine.SourceOpen());
    EXPECT_EQ(FileNumber(), 1u);
    EXPECT_TRUE(SameBytes(LabelledFile("MEM            .A", 1, 512, 512, {}), Image(image)));
}

// What the walk listed as a file may be something else when its turn comes:
// a directory or a FIFO is refused at once, and never waited for.
TEST_F(WriterTest, ASourceThatIsNoLongerAFileIsRefusedWithoutWaiting)
{
    const std::string image = OpenOutput();
    const std::string adir = dir.MakeDir("adir");
    const std::string fifo = dir / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    engine.WriteFile(adir);
    engine.WriteFile(fifo);  // with no writer: an opening that waited would never return
    EXPECT_EQ(Log(), (std::vector<std::string> {"Error 21 on file " + adir, "Is a directory",
                                                "Error 120 on file " + fifo, "Not a regular file or a directory"}));
    EXPECT_EQ(FileNumber(), 0u);
    EXPECT_TRUE(Image(image).empty());
}
#endif

TEST_F(WriterTest, AbortEndsTheFileAfterTheRecordInHand)
{
    SetLengths(80, 200);
    const std::string content = SourceBytes(1000);
    const std::string source = dir.Write("big.dat", content);
    const std::string image = OpenOutput();
    window.OnProcessMessages = [&] { AbortClick(session); };

    engine.WriteFile(source);

    // Block 1 holds records 1 and 2; the abort comes as record 3 waits, which
    // becomes the last block with its '^' fill.
    const std::vector<Bytes> blocks = {B(content.substr(0, 160)), B(content.substr(160, 80)) + Repeat('^', 120)};
    EXPECT_TRUE(SameBytes(LabelledFile("BIG.DAT          ", 1, 200, 80, blocks), Image(image)));
    // Never reported as written: the line says how much of it is on the tape.
    EXPECT_EQ(Log().back(),
              " File " + source + " cut short - only its first 2 data block(s) are on the tape, as file 1");
    EXPECT_EQ(session.FailuresLogged, 1u);
}

// Blocks of a large file are read many at a time: an abort still ends the
// file after the record in hand wherever it comes, inside what one read
// brought, at the block that ends a read (which waits for the next read to
// show the file goes on), or at the last block, where the record in hand is
// the file's last and the file ends whole.
TEST_F(WriterTest, AnAbortAnywhereInALargeFileEndsItAfterTheRecordInHand)
{
    SetLengths(80, 200);  // two records of 80 to a block of 160 bytes, the last filled to 200 with '^'
    const std::size_t blocks = 2500;
    const std::string content = SourceBytes(blocks * 160 + 30);
    const std::string source = dir.Write("big.dat", content);
    const std::string image = dir / "big.tap";
    SetDestination(image);
    for (const std::size_t abortAt : {std::size_t {1}, std::size_t {1022}, std::size_t {1023}, std::size_t {1024},
                                      std::size_t {1025}, std::size_t {2047}, std::size_t {2048}, blocks}) {
        SCOPED_TRACE("abort at event point " + std::to_string(abortAt));
        engine.CloseOutput();
        std::filesystem::remove(image);
        CreateOutput();
        engine.SetFileNumber(0);
        engine.Token().Clear();
        window.ClearLog();
        std::size_t points = 0;
        window.OnProcessMessages = [&] {
            if (++points == abortAt) {
                AbortClick(session);
            }
        };

        engine.WriteFile(source);

        std::vector<Bytes> expected;
        for (std::size_t b = 0; b < abortAt; ++b) {
            expected.push_back(B(content.substr(b * 160, 160)));
        }
        Bytes last = B(content.substr(abortAt * 160, 80));
        last.resize(80, 0);
        expected.push_back(last + Repeat('^', 120));
        EXPECT_TRUE(SameBytes(LabelledFile("BIG.DAT          ", 1, 200, 80, expected), Image(image)));
        EXPECT_EQ(Log().back(), abortAt == blocks
                                    ? " File " + source + " Written to tape as file 1"
                                    : " File " + source + " cut short - only its first " + std::to_string(abortAt + 1) +
                                          " data block(s) are on the tape, as file 1");
    }
}

TEST_F(WriterTest, StopLetsTheFileEndWhole)
{
    SetLengths(100, 100);
    const std::string content = SourceBytes(1000);
    const std::string source = dir.Write("whole.dat", content);
    const std::string image = OpenOutput();
    window.OnProcessMessages = [&] { StopClick(session); };
    engine.WriteFile(source);
    EXPECT_EQ(engine.Counters().FileBlocks, 10u);
    EXPECT_TRUE(engine.Token().StopRequested);
}

TEST_F(WriterTest, LengthsChangedDuringTheFileApplyToTheNextFile)
{
    SetLengths(100, 200);
    const std::string content = SourceBytes(500);
    const std::string source = dir.Write("x.dat", content);
    const std::string image = OpenOutput();
    window.OnProcessMessages = [&] { SetLengths(50, 50); };
    engine.WriteFile(source);
    const std::vector<Bytes> blocks = {B(content.substr(0, 200)), B(content.substr(200, 200)),
                                       B(content.substr(400, 100)) + Repeat('^', 100)};
    EXPECT_TRUE(SameBytes(LabelledFile("X.DAT            ", 1, 200, 100, blocks), Image(image)));
}

TEST_F(WriterTest, FileNumberPast65535KeepsCounting)
{
    engine.SetFileNumber(65535);
    const std::string source = dir.Write("n.txt", "n");
    const std::string image = OpenOutput();
    engine.WriteFile(source);
    EXPECT_EQ(FileNumber(), 65536u);
    EXPECT_EQ(Log().back(), " File " + source + " Written to tape as file 65536");
    const auto items = SplitTape(Image(image));
    ASSERT_FALSE(items.empty());
    EXPECT_EQ(AsText(items[0].Data).substr(31, 4), "5536");
}

TEST_F(WriterTest, MoreThan65535BlocksInOneFile)
{
    SetLengths(18, 18);
    const std::size_t blocks = 65537;
    const std::string source = dir.Write("long.dat", SourceBytes(18 * blocks));
    const std::string image = OpenOutput();
    engine.WriteFile(source);
    EXPECT_EQ(engine.Counters().FileBlocks, blocks);
    const auto items = SplitTape(Image(image));
    ASSERT_EQ(items.size(), blocks + 7);
    EXPECT_TRUE(items[3].Data.size() == 18 && items[blocks + 2].Data.size() == 18);
    EXPECT_TRUE(items[blocks + 3].IsMark);
    EXPECT_EQ(AsText(items[blocks + 4].Data).substr(0, 4), "EOF1");
    EXPECT_EQ(AsText(items[blocks + 4].Data).substr(54, 6), "065537");
}

TEST_F(WriterTest, LengthsOutsideTheirRangesAreRefused)
{
    const std::string source = dir.Write("a.txt", "abc");
    const std::string image = OpenOutput();
    for (const auto& [lrecl, blkSize] : {std::pair {0u, 512u}, std::pair {600u, 512u}, std::pair {512u, 70000u}}) {
        SetLengths(lrecl, blkSize);
        window.ClearLog();
        engine.WriteFile(source);
        ASSERT_EQ(Log().size(), 1u);
        EXPECT_EQ(Log()[0].rfind(" Invalid LRecl", 0), 0u) << Log()[0];
    }
    EXPECT_EQ(FileNumber(), 0u);
    EXPECT_TRUE(Image(image).empty());
}

}  // namespace
}  // namespace reelwright
