#include <algorithm>
#include <filesystem>

#include <gtest/gtest.h>

#include "app/tape_contents.hpp"
#include "platform/paths.hpp"
#include "support/expected_tape.hpp"
#include "support/gzip.hpp"
#include "support/temp_dir.hpp"

namespace reelwright {
namespace {

using namespace test;

// A tape of two files of fixed 80-byte records in 160-byte blocks: A.TXT
// of two blocks, B.BIN of one.
Bytes TwoFiles()
{
    const Bytes block(160, 'a');
    return Record(Vol1("KIT", "ME")) + LabelledFile("A.TXT", 1, 160, 80, {block, block}, "KIT") +
           LabelledFile("B.BIN", 2, 160, 80, {Bytes(160, 'b')}, "KIT") + Mark();
}

class ContentsTest : public ::testing::Test {
protected:
    std::string Image(const Bytes& bytes, const std::string& name = "kit.tap")
    {
        return dir.Write(name, AsText(bytes));
    }
    TempDir dir;
};

TEST_F(ContentsTest, ShowsTheVolumeEveryFileAndVerifysVerdict)
{
    const std::string tape = Image(TwoFiles());
    std::vector<double> shares;
    const TapeContents contents = ReadTapeContents(tape, "", {}, [&shares](double share) { shares.push_back(share); });
    EXPECT_EQ(contents.Problem, "");
    EXPECT_EQ(contents.Volume, "Volume KIT  owner ME  label standard 1  framing simh");
    ASSERT_EQ(contents.Rows.size(), 2u);
    const ContentsRow& a = contents.Rows[0];
    EXPECT_EQ(a.Number, 1);
    EXPECT_EQ(a.Identifier, "A.TXT");
    EXPECT_EQ(a.Format, "F");
    EXPECT_EQ(a.BlockLength, "160");
    EXPECT_EQ(a.RecordLength, "80");
    EXPECT_EQ(a.Created, "2024-01-05");
    EXPECT_EQ(a.Blocks, 2u);
    EXPECT_EQ(a.Bytes, 320u);
    EXPECT_FALSE(a.Incomplete);
    EXPECT_EQ(contents.Rows[1].Identifier, "B.BIN");
    EXPECT_TRUE(contents.Judged.Sound);
    EXPECT_EQ(contents.Judged.Summary, "OK: volume KIT, 2 file(s), 12 record(s), 7 tape mark(s)");
    for (const std::string& finding : contents.Judged.Findings) {
        ADD_FAILURE() << finding;
    }
    EXPECT_EQ(
        std::vector<std::string>(ContentsColumns().begin(), ContentsColumns().end()),
        (std::vector<std::string> {"#", "Identifier", "Format", "Block", "Record", "Created", "Blocks", "Bytes"}));

    // Judged by a guest's rules too: RT-11 reads blocks of 512 bytes only.
    const TapeContents judged = ReadTapeContents(tape, "rt11", {}, {});
    ASSERT_FALSE(judged.Judged.Findings.empty());
    for (const std::string& finding : judged.Judged.Findings) {
        EXPECT_NE(finding.find(": rt11: "), std::string::npos) << finding;
    }
}

// A DOS-11 tape: its header of words (NOTES.TXT, [1,1], protection 233,
// 2024-01-05), one record of 512 bytes and a short one, and the marks.
TEST_F(ContentsTest, ADos11TapeShowsItsFilesAndItsRecordsAsTheBlocks)
{
    // NOT = 14*1600 + 15*40 + 20 = 0x59EC, ES = 5*1600 + 19*40 = 0x2238,
    // TXT = 20*1600 + 24*40 + 20 = 0x80D4; 54005 = 0xD2F5.
    const Bytes header = {0xEC, 0x59, 0x38, 0x22, 0xD4, 0x80, 1, 1, 0x9B, 0, 0xF5, 0xD2, 0, 0};
    const Bytes bytes = Record(header) + Record(Bytes(512, 'n')) + Record(Bytes(100, 'n')) + Mark() + Mark();
    const std::string tape = Image(bytes);
    const TapeContents contents = ReadTapeContents(tape, "dos11", {}, {});
    EXPECT_EQ(contents.Volume, "DOS-11 tape (no volume label)  framing simh");
    ASSERT_EQ(contents.Rows.size(), 1u);
    const ContentsRow& row = contents.Rows[0];
    EXPECT_EQ(row.Identifier, "NOTES.TXT");
    EXPECT_EQ(row.Format, "-");
    EXPECT_EQ(row.BlockLength, "512");
    EXPECT_EQ(row.RecordLength, "-");
    EXPECT_EQ(row.Created, "2024-01-05");
    EXPECT_EQ(row.Blocks, 2u);
    EXPECT_EQ(row.Bytes, 612u);
    EXPECT_TRUE(contents.Judged.Sound);
    EXPECT_EQ(contents.Judged.Summary, "OK: DOS-11 tape, 1 file(s), 3 record(s), 2 tape mark(s)");
}

TEST_F(ContentsTest, ATapeCutShortMarksItsLastFileIncompleteAndIsNotSound)
{
    Bytes bytes = TwoFiles();
    bytes.resize(bytes.size() - 200);  // into B.BIN's trailer labels
    const TapeContents contents = ReadTapeContents(Image(bytes), "", {}, {});
    ASSERT_EQ(contents.Rows.size(), 2u);
    EXPECT_FALSE(contents.Rows[0].Incomplete);
    EXPECT_TRUE(contents.Rows[1].Incomplete);
    EXPECT_FALSE(contents.Judged.Sound);
    ASSERT_FALSE(contents.Judged.Findings.empty());
    EXPECT_EQ(contents.Judged.Findings.back().rfind("FAULT: offset ", 0), 0u) << contents.Judged.Findings.back();
    EXPECT_NE(contents.Judged.Summary.find("fault(s) in "), std::string::npos);

    const TapeContents missing = ReadTapeContents(dir / "none.tap", "", {}, {});
    EXPECT_NE(missing.Problem.find("cannot read " + dir / "none.tap"), std::string::npos) << missing.Problem;
}

TEST_F(ContentsTest, FilesComeHomeAsExtractBringsThemAndTakenNamesAreFound)
{
    const std::string tape = Image(TwoFiles());
    const TapeContents contents = ReadTapeContents(tape, "", {}, {});
    const std::string home = dir / "home";
    EXPECT_TRUE(NamesTaken(contents, {}, home, false).empty());  // not made yet

    std::vector<std::string> lines;
    ExtractionRequest request;
    request.Tape = tape;
    request.Directory = home;
    request.Files = {2};
    ExtractionOutcome outcome =
        ExtractFromTape(request, [&lines](const std::string& line) { lines.push_back(line); }, {}, {});
    EXPECT_EQ(outcome.Written, 1);
    EXPECT_EQ(outcome.Problems, 0);
    const std::string in = home + Separator(kNativePathStyle);
    EXPECT_EQ(lines, (std::vector<std::string> {in + "B.BIN (binary)"}));
    EXPECT_EQ(AsText(ReadAll(home + "/B.BIN")), std::string(160, 'b'));
    EXPECT_FALSE(std::filesystem::exists(home + "/A.TXT"));

    EXPECT_EQ(NamesTaken(contents, {}, home, false), (std::vector<std::string> {"B.BIN"}));
    EXPECT_TRUE(NamesTaken(contents, {1}, home, false).empty());
#ifndef _WIN32
    EXPECT_TRUE(NamesTaken(contents, {}, home, true).empty());  // b.bin is not there (Windows: it is, B.BIN)
#endif

    // All of them, the one there kept beside.
    lines.clear();
    request.Files.clear();
    request.Existing = ExistingFile::KeepBoth;
    outcome = ExtractFromTape(request, [&lines](const std::string& line) { lines.push_back(line); }, {}, {});
    EXPECT_EQ(outcome.Written, 2);
    EXPECT_EQ(lines, (std::vector<std::string> {in + "A.TXT (binary)", in + "B_2.BIN (binary)",
                                                "note: file 2: B.BIN exists: written as B_2.BIN"}));
}

// Two files of one name on the tape: extract writes the second as A_2.TXT,
// and that is the name to ask about when the folder holds it.
TEST_F(ContentsTest, TakenNamesAreTheNamesExtractGivesFilesOfOneName)
{
    const Bytes block(160, 'a');
    const std::string tape = Image(Record(Vol1("KIT", "ME")) + LabelledFile("A.TXT", 1, 160, 80, {block}, "KIT") +
                                   LabelledFile("A.TXT", 2, 160, 80, {block}, "KIT") +
                                   LabelledFile("B.BIN", 3, 160, 80, {block}, "KIT") + Mark());
    const TapeContents contents = ReadTapeContents(tape, "", {}, {});
    ASSERT_EQ(contents.Rows.size(), 3u);
    const std::string home = dir / "home";
    std::filesystem::create_directories(home);
    dir.Write("home/A_2.TXT", "kept\n");
    EXPECT_EQ(NamesTaken(contents, {}, home, false), (std::vector<std::string> {"A_2.TXT"}));
    EXPECT_EQ(NamesTaken(contents, {2}, home, false), (std::vector<std::string> {"A_2.TXT"}));
    EXPECT_TRUE(NamesTaken(contents, {1, 3}, home, false).empty());

    // Not asked about, the file there is left as it is, and said so.
    std::vector<std::string> lines;
    ExtractionRequest request;
    request.Tape = tape;
    request.Directory = home;
    request.Existing = ExistingFile::Skip;
    const ExtractionOutcome outcome =
        ExtractFromTape(request, [&lines](const std::string& line) { lines.push_back(line); }, {}, {});
    EXPECT_EQ(outcome.Written, 2);
    EXPECT_EQ(AsText(ReadAll(home + "/A_2.TXT")), "kept\n");
    // Each line true: the file that wanted the taken name is never said to be written.
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "note: file 2: A.TXT is taken by an earlier file, and A_2.TXT exists: left as it is, the "
                        "file not written"),
              lines.end())
        << ::testing::PrintToString(lines);
    for (const std::string& line : lines) {
        EXPECT_EQ(line.find("written as A_2.TXT"), std::string::npos) << line;
    }
}

