// Tapes without labels (diagnostic, system and card-image tapes, backup
// savesets): a form of their own, each file the records up to a tape mark,
// listed, checked and extracted with every byte, and findings in
// proportion however many records they hold.

#include <filesystem>

#include <gtest/gtest.h>

#include "examine/extract.hpp"
#include "examine/guest_check.hpp"
#include "examine/tape_examine.hpp"
#include "examine/verdict.hpp"
#include "format/guest_profile.hpp"
#include "support/tape_bytes.hpp"
#include "support/temp_dir.hpp"

namespace reelwright {
namespace {

using namespace test;

TapeReport Examine(const Bytes& image)
{
    return ExamineTape(MemorySource(image.data(), image.size()));
}

std::string Messages(const std::vector<Finding>& findings)
{
    std::string text;
    for (const Finding& finding : findings) {
        text += std::to_string(finding.Offset) + ": " + finding.Message + "\n";
    }
    return text;
}

// Records, smallest and largest record, bytes and whether a tape mark closed it.
struct FileShape {
    std::uint64_t Records;
    std::uint64_t Smallest;
    std::uint64_t Largest;
    std::uint64_t Bytes;
    bool Complete;
};

const std::string kNoLabels =
    "0: the tape has no labels (its first record is no VOL1 label): an unlabelled tape, each file the records up "
    "to a tape mark\n";

struct UnlabelledCase {
    const char* Name;
    Bytes Image;
    std::vector<FileShape> Files;
    std::string Faults;
    std::string Notes;
};

class UnlabelledTapeTest : public ::testing::TestWithParam<UnlabelledCase> {};

TEST_P(UnlabelledTapeTest, IsListedFileByFile)
{
    const UnlabelledCase& c = GetParam();
    const TapeReport report = Examine(c.Image);
    EXPECT_EQ(report.Form, TapeForm::Unlabelled);
    EXPECT_FALSE(report.HasVolumeLabel);
    ASSERT_EQ(report.Files.size(), c.Files.size());
    for (std::size_t i = 0; i < c.Files.size(); ++i) {
        const TapeFileInfo& file = report.Files[i];
        EXPECT_EQ(file.Index, static_cast<int>(i) + 1);
        EXPECT_EQ(file.DataBlocks, c.Files[i].Records) << "file " << i + 1;
        EXPECT_EQ(file.SmallestBlock, c.Files[i].Smallest) << "file " << i + 1;
        EXPECT_EQ(file.LargestBlock, c.Files[i].Largest) << "file " << i + 1;
        EXPECT_EQ(file.DataBytes, c.Files[i].Bytes) << "file " << i + 1;
        EXPECT_EQ(file.Complete, c.Files[i].Complete) << "file " << i + 1;
    }
    EXPECT_EQ(Messages(report.Faults), c.Faults);
    EXPECT_EQ(Messages(report.Notes), kNoLabels + c.Notes);
}

// Offsets below: a record of n bytes takes n + 8 (n + 9 when odd), a tape
// mark 4.
INSTANTIATE_TEST_SUITE_P(
    Cases, UnlabelledTapeTest,
    ::testing::Values(
        UnlabelledCase {
            "TwoFiles",
            Record(Repeat('a', 80)) + Record(Repeat('b', 40)) + Mark() + Record(Repeat('c', 7)) + Mark() + Mark(),
            {{2, 40, 80, 120, true}, {1, 7, 7, 7, true}},
            "",
            ""},
        // A tape mark at the very start closes an empty first file.
        UnlabelledCase {"OpensWithATapeMark",
                        Mark() + Record(Repeat('a', 10)) + Mark() + Mark(),
                        {{0, 0, 0, 0, true}, {1, 10, 10, 10, true}},
                        "",
                        ""},
        // Cut short inside its second file (at 96 + 4 + 18 = 118).
        UnlabelledCase {"CutShort",
                        Record(Repeat('a', 88)) + Mark() + Record(Repeat('b', 10)),
                        {{1, 88, 88, 88, true}, {1, 10, 10, 10, false}},
                        "118: the tape ends inside file 2 (no tape mark closes it): the tape may be cut short\n",
                        ""},
        UnlabelledCase {"ClosedByOneTapeMark",
                        Record(Repeat('a', 10)) + Mark(),
                        {{1, 10, 10, 10, true}},
                        "",
                        "22: the tape ends after one tape mark, not the two in a row that end a tape\n"},
        // Records after the double tape mark (at 18 + 4 + 4 = 26) are read on.
        UnlabelledCase {"RecordsAfterTheEnd",
                        Record(Repeat('a', 10)) + Mark() + Mark() + Record(Repeat('b', 20)) + Mark() + Mark(),
                        {{1, 10, 10, 10, true}, {1, 20, 20, 20, true}},
                        "",
                        "26: records after two tape marks in a row (where a tape usually ends): read on as files\n"},
        // A first record that is no label, then what looks like a HDR1.
        UnlabelledCase {"ALabelAfterData",
                        Record(Repeat(0x00, 512)) + Mark() + Record(LabelAt({{1, "HDR1"}})) + Mark() + Mark(),
                        {{1, 512, 512, 512, true}, {1, 80, 80, 80, true}},
                        "",
                        "524: file 2 begins with a HDR label, though the tape does not begin with VOL1: read as "
                        "data\n"}),
    [](const ::testing::TestParamInfo<UnlabelledCase>& param) { return std::string(param.param.Name); });

TEST(UnlabelledTape, ManyRecordsGiveOneFindingNotOnePerRecord)
{
    // A card-image tape: 5,000 records of 80 bytes in one file.
    Bytes image;
    for (int i = 0; i < 5000; ++i) {
        image += Record(Repeat(static_cast<std::uint8_t>('A' + i % 26), 80));
    }
    image += Mark() + Mark();
    const TapeReport report = Examine(image);
    EXPECT_EQ(report.FaultCount, 0u);
    EXPECT_EQ(report.NoteCount, 1u);
    ASSERT_EQ(report.Files.size(), 1u);
    EXPECT_EQ(report.Files[0].DataBlocks, 5000u);

    const Verdict verdict = VerdictOf(report, "cards.tap");
    EXPECT_TRUE(verdict.Sound);
    EXPECT_EQ(verdict.Summary, "OK: unlabelled tape, 1 file(s), 5000 record(s), 2 tape mark(s)");
    EXPECT_EQ(VolumeLine(report), "Unlabelled tape (no volume label)  framing simh");
}

TEST(UnlabelledTape, EachGuestSaysItCopiesNoFileFromIt)
{
    const Bytes image = Record(Repeat('a', 512)) + Mark() + Mark();
    const TapeReport report = Examine(image);
    const GuestFindings vms = CheckForGuest(report, ProfileOf(Guest::Vms));
    ASSERT_EQ(vms.Faults.size(), 1u);
    EXPECT_EQ(vms.Faults[0].Message,
              "the tape has no labels: VAX/VMS, OpenVMS copies no file from it by name; only a program that reads a "
              "volume mounted as foreign (record by record) can use it");
    const GuestFindings dos11 = CheckForGuest(report, ProfileOf(Guest::Dos11));
    ASSERT_EQ(dos11.Faults.size(), 1u);
    EXPECT_NE(dos11.Faults[0].Message.find("no DOS-11 file headers"), std::string::npos);
}

TEST(UnlabelledTape, ExtractWritesEachFileByItsPlaceWithEveryByte)
{
    TempDir dir;
    Bytes one = Repeat('x', 80) + Repeat(0x00, 3);  // binary bytes, odd length, zeros at its end kept
    one[5] = 0xFF;
    const Bytes two = B("second file\r\n");
    const Bytes image = Mark() + Record(one) + Record(B("more")) + Mark() + Record(two) + Mark() + Mark();
    const ExtractResult result = ExtractTape(MemorySource(image.data(), image.size()), dir / "out", {});
    EXPECT_TRUE(result.Problems.empty()) << result.Problems.front();
    ASSERT_EQ(result.Written.size(), 3u);
    EXPECT_EQ(result.Written[0].Name, "file-0001.bin");
    EXPECT_EQ(result.Written[1].Name, "file-0002.bin");
    EXPECT_EQ(result.Written[2].Name, "file-0003.bin");
    EXPECT_EQ(ReadAll(dir / "out/file-0001.bin"), Bytes());
    EXPECT_EQ(ReadAll(dir / "out/file-0002.bin"), one + B("more"));
    EXPECT_EQ(ReadAll(dir / "out/file-0003.bin"), two);  // as it stands: no line ends changed

    // One file asked for by its number.
    ExtractOptions only;
    only.Files = {3};
    const ExtractResult third = ExtractTape(MemorySource(image.data(), image.size()), dir / "only", only);
    ASSERT_EQ(third.Written.size(), 1u);
    EXPECT_EQ(third.Written[0].Name, "file-0003.bin");
    EXPECT_FALSE(std::filesystem::exists(dir / "only/file-0002.bin"));
}

TEST(UnlabelledTape, ExtractKeepsWhatACutTapeHoldsAndSaysItIsCut)
{
    TempDir dir;
    const Bytes image = Record(Repeat('a', 10)) + Mark() + Record(Repeat('b', 20)) + Record(Repeat('c', 4));
    const ExtractResult result = ExtractTape(MemorySource(image.data(), image.size()), dir.Path(), {});
    ASSERT_EQ(result.Written.size(), 2u);
    EXPECT_EQ(ReadAll(dir / "file-0002.bin"), Repeat('b', 20) + Repeat('c', 4));
    ASSERT_EQ(result.Problems.size(), 1u);
    EXPECT_EQ(result.Problems[0], "the tape ends inside file 2: only 2 block(s), kept as file-0002.bin");
}

// One rule for the end of a tape: a record cut short by the image's end is
// damage wherever it stands, before or after a double tape mark (where a
// tape without labels is read on); bytes that no record can start at after
// that mark are left over, a note.
TEST(UnlabelledTape, ARecordCutShortIsDamageEvenAfterADoubleTapeMark)
{
    const Bytes tape = Record(Repeat('a', 10)) + Mark() + Mark();
    // The next record's length word says 100 bytes; 50 are there.
    const Bytes cut = tape + Le32(100) + Repeat('b', 50);
    const Bytes cutLater = tape + Record(Repeat('z', 6)) + Le32(100) + Repeat('b', 50);
    // Bytes no length word can be: left over.
    const Bytes stale = tape + Bytes {0x41, 0x42, 0x43, 0x44, 0x45, 0x46};
    struct Case {
        const char* what;
        Bytes image;
        bool damaged;
    };
    const Case cases[] = {{"cut in the first record after the marks", cut, true},
                          {"cut one record later", cutLater, true},
                          {"stale bytes after the marks", stale, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const TapeReport report = Examine(c.image);
        if (c.damaged) {
            ASSERT_NE(report.FaultCount, 0u) << Messages(report.Notes);
            EXPECT_NE(Messages(report.Faults).find("runs past the end of the image"), std::string::npos)
                << Messages(report.Faults);
            EXPECT_EQ(Messages(report.Notes).find("bytes after the end"), std::string::npos) << Messages(report.Notes);
        } else {
            EXPECT_EQ(report.FaultCount, 0u) << Messages(report.Faults);
            EXPECT_NE(Messages(report.Notes).find("bytes after the end"), std::string::npos) << Messages(report.Notes);
        }
        TempDir dir;
        const ExtractResult result = ExtractTape(MemorySource(c.image.data(), c.image.size()), dir.Path(), {});
        EXPECT_EQ(result.Problems.empty(), !c.damaged);
        EXPECT_EQ(ReadAll(dir / "file-0001.bin"), Repeat('a', 10));
    }
}

}  // namespace
}  // namespace reelwright
