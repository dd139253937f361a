// Tapes with IBM standard labels, in EBCDIC, as MVS, VM and DOS/VS write
// them: VOL1 (serial, owner in columns 42-51), per data set HDR1 (its name,
// sequence number, dates, block count in EOF1) and HDR2 (record format F,
// V or U, block and record length, block attribute in column 39), read as
// labels, checked, and brought home as host text or as their bytes.

#include <map>

#include <gtest/gtest.h>

#include "examine/extract.hpp"
#include "examine/guest_check.hpp"
#include "examine/tape_examine.hpp"
#include "examine/verdict.hpp"
#include "format/ebcdic.hpp"
#include "format/guest_profile.hpp"
#include "support/tape_bytes.hpp"
#include "support/temp_dir.hpp"

namespace reelwright {
namespace {

using namespace test;

// Text in EBCDIC (code page 037), from the code chart: letters in three
// runs (A-I C1-C9, J-R D1-D9, S-Z E2-E9; lower case 0x40 below), digits
// F0-F9, the blank 40, and the punctuation the tests use.
Bytes Ebcdic(const std::string& text)
{
    static const std::map<char, std::uint8_t> kPunctuation = {
        {' ', 0x40}, {'.', 0x4B}, {'(', 0x4D}, {'+', 0x4E}, {'&', 0x50}, {'$', 0x5B}, {'*', 0x5C}, {')', 0x5D},
        {';', 0x5E}, {'-', 0x60}, {'/', 0x61}, {',', 0x6B}, {'%', 0x6C}, {'_', 0x6D}, {'=', 0x7E}, {'\'', 0x7D}};
    Bytes out;
    for (const char c : text) {
        const auto upper = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
        std::uint8_t code = 0;
        if (upper >= 'A' && upper <= 'I') {
            code = static_cast<std::uint8_t>(0xC1 + (upper - 'A'));
        } else if (upper >= 'J' && upper <= 'R') {
            code = static_cast<std::uint8_t>(0xD1 + (upper - 'J'));
        } else if (upper >= 'S' && upper <= 'Z') {
            code = static_cast<std::uint8_t>(0xE2 + (upper - 'S'));
        } else if (c >= '0' && c <= '9') {
            code = static_cast<std::uint8_t>(0xF0 + (c - '0'));
        } else {
            code = kPunctuation.at(c);
        }
        if (c >= 'a' && c <= 'z') {
            code = static_cast<std::uint8_t>(code - 0x40);
        }
        out.push_back(code);
    }
    return out;
}

// An 80-column label in EBCDIC, fields placed at their columns.
Bytes IbmLabel(std::initializer_list<std::pair<int, std::string>> fields)
{
    return Ebcdic(LabelAt(fields));
}

// A big-endian 16-bit length, then two bytes: a descriptor word.
Bytes Descriptor(std::size_t length, std::uint8_t segment = 0)
{
    return {static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length & 0xFF), segment, 0};
}

// A V block of records (each led by its descriptor word, with its segment code).
Bytes VariableBlock(std::initializer_list<std::pair<std::string, std::uint8_t>> records)
{
    Bytes body;
    for (const auto& [text, segment] : records) {
        body += Descriptor(text.size() + 4, segment) + Ebcdic(text);
    }
    return Descriptor(body.size() + 4) + body;
}

// One data set: HDR1, HDR2, a tape mark, its blocks, a tape mark, EOF1,
// EOF2, a tape mark.
Bytes DataSet(const std::string& name, int sequence, const std::string& hdr2Fields, const std::vector<Bytes>& blocks)
{
    const std::string seq = std::string(4 - std::to_string(sequence).size(), '0') + std::to_string(sequence);
    const auto hdr1 = [&](const std::string& id, std::size_t count) {
        const std::string counted = std::to_string(count);
        return IbmLabel({{1, id},
                         {5, name},
                         {22, "XMILIB"},
                         {28, "0001" + seq + "0001"},
                         {40, "00"},
                         {42, "024005"},
                         {48, "000000"},
                         {54, "0"},
                         {55, std::string(6 - counted.size(), '0') + counted},
                         {61, "IBM OS/VS 370"}});
    };
    const auto hdr2 = [&](const std::string& id) {
        Bytes label = IbmLabel({{1, id}});
        const Bytes fields = Ebcdic(hdr2Fields);
        std::copy(fields.begin(), fields.end(), label.begin() + 4);
        return label;
    };
    Bytes out = Record(hdr1("HDR1", 0)) + Record(hdr2("HDR2")) + Mark();
    for (const Bytes& block : blocks) {
        out += Record(block);
    }
    return out + Mark() + Record(hdr1("EOF1", blocks.size())) + Record(hdr2("EOF2")) + Mark();
}

// HDR2 columns 5-39: record format, block length, record length, then
// blanks up to the block attribute in column 39.
std::string Hdr2Fields(char format, int block, int record, char attribute)
{
    const auto five = [](int n) { return std::string(5 - std::to_string(n).size(), '0') + std::to_string(n); };
    return std::string(1, format) + five(block) + five(record) + std::string(23, ' ') + std::string(1, attribute);
}

std::string Card(const std::string& text)
{
    return text + std::string(80 - text.size(), ' ');
}

// Four data sets: card images (FB 80), variable records (VB), a spanned
// record in two segments (VBS), and binary bytes (U).
Bytes IbmTape()
{
    const Bytes cards = Ebcdic(Card("HELLO WORLD") + Card("  INDENTED") + Card("") + Card("LAST CARD"));
    Bytes binary;
    for (int i = 0; i < 40; ++i) {
        binary.push_back(static_cast<std::uint8_t>(i));
    }
    return Record(IbmLabel({{1, "VOL1XMILIB"}, {11, "0"}, {42, "HERCULES"}})) +
           DataSet("PYTHON.XMI.SEQ", 1, Hdr2Fields('F', 320, 80, 'B'), {cards, Ebcdic(Card("ONE MORE"))}) +
           DataSet("DATA.VB", 2, Hdr2Fields('V', 100, 96, 'B'),
                   {VariableBlock({{"LINE ONE", 0}, {"Line two, lower case", 0}})}) +
           DataSet("SPAN.VBS", 3, Hdr2Fields('V', 24, 100, 'R'),
                   {VariableBlock({{"PART ONE ", 1}}), VariableBlock({{"PART TWO", 2}})}) +
           DataSet("BIN.U", 4, Hdr2Fields('U', 1000, 0, ' '), {binary}) + Mark();
}

TEST(IbmLabels, AreReadAsLabelsAndTheStructureIsChecked)
{
    const Bytes image = IbmTape();
    const TapeReport report = ExamineTape(MemorySource(image.data(), image.size()));
    EXPECT_EQ(report.Form, TapeForm::Ibm);
    EXPECT_EQ(report.VolumeId, "XMILIB");
    EXPECT_EQ(report.Owner, "HERCULES");
    EXPECT_EQ(report.FaultCount, 0u) << (report.Faults.empty() ? "" : report.Faults[0].Message);
    EXPECT_TRUE(report.EndOfTape);
    ASSERT_EQ(report.Files.size(), 4u);
    const struct {
        const char* Identifier;
        char Format;
        char Attribute;
        std::uint32_t Block;
        std::uint32_t Record;
        std::uint64_t Blocks;
    } expected[] = {{"PYTHON.XMI.SEQ", 'F', 'B', 320, 80, 2},
                    {"DATA.VB", 'V', 'B', 100, 96, 1},
                    {"SPAN.VBS", 'V', 'R', 24, 100, 2},
                    {"BIN.U", 'U', ' ', 1000, 0, 1}};
    for (std::size_t i = 0; i < 4; ++i) {
        const TapeFileInfo& file = report.Files[i];
        EXPECT_EQ(file.Identifier, expected[i].Identifier);
        EXPECT_EQ(file.Sequence, "000" + std::to_string(i + 1));
        EXPECT_EQ(file.RecordFormat, expected[i].Format) << file.Identifier;
        EXPECT_EQ(file.BlockAttribute, expected[i].Attribute) << file.Identifier;
        EXPECT_EQ(file.BlockLength, expected[i].Block) << file.Identifier;
        EXPECT_EQ(file.RecordLength, expected[i].Record) << file.Identifier;
        EXPECT_EQ(file.DataBlocks, expected[i].Blocks) << file.Identifier;
        EXPECT_EQ(file.Created, "2024-01-05");
        EXPECT_EQ(file.SystemCode, "IBM OS/VS 370");
        EXPECT_TRUE(file.Complete);
    }
    EXPECT_EQ(VolumeLine(report), "IBM volume XMILIB  owner HERCULES  (IBM standard labels)  framing simh");
    const Verdict verdict = VerdictOf(report, "ibm.tap");
    EXPECT_TRUE(verdict.Sound);
    EXPECT_EQ(verdict.Summary, "OK: IBM volume XMILIB, 4 file(s), 23 record(s), 13 tape mark(s)");

    // No DEC guest reads it by its labels.
    const GuestFindings vms = CheckForGuest(report, ProfileOf(Guest::Vms));
    ASSERT_EQ(vms.Faults.size(), 1u);
    EXPECT_NE(vms.Faults[0].Message.find("IBM standard labels (in EBCDIC)"), std::string::npos);
}

TEST(IbmLabels, FaultsInTheStructureAreFoundAsOnAnAnsiTape)
{
    Bytes image = IbmTape();
    // DATA.VB's block: its descriptor word says one byte more than it holds.
    const Bytes block = VariableBlock({{"LINE ONE", 0}, {"Line two, lower case", 0}});
    const auto at = std::search(image.begin(), image.end(), block.begin(), block.end()) - image.begin();
    image[static_cast<std::size_t>(at) + 1] = static_cast<std::uint8_t>(block.size() + 1);
    // PYTHON.XMI.SEQ's EOF1 counts 3 blocks, not 2.
    const Bytes eof1 = Ebcdic("EOF1PYTHON.XMI.SEQ");
    const auto eof = std::search(image.begin(), image.end(), eof1.begin(), eof1.end()) - image.begin();
    image[static_cast<std::size_t>(eof) + 59] = 0xF3;
    const TapeReport report = ExamineTape(MemorySource(image.data(), image.size()));
    std::string faults;
    for (const Finding& fault : report.Faults) {
        faults += fault.Message + "\n";
    }
    EXPECT_EQ(faults,
              "EOF1 counts 000003 blocks, the file has 2\n"
              "format V block of " +
                  std::to_string(block.size()) + " bytes: its descriptor word says " +
                  std::to_string(block.size() + 1) + " (the file's other blocks are not checked)\n");
}

TEST(IbmLabels, DataSetsComeHomeAsTextOrAsTheirBytes)
{
    TempDir dir;
    const Bytes image = IbmTape();
    ExtractOptions options;
    options.LineEnds = LineEnd::Lf;
    const ExtractResult result = ExtractTape(MemorySource(image.data(), image.size()), dir.Path(), options);
    EXPECT_TRUE(result.Problems.empty()) << result.Problems.front();
    ASSERT_EQ(result.Written.size(), 4u);
    EXPECT_EQ(result.Written[0].Name, "PYTHON.XMI.SEQ");
    EXPECT_EQ(result.Written[0].Form, ExtractedForm::Text);
    EXPECT_EQ(result.Written[3].Form, ExtractedForm::Binary);
    EXPECT_EQ(AsText(ReadAll(dir / "PYTHON.XMI.SEQ")), "HELLO WORLD\n  INDENTED\n\nLAST CARD\nONE MORE\n");
    EXPECT_EQ(AsText(ReadAll(dir / "DATA.VB")), "LINE ONE\nLine two, lower case\n");
    EXPECT_EQ(AsText(ReadAll(dir / "SPAN.VBS")), "PART ONE PART TWO\n");
    Bytes binary;
    for (int i = 0; i < 40; ++i) {
        binary.push_back(static_cast<std::uint8_t>(i));
    }
    EXPECT_EQ(ReadAll(dir / "BIN.U"), binary);

    // As they stand on the tape, when asked: the blocks' bytes.
    options.Text = ExtractText::Keep;
    const ExtractResult kept = ExtractTape(MemorySource(image.data(), image.size()), dir / "kept", options);
    EXPECT_TRUE(kept.Problems.empty());
    EXPECT_EQ(ReadAll(dir / "kept/DATA.VB"), VariableBlock({{"LINE ONE", 0}, {"Line two, lower case", 0}}));
}

// A spanned record's segments are checked in one place and judged alike
// by verify and extract: a record never ended, a segment out of order, or
// a record longer than its record length is a fault of verify and a
// problem of extract, whose bytes still all come home.
TEST(IbmLabels, SpannedRecordsAreJudgedAlikeByVerifyAndExtract)
{
    struct Case {
        const char* what;
        int recordLength;
        std::vector<Bytes> blocks;
        const char* fault;  // nullptr: sound
        const char* text;   // as it comes home
    };
    const Case cases[] = {
        {"whole",
         100,
         {VariableBlock({{"PART ONE ", 1}}), VariableBlock({{"PART TWO", 2}})},
         nullptr,
         "PART ONE PART TWO\n"},
        {"never ended",
         100,
         {VariableBlock({{"FIRST ", 1}}), VariableBlock({{"MIDDLE ", 3}}), VariableBlock({{"MORE", 3}})},
         "a spanned record is never ended: its last segment never comes",
         "FIRST MIDDLE MORE\n"},
        {"a last segment first",
         100,
         {VariableBlock({{"ALONE", 2}, {"WHOLE", 0}})},
         "a spanned record's last segment with no first segment before it",
         "ALONE\nWHOLE\n"},
        {"a whole record inside a spanned one",
         100,
         {VariableBlock({{"BEGUN ", 1}, {"WHOLE", 0}})},
         "a spanned record's segment ended by another record before its last segment",
         "BEGUN \nWHOLE\n"},
        {"longer than its record length",
         12,
         {VariableBlock({{"PART ONE ", 1}}), VariableBlock({{"PART TWO", 2}})},
         "a spanned record longer than 8 bytes, the most its record length allows",
         "PART ONE PART TWO\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Bytes image = Record(IbmLabel({{1, "VOL1SPANS"}, {11, "0"}})) +
                            DataSet("SPAN.VBS", 1, Hdr2Fields('V', 24, c.recordLength, 'R'), c.blocks) + Mark();
        const TapeReport report = ExamineTape(MemorySource(image.data(), image.size()));
        if (c.fault == nullptr) {
            EXPECT_EQ(report.FaultCount, 0u) << report.Faults.front().Message;
        } else {
            ASSERT_EQ(report.FaultCount, 1u);
            EXPECT_EQ(report.Faults[0].Message.rfind(c.fault, 0), 0u) << report.Faults[0].Message;
        }
        TempDir dir;
        ExtractOptions options;
        options.LineEnds = LineEnd::Lf;
        const ExtractResult result = ExtractTape(MemorySource(image.data(), image.size()), dir.Path(), options);
        EXPECT_EQ(result.Problems.empty(), c.fault == nullptr);
        EXPECT_EQ(AsText(ReadAll(dir / "SPAN.VBS")), c.text);
    }
}

TEST(Ebcdic, CodePage037MapsEveryByteToOneCharacter)
{
    // Spot checks from the code chart, and the table as a whole a bijection.
    const struct {
        std::uint8_t Byte;
        char32_t Character;
    } chart[] = {{0x40, U' '}, {0x4A, U'\u00A2'}, {0x4F, U'|'},  {0x5A, U'!'},      {0x5F, U'\u00AC'}, {0x81, U'a'},
                 {0xA9, U'z'}, {0xBA, U'['},      {0xBB, U']'},  {0xC1, U'A'},      {0xE9, U'Z'},      {0xF9, U'9'},
                 {0xC0, U'{'}, {0xD0, U'}'},      {0xE0, U'\\'}, {0x15, U'\u0085'}, {0x25, U'\n'},     {0x00, U'\0'}};
    for (const auto& c : chart) {
        EXPECT_EQ(FromEbcdic(c.Byte), c.Character) << static_cast<int>(c.Byte);
    }
    std::vector<bool> seen(256, false);
    for (int byte = 0; byte < 256; ++byte) {
        const char32_t character = FromEbcdic(static_cast<std::uint8_t>(byte));
        ASSERT_LT(character, 256u);
        EXPECT_FALSE(seen[character]) << byte;
        seen[character] = true;
    }
    std::string utf8;
    AppendEbcdicAsUtf8(Bytes {0xC8, 0x4A, 0x5A}, utf8);
    EXPECT_EQ(utf8, "H\xC2\xA2!");
    EXPECT_TRUE(IsEbcdicLabel(Ebcdic(LabelAt({{1, "HDR1"}}))));
    EXPECT_FALSE(IsEbcdicLabel(B(LabelAt({{1, "HDR1"}}))));  // ASCII is no IBM label
    EXPECT_FALSE(IsEbcdicLabel(Ebcdic("HDR1")));
}

}  // namespace
}  // namespace reelwright
