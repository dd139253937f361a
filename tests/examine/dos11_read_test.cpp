// DOS-11 tapes read back: recognised from their first record, listed,
// checked and extracted, whether we wrote them or another tool did (12- or
// 14-byte headers, short last records, no fill, no date).

#include <gtest/gtest.h>

#include "examine/extract.hpp"
#include "examine/guest_check.hpp"
#include "examine/tape_examine.hpp"
#include "examine/verdict.hpp"
#include "support/expected_tape.hpp"
#include "support/temp_dir.hpp"

namespace reelwright {
namespace {

using namespace test;

// RAD50 of up to three characters, reckoned here apart from the product:
// blank 0, A-Z 1-26, $ 27, 0-9 30-39; c1 * 1600 + c2 * 40 + c3.
std::uint16_t R50(const std::string& three)
{
    const std::string set = " ABCDEFGHIJKLMNOPQRSTUVWXYZ$.%0123456789";
    unsigned word = 0;
    for (std::size_t i = 0; i < 3; ++i) {
        word = word * 40 + static_cast<unsigned>(set.find(i < three.size() ? three[i] : ' '));
    }
    return static_cast<std::uint16_t>(word);
}

struct Header {
    std::string Name;  // up to nine characters
    std::string Extension;
    std::uint16_t Date = 56351;  // 2026-12-17
    std::uint16_t Uic = 0x0101;
    bool Short = false;  // the 12-byte form, without name characters 7-9
};

Bytes HeaderRecord(const Header& h)
{
    const std::string name = h.Name + std::string(9 - h.Name.size(), ' ');
    Bytes words = Words({R50(name.substr(0, 3)), R50(name.substr(3, 3)), R50(h.Extension), h.Uic, 0233, h.Date});
    if (!h.Short) {
        words += Words({R50(name.substr(6, 3))});
    }
    return Record(words);
}

Bytes Binary(std::size_t size)
{
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<std::uint8_t>((i * 151 + 7) % 256);
    }
    bytes[0] = 0xFF;
    return bytes;
}

TapeReport Examine(const Bytes& image)
{
    return ExamineTape(MemorySource(image.data(), image.size()));
}

std::string Faults(const TapeReport& report)
{
    std::string text;
    for (const Finding& fault : report.Faults) {
        text += std::to_string(fault.Offset) + ": " + fault.Message + "\n";
    }
    return text;
}

// As another tool writes them: a 12-byte header, text with CR LF in one
// short record and no fill, a nine-character name over records of 512 and
// a short last one, an empty file, the UIC [200,200], no date; the tape
// ends with one tape mark after the last file's.
Bytes OtherToolsTape()
{
    const Bytes binary = Binary(700);
    return HeaderRecord({"HELLO", "TXT", 0, 0x8080, true}) + Record("Hello\r\nWorld\r\n") + Mark() +
           HeaderRecord({"PROGRAM12", "BIN", 54005, 0x8080}) + Record(Bytes(binary.begin(), binary.begin() + 512)) +
           Record(Bytes(binary.begin() + 512, binary.end())) + Mark() + HeaderRecord({"EMPTY", "", 54005, 0x8080}) +
           Mark() + Mark();
}

TEST(Dos11Read, AnotherToolsTapeIsListedSoundAndExtracted)
{
    const Bytes image = OtherToolsTape();
    TapeReport report = Examine(image);
    EXPECT_EQ(report.Form, TapeForm::Dos11);
    EXPECT_EQ(report.FaultCount, 0u) << Faults(report);
    EXPECT_TRUE(report.EndOfTape);
    ASSERT_EQ(report.Files.size(), 3u);
    EXPECT_EQ(report.Files[0].Identifier, "HELLO.TXT");
    EXPECT_EQ(report.Files[0].Uic, "[200,200]");
    EXPECT_EQ(report.Files[0].Created, "-");
    EXPECT_EQ(report.Files[0].Offset, 0u);
    EXPECT_EQ(report.Files[1].Identifier, "PROGRAM12.BIN");
    EXPECT_EQ(report.Files[1].Created, "2024-01-05");
    EXPECT_EQ(report.Files[1].DataBlocks, 2u);
    EXPECT_EQ(report.Files[1].DataBytes, 700u);
    EXPECT_EQ(report.Files[2].Identifier, "EMPTY");
    EXPECT_TRUE(report.Files[2].Complete);
    EXPECT_EQ(VolumeLine(report), "DOS-11 tape (no volume label)  framing simh");
    EXPECT_EQ(VerdictOf(report, "t.tap").Summary, "OK: DOS-11 tape, 3 file(s), 6 record(s), 4 tape mark(s)");

    // FLX reads nine-character names from the 14-byte header; records
    // shorter than 512 bytes are noted by the check for the guest, not
    // taken for faults.
    JudgeForGuest(report, ProfileOf(Guest::Dos11));
    EXPECT_EQ(report.FaultCount, 0u) << Faults(report);
    ASSERT_EQ(report.Notes.size(), 2u);
    EXPECT_EQ(report.Notes[0].Message,
              "dos11: a record of 14 bytes: DOS-11 tapes hold records of 512 bytes, and a reader that takes "
              "only those may refuse it");
    EXPECT_EQ(report.Notes[1].File, 2);

    TempDir dir;
    const ExtractResult result = ExtractTape(MemorySource(image.data(), image.size()), dir / "out", {});
    EXPECT_TRUE(result.Problems.empty()) << result.Problems.front();
    ASSERT_EQ(result.Written.size(), 3u);
    EXPECT_EQ(result.Written[0].Form, ExtractedForm::Text);
    EXPECT_EQ(result.Written[1].Form, ExtractedForm::Binary);
    const std::string hostText = kHostLineEnd == LineEnd::Lf ? "Hello\nWorld\n" : "Hello\r\nWorld\r\n";
    EXPECT_EQ(AsText(ReadAll(dir / "out/HELLO.TXT")), hostText);
    EXPECT_TRUE(SameBytes(Binary(700), ReadAll(dir / "out/PROGRAM12.BIN")));
    EXPECT_TRUE(ReadAll(dir / "out/EMPTY").empty());
}

TEST(Dos11Read, FaultsAreFoundAtTheirOffsets)
{
    const Bytes first = HeaderRecord({"A", "TXT"}) + Record(B("x\r\n") + Repeat(0, 509));  // 22 + 520 bytes
    const std::uint64_t afterFirst = 22 + 520;
    Bytes marked = Record(Bytes(512, 1));
    marked[3] = 0x80;  // the error flag of the leading length word
    marked[519] = 0x80;
    struct Case {
        const char* Name;
        Bytes Image;
        std::uint64_t Offset;
        const char* Message;
    };
    const Case cases[] = {
        {"the tape ends inside a file", first, afterFirst, "the tape ends inside file 1 (its closing tape mark"},
        {"no end marks", first + Mark(), afterFirst + 4, "the tape ends without its end-of-tape marks"},
        {"a record where a header belongs", first + Mark() + Record(Bytes(20, 'q')) + Mark() + Mark(), afterFirst + 4,
         "a record of 20 bytes where a DOS-11 file header"},
        {"a name that is no RAD50",
         first + Mark() + Record(Words({64000, 0, 0, 0x0101, 0233, 56351, 0})) + Mark() + Mark(), afterFirst + 4,
         "name is no RAD50 name"},
        {"a date that names no day", first + Mark() + HeaderRecord({"B", "", 56400}) + Mark() + Mark(), afterFirst + 4,
         "date word 56400 names no day"},
        {"a record marked bad", HeaderRecord({"A", ""}) + marked + Mark() + Mark(), 22, "record marked bad"},
        {"data after the end", first + Mark() + Mark() + Record("late"), afterFirst + 8,
         "data after the end of the tape"},
        {"a record cut short", first + Mark() + Le32(512) + Bytes(100, 0), afterFirst + 4, "record"},
    };
    for (const Case& c : cases) {
        const TapeReport report = Examine(c.Image);
        EXPECT_EQ(report.Form, TapeForm::Dos11) << c.Name;
        const auto found = std::find_if(report.Faults.begin(), report.Faults.end(), [&](const Finding& fault) {
            return fault.Offset == c.Offset && fault.Message.find(c.Message) != std::string::npos;
        });
        EXPECT_NE(found, report.Faults.end()) << c.Name << ":\n" << Faults(report);
    }
}

TEST(Dos11Read, TheFirstRecordTellsTheForm)
{
    // Tape marks before the first record tell nothing of the form.
    const Bytes header = HeaderRecord({"A", "TXT"});
    const struct {
        const char* Name;
        Bytes Image;
        TapeForm Form;
    } cases[] = {
        {"a header after a tape mark", Mark() + header + Mark() + Mark(), TapeForm::Dos11},
        {"14 bytes that are no header", Record(Bytes(14, 0xFF)) + Mark() + Mark(), TapeForm::Unlabelled},
        {"a VOL1 label", Record(LabelAt({{1, "VOL1"}})) + Mark() + Mark(), TapeForm::Labelled},
        {"a HDR1 label (the VOL1 lost)", Record(LabelAt({{1, "HDR1"}})) + Mark() + Mark(), TapeForm::Labelled},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Examine(c.Image).Form, c.Form) << c.Name;
    }
}