// Names with a control byte or a backslash are escaped in the table, but
// extract writes them with '_' in their place: the names asked about are
// those extract writes, and a file refused there names no command-line
// option.
TEST_F(ContentsTest, TakenNamesAreTheNamesExtractWritesForNamesItMaps)
{
    const Bytes block(160, 'a');
    const std::string tape = Image(Record(Vol1("KIT", "ME")) +
                                   LabelledFile(std::string("A\x01"
                                                            "B.TXT"),
                                                1, 160, 80, {block}, "KIT") +
                                   LabelledFile("C\\D.TXT", 2, 160, 80, {block}, "KIT") + Mark());
    const TapeContents contents = ReadTapeContents(tape, "", {}, {});
    ASSERT_EQ(contents.Rows.size(), 2u);
    EXPECT_EQ(contents.Rows[0].Identifier, "A\\x01B.TXT");  // as the table shows it
    EXPECT_EQ(contents.Rows[1].Identifier, "C\\\\D.TXT");
    const std::string home = dir / "home";
    std::filesystem::create_directories(home);
    dir.Write("home/A_B.TXT", "kept\n");
    dir.Write("home/C_D.TXT", "kept\n");
    EXPECT_EQ(NamesTaken(contents, {}, home, false), (std::vector<std::string> {"A_B.TXT", "C_D.TXT"}));

    std::vector<std::string> lines;
    ExtractionRequest request;
    request.Tape = tape;
    request.Directory = home;
    const ExtractionOutcome outcome =
        ExtractFromTape(request, [&lines](const std::string& line) { lines.push_back(line); }, {}, {});
    EXPECT_EQ(outcome.Written, 0);
    EXPECT_EQ(lines, (std::vector<std::string> {"file 1: cannot create A_B.TXT: it exists",
                                                "file 2: cannot create C_D.TXT: it exists"}));
}