TEST(Dos11Read, EachGuestJudgesTheFormFirst)
{
    const Bytes dos11 = HeaderRecord({"A", "TXT"}) + Record(Bytes(512, 'a')) + Mark() + HeaderRecord({"A", "TXT"}) +
                        Record(Bytes(1024, 'b')) + Mark() + Mark();
    TapeReport report = Examine(dos11);
    const GuestFindings rsx = CheckForGuest(report, ProfileOf(Guest::Rsx));
    ASSERT_EQ(rsx.Faults.size(), 1u);
    EXPECT_EQ(rsx.Faults[0].Message,
              "the tape is a DOS-11 tape, without labels: RSX-11M, RSX-11M-PLUS mounts a "
              "labelled tape only");
    const GuestFindings own = CheckForGuest(report, ProfileOf(Guest::Dos11));
    ASSERT_EQ(own.Faults.size(), 2u);
    EXPECT_EQ(own.Faults[0].Message, "name A.TXT is that of file 1 too: DOS-11 readers find only one of them");
    EXPECT_EQ(own.Faults[1].Message, "block of 1024 bytes: DOS-11 reads blocks of 512 bytes only");

    const Bytes labelled = Record(LabelAt({{1, "VOL1"}, {80, "3"}})) + Mark() + Mark();
    const GuestFindings onLabels = CheckForGuest(Examine(labelled), ProfileOf(Guest::Dos11));
    ASSERT_EQ(onLabels.Faults.size(), 1u);
    EXPECT_NE(onLabels.Faults[0].Message.find("the tape is labelled"), std::string::npos);
}