// A tape without labels: one row per file, named in the folder by its
// place, as extract names it.
TEST_F(ContentsTest, AnUnlabelledTapeShowsItsFilesAsListDoes)
{
    const std::string tape =
        Image(Record(Bytes(80, 'c')) + Record(Bytes(80, 'd')) + Mark() + Record(Bytes(512, 0)) + Mark() + Mark());
    const TapeContents contents = ReadTapeContents(tape, "", {}, {});
    EXPECT_EQ(contents.Volume, "Unlabelled tape (no volume label)  framing simh");
    ASSERT_EQ(contents.Rows.size(), 2u);
    EXPECT_EQ(contents.Rows[0].Identifier, "-");
    EXPECT_EQ(contents.Rows[0].BlockLength, "80");
    EXPECT_EQ(contents.Rows[0].Blocks, 2u);
    EXPECT_EQ(contents.Rows[1].Bytes, 512u);
    EXPECT_TRUE(contents.Judged.Sound);
    EXPECT_EQ(contents.Judged.Summary, "OK: unlabelled tape, 2 file(s), 3 record(s), 3 tape mark(s)");
    const std::string home = dir / "home";
    std::filesystem::create_directories(home);
    dir.Write("home/file-0002.bin", "kept");
    EXPECT_EQ(NamesTaken(contents, {}, home, false), (std::vector<std::string> {"file-0002.bin"}));
}

// A tape of more files than a person browses shows the first as rows and
// says how many it holds; its verdict counts them all.
TEST_F(ContentsTest, ATapeOfMoreFilesThanRowsShowsTheFirstAndSaysHowManyItHolds)
{
    Bytes image;
    for (int i = 0; i < 5; ++i) {
        image += Record(Bytes(10, static_cast<std::uint8_t>('a' + i))) + Mark();
    }
    const std::string tape = Image(image + Mark());
    const TapeContents contents = ReadTapeContents(tape, "", {}, {}, {}, 3);
    ASSERT_EQ(contents.Rows.size(), 3u);
    EXPECT_EQ(contents.Rows[2].Number, 3);
    EXPECT_EQ(contents.Judged.Summary, "OK: unlabelled tape, 5 file(s), 5 record(s), 6 tape mark(s)");
    ASSERT_FALSE(contents.Judged.Findings.empty());
    EXPECT_EQ(contents.Judged.Findings[0],
              "note: the tape holds 5 files: the first 3 are shown (list or extract reach every one)");
    EXPECT_EQ(ReadTapeContents(tape, "", {}, {}).Rows.size(), 5u);
}

#ifdef REELWRIGHT_TEST_ZLIB
// A compressed tape's reading and extraction tell how far they are, by the
// compressed bytes read against the file's size: the bar moves on the way,
// never past the whole.
TEST_F(ContentsTest, ACompressedTapeTellsHowFarItsReadingIs)
{
    std::vector<Bytes> blocks;
    std::uint32_t state = 7;
    for (int b = 0; b < 4000; ++b) {
        Bytes block(512);
        for (auto& byte : block) {
            state = state * 1103515245u + 12345u;
            byte = static_cast<std::uint8_t>(state >> 16);  // little to squeeze out
        }
        blocks.push_back(block);
    }
    const Bytes plain = Record(Vol1("BIG", "")) + LabelledFile("BIG.BIN", 1, 512, 512, blocks) + Mark();
    const Bytes packed = Gzip(plain, 1);
    ASSERT_FALSE(packed.empty());
    const std::string tape = Image(packed, "big.tap.gz");

    const auto moves = [](const std::vector<double>& shares) {
        return !shares.empty() && std::is_sorted(shares.begin(), shares.end()) && shares.back() <= 1.0 &&
               std::any_of(shares.begin(), shares.end(), [](double share) { return share > 0.0 && share < 1.0; });
    };
    std::vector<double> read;
    const TapeContents contents = ReadTapeContents(tape, "", {}, [&read](double share) { read.push_back(share); });
    EXPECT_TRUE(contents.Problem.empty()) << contents.Problem;
    EXPECT_TRUE(moves(read)) << ::testing::PrintToString(read);

    std::vector<double> extracted;
    ExtractionRequest request;
    request.Tape = tape;
    request.Directory = dir / "home";
    const ExtractionOutcome outcome = ExtractFromTape(
        request, [](const std::string&) {}, {}, [&extracted](double share) { extracted.push_back(share); });
    EXPECT_EQ(outcome.Written, 1);
    EXPECT_TRUE(moves(extracted)) << ::testing::PrintToString(extracted);
}
#endif

}  // namespace
}  // namespace reelwright