TEST(Dos11Read, ExtractKeepsWhatACutOrStrayTapeHolds)
{
    TempDir dir;
    // Cut inside its second file; records after a file's tape mark that no
    // header leads.
    const Bytes image = HeaderRecord({"ONE", "BIN"}) + Record(Binary(512)) + Mark() + Record(Bytes(30, 'z')) + Mark() +
                        HeaderRecord({"TWO", "TXT"}) + Record(B("two\r\n") + Repeat(0, 507));
    const ExtractResult result = ExtractTape(MemorySource(image.data(), image.size()), dir / "out", {});
    ASSERT_EQ(result.Written.size(), 2u);
    EXPECT_EQ(result.Written[1].Name, "TWO.TXT");
    ASSERT_EQ(result.Problems.size(), 2u);
    EXPECT_EQ(result.Problems[0], "1 data record(s) outside any file at offset 546, kept as records-at-546.bin");
    EXPECT_EQ(result.Problems[1], "the tape ends inside file 2: only 1 block(s), kept as TWO.TXT");
    EXPECT_EQ(ReadAll(dir / "out/records-at-546.bin"), Bytes(30, 'z'));
    EXPECT_TRUE(SameBytes(Binary(512), ReadAll(dir / "out/ONE.BIN")));

    // Asked for the second file alone, it has the name and number it has among all.
    ExtractOptions only;
    only.OnlyFile = 2;
    const ExtractResult second = ExtractTape(MemorySource(image.data(), image.size()), dir / "only", only);
    ASSERT_EQ(second.Written.size(), 1u);
    EXPECT_EQ(second.Written[0].Index, 2);
    EXPECT_EQ(second.Written[0].Name, "TWO.TXT");
}

// A DOS-11 text stream whose record ends in a lone CR: the line ends
// there, and the next record begins the next line.
TEST(Dos11Read, ALoneCrThatEndsARecordEndsItsLine)
{
    const TempDir dir;
    Bytes first = B(std::string(511, 'x') + "\r");
    Bytes second = B("next\r");
    second.resize(512, 0);
    const Bytes image = HeaderRecord({"CR", "TXT"}) + Record(first) + Record(second) + Mark() + Mark() + Mark();
    ExtractOptions options;
    options.LineEnds = LineEnd::Lf;
    const ExtractResult result = ExtractTape(MemorySource(image.data(), image.size()), dir / "out", options);
    EXPECT_TRUE(result.Problems.empty());
    ASSERT_EQ(result.Written.size(), 1u);
    EXPECT_EQ(AsText(ReadAll(dir / "out/CR.TXT")), std::string(511, 'x') + "\nnext\n");
}

}  // namespace
}  // namespace reelwright
