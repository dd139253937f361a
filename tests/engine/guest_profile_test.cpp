// Tapes laid out for a guest system: labels, names, text and binary files,
// checked against bytes written out by hand from the label layouts, and
// read back by list, verify --guest and extract.

#include "format/guest_profile.hpp"

#include <algorithm>
#include <map>

#include <gtest/gtest.h>

#include "engine/tape_engine.hpp"
#include "engine/validation.hpp"
#include "examine/extract.hpp"
#include "examine/guest_check.hpp"
#include "examine/tape_examine.hpp"
#include "format/text_scan.hpp"
#include "support/app_fixture.hpp"
#include "support/expected_tape.hpp"

namespace reelwright {
namespace {

using namespace test;

// ------------------------------------------------------------------ names

TEST(GuestNames, EachRuleGivesANameItsGuestAccepts)
{
    // The 45-character stem is longer than the 39 the VMS rule keeps, so it shows the cut. The
    // string must outlive the table below, which holds only a pointer into it.
    const std::string longName = std::string(45, 'x') + ".txt";
    // Guest is null when the expected name is too long to spell out in the table; the loop then
    // builds it from 39 X's.
    struct Case {
        NameRule Rule;
        const char* Host;
        const char* Guest;
    };
    // The type is what follows the last dot, so archive.tar.gz gives type GZ, and the inner dot is
    // dropped from ARCHIVETAR before the cut to six. A leading dot starts no type: .profile is all
    // stem. A stem with nothing left becomes FILE. Under the RAD50 rules characters outside the
    // set vanish, while the VMS rule turns a blank or an inner dot into an underscore.
    const Case cases[] = {
        {NameRule::Rad50_6_3, "hello.txt", "HELLO.TXT"},
        {NameRule::Rad50_6_3, "HelloWorld.text", "HELLOW.TEX"},
        {NameRule::Rad50_6_3, "my-file_v2.c", "MYFILE.C"},
        {NameRule::Rad50_6_3, "archive.tar.gz", "ARCHIV.GZ"},
        {NameRule::Rad50_6_3, "Makefile", "MAKEFI."},
        {NameRule::Rad50_6_3, ".profile", "PROFIL."},
        {NameRule::Rad50_6_3, "---.txt", "FILE.TXT"},
        {NameRule::Rad50_6_3, "caf\xC3\xA9.txt", "CAF.TXT"},
        {NameRule::Rad50_9_3, "HelloWorld.text", "HELLOWORL.TEX"},
        {NameRule::Rad50_9_3, "pay$roll.dat", "PAY$ROLL.DAT"},
        {NameRule::Vms, "release-notes_v2.txt", "RELEASE-NOTES_V2.TXT"},
        {NameRule::Vms, "a b.c.d", "A_B_C.D"},
        {NameRule::Vms, longName.c_str(), nullptr},
    };
    for (const Case& c : cases) {
        const std::string name = GuestFileName(c.Host, c.Rule);
        if (c.Guest != nullptr) {
            EXPECT_EQ(name, c.Guest) << c.Host;
        } else {
            EXPECT_EQ(name, std::string(39, 'X') + ".TXT") << c.Host;
        }
        // Ties the maker of names to the checker of names: whatever GuestFileName gives,
        // IsGuestName has to accept under the same rule.
        EXPECT_TRUE(IsGuestName(name, c.Rule)) << name;
    }
}

// The number takes the place of the stem's last characters only as far as the length limit
// demands, and the type is left alone.
TEST(GuestNames, NumberedNamesKeepToTheRule)
{
    // Six characters are the limit, so one digit leaves five of HELLOW and two digits leave four;
    // A has room and just gains the 3.
    EXPECT_EQ(NumberedName("HELLOW.TXT", NameRule::Rad50_6_3, 2), "HELLO2.TXT");
    EXPECT_EQ(NumberedName("HELLOW.TXT", NameRule::Rad50_6_3, 10), "HELL10.TXT");
    EXPECT_EQ(NumberedName("A.TXT", NameRule::Rad50_6_3, 3), "A3.TXT");
    // An empty type keeps its dot, so the number goes before the dot and not at the end of the
    // string.
    EXPECT_EQ(NumberedName("HELLOWORL.", NameRule::Rad50_9_3, 2), "HELLOWOR2.");
    // One breach per line: a stem of ten characters where six fit, a hyphen that RAD50 lacks, an
    // empty stem, and a type of four characters.
    EXPECT_FALSE(IsGuestName("HELLOWORLD.TXT", NameRule::Rad50_6_3));
    EXPECT_FALSE(IsGuestName("A-B.TXT", NameRule::Rad50_9_3));
    EXPECT_FALSE(IsGuestName(".TXT", NameRule::Rad50_6_3));
    EXPECT_FALSE(IsGuestName("A.TEXT", NameRule::Rad50_6_3));
}

TEST(GuestProfiles, NamesAndLimitsAreFound)
{
    // An assertion that ends the test, since the next line reads through the pointer FindProfile
    // returns. The two lookups together show that the case of the name does not matter.
    ASSERT_NE(FindProfile("RT11"), nullptr);
    EXPECT_EQ(FindProfile("rt11")->Id, Guest::Rt11);
    EXPECT_EQ(FindProfile("vax"), nullptr);
    // The order of the list is checked as well as its members, so a profile added or moved changes
    // this text.
    EXPECT_EQ(ProfileNames(), "described, vms, rsx, rsts, rt11, dos11");
    EXPECT_TRUE(GuestReadsBlock(ProfileOf(Guest::Rt11), 512));
    EXPECT_FALSE(GuestReadsBlock(ProfileOf(Guest::Rt11), 1024));
    using namespace std::chrono;
    EXPECT_TRUE(GuestReadsDate(ProfileOf(Guest::Rsts), year {2035} / December / 31));
    EXPECT_FALSE(GuestReadsDate(ProfileOf(Guest::Rsts), year {2036} / January / 1));
    // The DOS-11 date word: (year - 1970) * 1000 + day, at most 65535.
    EXPECT_TRUE(GuestReadsDate(ProfileOf(Guest::Dos11), year {1970} / January / 1));
    // The day before the first that counts: 1969 would make the year's part of the date word
    // negative.
    EXPECT_FALSE(GuestReadsDate(ProfileOf(Guest::Dos11), year {1969} / December / 31));
    // Day 365 of 2035 gives 65 * 1000 + 365 = 65365, which still fits the word; the first day of
    // 2036 gives 66001, which does not.
    EXPECT_TRUE(GuestReadsDate(ProfileOf(Guest::Dos11), year {2035} / December / 31));
    EXPECT_FALSE(GuestReadsDate(ProfileOf(Guest::Dos11), year {2036} / January / 1));
    EXPECT_FALSE(GuestReadsBlock(ProfileOf(Guest::Dos11), 1024));
    // A variable record starts with four decimal digits that count themselves too. A 2048-byte
    // block therefore leaves 2044 for the line, and in a larger block the digits set the limit:
    // 9999 - 4 = 9995.
    EXPECT_EQ(LongestVariableLine(2048), 2044u);
    EXPECT_EQ(LongestVariableLine(32768), 9995u);
}

// ------------------------------------------------------------------- text

TEST(TextScanTest, TellsTextFromBinaryAndFindsTheLongestLine)
{
    // Longest counts bytes, not characters, and leaves out the line end: the UTF-8 row has four
    // letters but five bytes. In rows that are not text it is only a filler, as the loop does not
    // look at it.
    struct Case {
        const char* Name;
        std::string Bytes;
        bool Text;
        std::uint64_t Longest;
    };
    // The NUL row gives its length outright because a string built from a bare literal would end
    // at the NUL. A last line without an end still counts, as the 4 of the mixed row comes from
    // dddd.
    const Case cases[] = {
        {"LF lines", "one\ntwo three\n", true, 9},
        {"CRLF lines", "abc\r\nabcdef\r\n", true, 6},
        {"CR lines", "abcd\rab\r", true, 4},
        {"mixed, no last line end", "a\r\nbb\nccc\rdddd", true, 4},
        {"tabs and form feeds", "\tx\f\n", true, 3},
        {"UTF-8", "caf\xC3\xA9\n", true, 5},
        {"a long run of plain text", std::string(1000, 'q'), true, 1000},
        {"NUL", std::string("abc\0def", 7), false, 0},
        {"escape", "a\x1B[1m", false, 0},
        {"lone continuation byte", "caf\xA9\n", false, 0},
        {"Latin-1", "caf\xE9 au lait\n", false, 0},
        {"sequence cut at the end", "caf\xC3", false, 0},
        {"empty", "", true, 0},
    };
    for (const Case& c : cases) {
        TextScan scan;
        // Fed in two pieces, split inside the text, as reads split a file.
        const std::size_t half = c.Bytes.size() / 2;
        // TextScan takes unsigned bytes, and the values from 0x80 up decide several of the rows.
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(c.Bytes.data());
        // The scan has to carry its state from one Feed to the next. The LF row is cut after
        // "one\ntwo", so its longest line is 3 bytes from the first piece and 6 from the second.
        scan.Feed({bytes, half});
        scan.Feed({bytes + half, c.Bytes.size() - half});
        // Asked only after the last piece, because a sequence cut off by the end of the file shows
        // itself only when no more bytes come.
        EXPECT_EQ(scan.IsText(), c.Text) << c.Name;
        if (c.Text) {
            EXPECT_EQ(scan.LongestLine(), c.Longest) << c.Name;
        }
    }
}

TEST(TextScanTest, CopyPrintableStopsAtTheFirstByteThatIsNotPrintableOrATab)
{
    // Most is the limit handed to CopyPrintable, Copied the count it should return: whichever
    // comes first, the limit or a byte it does not take.
    struct Case {
        std::string Bytes;
        std::size_t Most;
        std::size_t Copied;
    };
    // 41 bytes with a tab and a blank near the end, so that a copy which took either for a stop
    // would return 37 or 39.
    const std::string line = std::string(37, 'a') + "\tb c";
    const Case cases[] = {
        {line + "\n" + std::string(40, 'z'), 100, line.size()},  // stops at the LF
        {line + "\r\n", 100, line.size()},
        {line + "\xC3\xA9", 100, line.size()},  // at a byte outside ASCII
        {line + "\x7F", 100, line.size()},
        {std::string(40, 'q'), 40, 40},   // everything
        {std::string(40, 'q'), 21, 21},   // no more than asked
        {std::string("\0abc", 4), 4, 0},  // nothing
    };
    for (const Case& c : cases) {
        std::vector<std::uint8_t> out(c.Bytes.size() + 16, 0xEE);
        const auto* source = reinterpret_cast<const std::uint8_t*>(c.Bytes.data());
        const std::size_t copied = CopyPrintable(out.data(), source, c.Most);
        EXPECT_EQ(copied, c.Copied) << c.Bytes;
        // Compares only the bytes reported as copied; what the output holds after them is not part
        // of the check.
        EXPECT_TRUE(std::equal(source, source + copied, out.begin())) << c.Bytes;
    }
}

// ------------------------------------------------------------ tape bytes

class GuestTapeTest : public SessionTest {
protected:
    // Writes one whole volume and returns its path. The options it sets are the guest, the text
    // mode and the guest's default block size; a test that needs others, such as OwnerUic or
    // RecordLength, sets them before the call. The path is the same on each call, so a second tape
    // replaces the first and must be examined after its own Write.
    std::string Write(Guest guest, const std::vector<std::string>& sources, TextMode text = TextMode::Auto)
    {
        const std::string image = dir / "out.tap";
        // The options go in before the output is opened and the volume started, since the labels
        // and the names depend on the guest.
        engine.Options().GuestSystem = guest;
        engine.Options().Text = text;
        engine.Options().BlockSize = ProfileOf(guest).DefaultBlock;
        // EXPECT and not ASSERT, because an ASSERT returns without a value and so cannot stand in
        // a function that returns a string.
        EXPECT_EQ(engine.OpenOutput(image), 0);
        engine.InitializeVolume();
        for (const std::string& source : sources) {
            engine.WriteFile(source);
        }
        // The image is closed before its path is handed out, so that callers read the finished
        // tape and its closing marks.
        engine.CloseOutput();
        return image;
    }

    // Columns in LabelAt count from 1, as label layouts do. The last column holds the standard's
    // digit, which is 4 for RSX and 3 for the other labelled guests compared here.
    static std::string GuestVol1(char standard) { return LabelAt({{1, "VOL1"}, {80, std::string(1, standard)}}); }

    // Serves for EOF1 as well, as the two differ only in the identifier and the block count, which
    // is zero in HDR1 and the real number of data blocks in EOF1. The caller gives the creation
    // date as six ready characters, since RSTS writes its own form: 024005 is day 5 of 2024.
    static std::string GuestHdr1(const char* id, const std::string& name, int number, const std::string& created,
                                 const std::string& system, std::uint64_t blocks = 0)
    {
        return LabelAt({{1, id},
                        {5, name},
                        {28, "0001"},
                        {32, Digits(number, 4)},
                        {36, "0001"},
                        {40, "00"},
                        {42, created},
                        {48, " 00000"},
                        {55, Digits(blocks, 6)},
                        {61, system}});
    }
};

// The image is compared as a whole, labels, marks and data, so a byte out of place anywhere fails
// the test.
TEST_F(GuestTapeTest, VmsTextBecomesVariableRecordsOneLinePerRecord)
{
    // LF, CRLF, CR and no last line end; an empty line.
    const std::string source = dir.Write("src/notes.txt", "one\r\ntwo\n\nthree\rlast");
    const std::string image = Write(Guest::Vms, {source});

    // Longest line 5 ("three"): HDR2 record length 5 + 4 = 9; HDR3 holds
    // record type 2 (variable), attributes 2 (carriage return), size 5.
    const std::string hdr2 = LabelAt({{1, "HDR2D0204800009"}, {51, "00"}});
    // The fields are hex digits with the size ahead of the attributes and the type: 0005, 02, 02.
    const std::string hdr3 = LabelAt({{1, "HDR3"},
                                      {5,
                                       "00050202"
                                       "00000000"
                                       "00010000" +
                                           std::string(40, '0')}});
    // The count in front of a record includes its own four digits, so "one" is 0007 and the empty
    // line is 0004. The line ends themselves are not stored; all three kinds, and none at all,
    // come out alike.
    const std::string records =
        "0007one"
        "0007two"
        "0004"
        "0009three"
        "0008last";
    // The five records take 7 + 7 + 4 + 9 + 8 = 35 bytes, and circumflexes fill the block to its
    // full 2048. Unlike fixed records, variable ones do not leave the last block short.
    const Bytes block = B(records) + Repeat('^', 2048 - records.size());
    // The trailer repeats its header label but for the first four characters, so it is derived
    // here and not written out again.
    std::string eof2 = hdr2;
    eof2.replace(0, 4, "EOF2");
    std::string eof3 = hdr3;
    eof3.replace(0, 4, "EOF3");
    // A file is header labels, mark, data, mark, trailer labels, mark. The two marks after that
    // end the volume.
    const Bytes expected = Record(GuestVol1('3')) + Record(GuestHdr1("HDR1", "NOTES.TXT", 1, "024005", "DECFILE11A")) +
                           Record(hdr2) + Record(hdr3) + Mark() + Record(block) + Mark() +
                           Record(GuestHdr1("EOF1", "NOTES.TXT", 1, "024005", "DECFILE11A", 1)) + Record(eof2) +
                           Record(eof3) + Mark() + Mark() + Mark();
    EXPECT_TRUE(SameBytes(expected, Image(image)));
    EXPECT_EQ(Log()[2], "  as NOTES.TXT (text)");
}

TEST_F(GuestTapeTest, RsxBinaryIsFixedRecordsWithAShortLastBlock)
{
    // 700 bytes are one record of 512 and 188 bytes of a second, so the last record needs filling.
    std::string content(700, '\0');
    // The first byte is zero, which is enough to make the scan call the file binary.
    for (std::size_t i = 0; i < content.size(); ++i) {
        content[i] = static_cast<char>(i * 7);
    }
    const std::string source = dir.Write("src/data.bin", content);
    const std::string image = Write(Guest::Rsx, {source});

    // Two records of 512 (the second zero-filled), in one block of 1024:
    // a guest's last block is as short as its records.
    const std::string hdr2 = LabelAt({{1, "HDR2F0204800512"}, {37, "M"}, {51, "00"}});
    // Read as hex, 0200 is the record size 512, 08 the attributes and 01 the fixed record type.
    // The size stands a second time further on, as 00000200.
    const std::string hdr3 = LabelAt({{1, "HDR3"},
                                      {5,
                                       "02000801"
                                       "00000000"
                                       "00010000"
                                       "00000000"
                                       "00000200" +
                                           std::string(24, '0')}});
    std::string eof2 = hdr2;
    eof2.replace(0, 4, "EOF2");
    std::string eof3 = hdr3;
    eof3.replace(0, 4, "EOF3");
    // 1024 - 700 = 324 zeros complete the second record. EOF1 still counts one block, as both
    // records share it.
    const Bytes expected = Record(GuestVol1('4')) + Record(GuestHdr1("HDR1", "DATA.BIN", 1, "024005", "DECFILE11A")) +
                           Record(hdr2) + Record(hdr3) + Mark() + Record(B(content) + Repeat(0, 324)) + Mark() +
                           Record(GuestHdr1("EOF1", "DATA.BIN", 1, "024005", "DECFILE11A", 1)) + Record(eof2) +
                           Record(eof3) + Mark() + Mark() + Mark();
    EXPECT_TRUE(SameBytes(expected, Image(image)));
    EXPECT_EQ(Log()[2], "  as DATA.BIN (binary)");
}

TEST_F(GuestTapeTest, Rt11TextIsACrLfStreamInZeroFilledBlocksWithHdr1Only)
{
    // The blank in the name is dropped and not replaced, giving README.TXT. Each of the three line
    // ends becomes CR LF, while the last line gets none because the source has none: 4 letters and
    // 3 * 2 bytes make 10.
    const std::string source = dir.Write("src/Read Me.txt", "a\nb\r\nc\rd");
    const std::string image = Write(Guest::Rt11, {source});
    const Bytes block = B("a\r\nb\r\nc\r\nd") + Repeat(0, 512 - 10);
    // Marks follow HDR1 and EOF1 directly, as this guest's tapes carry no second or third label.
    const Bytes expected = Record(GuestVol1('3')) + Record(GuestHdr1("HDR1", "README.TXT", 1, "024005", "DECRT11A")) +
                           Mark() + Record(block) + Mark() +
                           Record(GuestHdr1("EOF1", "README.TXT", 1, "024005", "DECRT11A", 1)) + Mark() + Mark() +
                           Mark();
    EXPECT_TRUE(SameBytes(expected, Image(image)));
}

TEST_F(GuestTapeTest, Dos11FilesAreAHeaderRecordTheirBlocksAndATapeMark)
{
    // The LF grows to CR LF, so the 8 bytes of the source become 2 + 2 + 5 = 9 on tape and 503
    // zeros fill the block.
    const std::string text = dir.Write("src/Hello.txt", "Hi\nthere");
    std::string binary(600, '\x5A');
    // A single NUL makes the file binary; the other 599 bytes are plain letters and would pass for
    // text.
    binary[0] = '\0';
    const std::string data = dir.Write("src/data.bin", binary);
    // An empty file counts as text and has no data block, so its header record is followed at once
    // by the tape mark.
    const std::string empty = dir.Write("src/MAKEFILE", "");
    // The group is octal: 0200 is 128, which in the high byte gives 0x8000, and member 3 makes it
    // 0x8003.
    engine.Options().OwnerUic = Uic {0200, 3};
    const std::string image = Write(Guest::Dos11, {text, data, empty});

    // A DOS-11 header, word by word as the test reckons it: RAD50 words are
    // c1 * 1600 + c2 * 40 + c3 with blank 0, A-Z 1-26, $ 27, 0-9 30-39.
    // The fixture's day is 2024-01-05: (2024 - 1970) * 1000 + 5 = 54005.
    // HEL = 8*1600 + 5*40 + 12 = 13012, LO = 12*1600 + 15*40 = 19800,
    // TXT = 20*1600 + 24*40 + 20 = 32980; DAT = 4*1600 + 1*40 + 20 = 6460,
    // A = 1600, BIN = 2*1600 + 9*40 + 14 = 3574; MAK = 13*1600 + 1*40 + 11
    // = 20851, EFI = 5*1600 + 6*40 + 9 = 8249. UIC [200,3]: member 3 in the
    // low byte, group 0200 in the high one; protection 0233 = 155.
    constexpr std::uint16_t kUic = 0x8003;
    // No volume label comes first; the tape opens with the first file's header of seven words: two
    // of name, one of type, then UIC, protection, date and a zero. The 600 binary bytes split into
    // 512 and 88, and two marks after the last file's own mark end the tape.
    const Bytes expected = Record(Words({13012, 19800, 32980, kUic, 155, 54005, 0})) +
                           Record(B("Hi\r\nthere") + Repeat(0, 512 - 9)) + Mark() +
                           Record(Words({6460, 1600, 3574, kUic, 155, 54005, 0})) + Record(B(binary.substr(0, 512))) +
                           Record(B(binary.substr(512)) + Repeat(0, 512 - 88)) + Mark() +
                           Record(Words({20851, 8249, 0, kUic, 155, 54005, 0})) + Mark() + Mark() + Mark();
    EXPECT_TRUE(SameBytes(expected, Image(image)));
    // The log has three lines for each file here, so the lines that give the guest names stand at
    // 2, 5 and 8.
    EXPECT_EQ(Log()[2], "  as HELLO.TXT (text)");
    EXPECT_EQ(Log()[5], "  as DATA.BIN (binary)");
    EXPECT_EQ(Log()[8], "  as MAKEFI. (text)");

    // The second half reads the same image back, to show that the examiner knows a DOS-11 tape
    // without any label to tell it so.
    const TapeReport report = ExamineTape(FileSource(image));
    EXPECT_EQ(report.Form, TapeForm::Dos11);
    EXPECT_EQ(report.FaultCount, 0u);
    ASSERT_EQ(report.Files.size(), 3u);
    EXPECT_EQ(report.Files[0].Identifier, "HELLO.TXT");
    // Both values come back in octal, as DOS-11 writes them: word 155 is shown as 233.
    EXPECT_EQ(report.Files[0].Uic, "[200,3]");
    EXPECT_EQ(report.Files[0].Protection, "233");
    EXPECT_EQ(report.Files[0].Created, "2024-01-05");
    EXPECT_EQ(report.Files[1].DataBlocks, 2u);
    // Read from the tape, a name with a blank type has no dot, although the log line above shows
    // MAKEFI. with one.
    EXPECT_EQ(report.Files[2].Identifier, "MAKEFI");
    EXPECT_EQ(report.Files[2].DataBlocks, 0u);
    EXPECT_TRUE(report.EndOfTape);
}

// The window may append a second run to a DOS-11 tape: the names stay
// unique across the runs, and no label ever comes between them.
TEST_F(GuestTapeTest, Dos11RunsAppendedKeepTheTapeUnlabelled)
{
    // The two files share a name and differ only in directory, which the tape does not record, so
    // the second must be renamed.
    const std::string first = dir.Write("src/a/report.txt", "1\n");
    const std::string second = dir.Write("src/b/report.txt", "2\n");
    // The steps of Write are spelled out here because the volume's form is checked between
    // starting the volume and writing the first file.
    engine.Options().GuestSystem = Guest::Dos11;
    engine.Options().BlockSize = 512;
    const std::string image = dir / "out.tap";
    ASSERT_EQ(engine.OpenOutput(image), 0);
    engine.InitializeVolume();
    EXPECT_EQ(engine.VolumeForm(), TapeForm::Dos11);
    engine.WriteFile(first);
    engine.WriteFile(second);
    engine.CloseOutput();
    const TapeReport report = ExamineTape(FileSource(image));
    ASSERT_EQ(report.Files.size(), 2u);
    // REPORT already fills six characters, so its last one gives way to the 2.
    EXPECT_EQ(report.Files[1].Identifier, "REPOR2.TXT");
    EXPECT_EQ(report.Records, 4u);  // two headers, two blocks: no label
    EXPECT_EQ(report.FaultCount, 0u);
}

TEST_F(GuestTapeTest, RstsWritesFormatUAndItsOwnYear2000Dates)
{
    // The 9 source bytes become 10 with CR LF, and 502 zeros fill the 512-byte block.
    const std::string source = dir.Write("src/x.bas", "10 PRINT\n");
    const std::string image = Write(Guest::Rsts, {source});
    // 2024 is 124 years past 1900: tens digit 12 is '<'.
    const std::string hdr2 = LabelAt({{1, "HDR2U0051200000"}, {37, "M"}, {51, "00"}});
    std::string eof2 = hdr2;
    eof2.replace(0, 4, "EOF2");
    // The date field starts with a blank, then the tens of years past 1900 as one character
    // counted on from '0' ('0' + 12 is '<'), then the year's last digit 4 and day 005.
    const Bytes expected = Record(GuestVol1('3')) + Record(GuestHdr1("HDR1", "X.BAS", 1, " <4005", "DECRSTS/E")) +
                           Record(hdr2) + Mark() + Record(B("10 PRINT\r\n") + Repeat(0, 502)) + Mark() +
                           Record(GuestHdr1("EOF1", "X.BAS", 1, " <4005", "DECRSTS/E", 1)) + Record(eof2) + Mark() +
                           Mark() + Mark();
    EXPECT_TRUE(SameBytes(expected, Image(image)));
    // The odd date form has to be understood on the way back too, giving the same day the other
    // guests record.
    const TapeReport report = ExamineTape(FileSource(image));
    EXPECT_EQ(report.Files.at(0).Created, "2024-01-05");
}

TEST_F(GuestTapeTest, VmsLongNamesGoOnInHdr4)
{
    const std::string source = dir.Write("src/release-notes-for-v2.txt", "x\n");
    const std::string image = Write(Guest::Vms, {source});
    const auto items = SplitTape(Image(image));
    // VOL1, HDR1, HDR2, HDR3, HDR4.
    ASSERT_GT(items.size(), 5u);
    // HDR1 has 17 columns for the name, starting at column 5, and RELEASE-NOTES-FOR fills them
    // exactly. The rest, from the hyphen on, goes into HDR4.
    EXPECT_EQ(AsText(items[1].Data).substr(4, 17), "RELEASE-NOTES-FOR");
    EXPECT_EQ(AsText(items[4].Data), LabelAt({{1, "HDR4"}, {5, "-V2.TXT"}}));
    const TapeReport report = ExamineTape(FileSource(image));
    // The reader joins the two parts again, with nothing lost or added at the seam.
    EXPECT_EQ(report.Files.at(0).Identifier, "RELEASE-NOTES-FOR-V2.TXT");
}

TEST_F(GuestTapeTest, NamesThatWouldClashAreMadeUniqueAndLogged)
{
    // Without its hyphen the first name has the same letters as the second, so both shorten to
    // HELLOW.TXT. The clash is between guest names, not host names.
    const std::string first = dir.Write("src/a/hello-world.txt", "1\n");
    const std::string second = dir.Write("src/b/helloworld.txt", "2\n");
    const std::string image = Write(Guest::Rt11, {first, second});
    const TapeReport report = ExamineTape(FileSource(image));
    ASSERT_EQ(report.Files.size(), 2u);
    EXPECT_EQ(report.Files[0].Identifier, "HELLOW.TXT");
    EXPECT_EQ(report.Files[1].Identifier, "HELLO2.TXT");
    // The warning must match to the letter: it names the source path, the name it would have had,
    // the earlier file that holds it and the name used instead.
    EXPECT_NE(std::find(Log().begin(), Log().end(),
                        " Warning: file 2 (" + second +
                            ") would be HELLOW.TXT on the guest, as file 1 is - it goes as HELLO2.TXT"),
              Log().end());
}

// Many files of one guest name take the free numbers in turn, passing over
// a number a file has by its own name; a new volume numbers afresh.
TEST_F(GuestTapeTest, ManyClashingNamesTakeTheFreeNumbersInTurn)
{
    std::vector<std::string> sources;
    // report_101 to report_114 all shorten to REPORT. The file repor3.txt goes in third, after
    // only 2 has been given out, so the next clashing file has to pass over 3 and take 4.
    for (int i = 1; i <= 14; ++i) {
        sources.push_back(dir.Write("src/report_" + std::to_string(100 + i) + ".txt", "r\n"));
        if (i == 2) {
            sources.push_back(dir.Write("src/repor3.txt", "its own name\n"));
        }
    }
    const std::string image = Write(Guest::Rt11, sources);
    const TapeReport report = ExamineTape(FileSource(image));
    std::vector<std::string> names;
    for (const TapeFileInfo& file : report.Files) {
        names.push_back(file.Identifier);
    }
    // From 10 on the number needs two places, so the stem loses another letter: REPOR9 is followed
    // by REPO10. Fifteen files give fifteen different names, in the order they were written.
    EXPECT_EQ(names, (std::vector<std::string> {"REPORT.TXT", "REPOR2.TXT", "REPOR3.TXT", "REPOR4.TXT", "REPOR5.TXT",
                                                "REPOR6.TXT", "REPOR7.TXT", "REPOR8.TXT", "REPOR9.TXT", "REPO10.TXT",
                                                "REPO11.TXT", "REPO12.TXT", "REPO13.TXT", "REPO14.TXT", "REPO15.TXT"}));

    // Again on a new volume of the same engine: the numbers start over.
    ASSERT_EQ(engine.OpenOutput(image), 0);
    engine.InitializeVolume();
    // The same two sources as before: if names were remembered from the last volume, even the
    // first of them would count as taken.
    engine.WriteFile(sources[0]);
    engine.WriteFile(sources[1]);
    engine.CloseOutput();
    const TapeReport again = ExamineTape(FileSource(image));
    ASSERT_EQ(again.Files.size(), 2u);
    EXPECT_EQ(again.Files[1].Identifier, "REPOR2.TXT");
}

// The longest line a record of a 2048-byte block holds is 2044 bytes: a
// line of exactly that length is one record, under auto and under yes,
// whatever ends it; one byte more is too long.
TEST_F(GuestTapeTest, ALineOfExactlyTheLongestARecordHoldsIsOneRecord)
{
    // Under auto the length decides between text and binary; under yes it decides whether a line
    // is broken. The limit of 2044 has to hold for both.
    for (const TextMode mode : {TextMode::Auto, TextMode::Yes}) {
        for (const char* end : {"\n", "\r\n", "\r", ""}) {
            if (mode == TextMode::Auto && *end == '\0') {
                continue;  // without a line end the line goes on past the limit: too long under auto
            }
            SCOPED_TRACE(std::string(TextModeName(mode)) + " " + std::to_string(std::string(end).size()));
            // Write leaves earlier log lines in place, so the log is emptied for the count at the
            // end of the pass to mean this tape alone.
            window.ClearLog();
            const std::string line(2044, 'x');
            const std::string source = dir.Write("src/edge.txt", line + end + "next" + end);
            const std::string image = Write(Guest::Vms, {source}, mode);
            const TapeReport report = ExamineTape(FileSource(image));
            ASSERT_EQ(report.Files.size(), 1u);
            EXPECT_EQ(report.Files[0].RecordFormat, 'D');
            EXPECT_EQ(report.Faults.size(), 0u);
            // VOL1 HDR1 HDR2 HDR3 TM, then the data: the line alone fills
            // its block (2048 with its prefix), "next" goes in the second.
            const auto items = SplitTape(ReadAll(image));
            ASSERT_GT(items.size(), 6u);
            // The prefix counts itself: 4 + 2044 = 2048, the whole block, with no room for a fill
            // character.
            EXPECT_EQ(AsText(items[5].Data), "2048" + line) << std::string(end).size();
            // The circumflex right after the second record shows that no stray empty record was
            // made from the line end.
            EXPECT_EQ(AsText(items[6].Data).substr(0, 9), "0008next^");
            EXPECT_EQ(std::count(Log().begin(), Log().end(), "  as EDGE.TXT (text)"), 1);
        }
    }
    // One byte more would need a record of 2049 bytes, so under auto the file goes as binary.
    const std::string source = dir.Write("src/edge.txt", std::string(2045, 'x') + "\n");
    window.ClearLog();
    (void)Write(Guest::Vms, {source});
    EXPECT_EQ(std::count(Log().begin(), Log().end(), "  as EDGE.TXT (binary)"), 1);
}

TEST_F(GuestTapeTest, LongLinesAreKeptAsBinaryUnlessTextIsAskedFor)
{
    // A 3000-byte line cannot be one record of a 2048-byte block.
    const std::string content = "short\n" + std::string(3000, 'L') + "\n";
    // The short first line does not save the file: one line too long is enough for auto to write
    // all of it as binary.
    const std::string source = dir.Write("src/wide.txt", content);

    std::string image = Write(Guest::Vms, {source});
    TapeReport report = ExamineTape(FileSource(image));
    EXPECT_EQ(report.Files.at(0).RecordFormat, 'F');
    EXPECT_NE(std::find(Log().begin(), Log().end(),
                        " Note: " + source +
                            " has a line longer than 2044 bytes, the most a record holds - written as binary, byte "
                            "for byte"),
              Log().end());

    // Asked for as text, the long line is cut at the limit: 3000 = 2044 + 956, which is one break.
    // The longest record is then 2044 + 4 = 2048, the length the label must give.
    image = Write(Guest::Vms, {source}, TextMode::Yes);
    report = ExamineTape(FileSource(image));
    EXPECT_EQ(report.Files.at(0).RecordFormat, 'D');
    EXPECT_EQ(report.Files.at(0).RecordLength, 2048u);
    EXPECT_TRUE(report.Faults.empty());
    EXPECT_NE(std::find(Log().begin(), Log().end(),
                        " Note: lines of " + source +
                            " longer than 2044 bytes were broken in 1 place(s) to fit the "
                            "records"),
              Log().end());
}

TEST_F(GuestTapeTest, TextNoWritesTextFilesAsBinary)
{
    // The content would pass the scan as text, so fixed records here can only come from the text
    // mode.
    const std::string source = dir.Write("src/a.txt", "line\n");
    const std::string image = Write(Guest::Vms, {source}, TextMode::No);
    EXPECT_EQ(ExamineTape(FileSource(image)).Files.at(0).RecordFormat, 'F');
}

TEST_F(GuestTapeTest, TheDescribedLayoutIgnoresTheTextMode)
{
    // Text mode yes is set on purpose: if it had any effect, the LF would not stand unchanged in
    // the expected block.
    const std::string source = dir.Write("src/a.txt", "line\n");
    const std::string image = Write(Guest::Described, {source}, TextMode::Yes);
    // The 5 bytes go out as they are and 507 zeros fill the block of 512. The helpers are those of
    // the described layout, not the guest ones above.
    const Bytes expected = Record(Vol1("", "")) +
                           LabelledFile("A.TXT            ", 1, 512, 512, {B("line\n") + Repeat(0, 507)}) + Mark() +
                           Mark();
    EXPECT_TRUE(SameBytes(expected, Image(image)));
}

TEST_F(GuestTapeTest, ATextThatTurnsBinaryLateGoesAgainAsBinary)
{
    // 600 KiB of lines (several reads and many blocks), then a NUL.
    std::string content;
    while (content.size() < 600 * 1024) {
        content += "a line of text that goes on for a while\n";
    }
    // The length of 5 keeps the NUL and the four letters after it; without it the literal would
    // add nothing and the file would stay text.
    content += std::string("\0tail", 5);
    const std::string source = dir.Write("src/late.dat", content);
    // One guest with variable records and one with a text stream, as both must take back what they
    // wrote as text and start the file again.
    for (const Guest guest : {Guest::Vms, Guest::Rt11}) {
        SCOPED_TRACE(std::string(ProfileOf(guest).Name));
        const std::string image = Write(guest, {source});
        const TapeReport report = ExamineTape(FileSource(image));
        // Just one file may remain; anything left of the first attempt would show as another file
        // or as faults.
        ASSERT_EQ(report.Files.size(), 1u);
        EXPECT_TRUE(report.Faults.empty()) << report.Faults.front().Message;
        // A blank stands for no record format, since the RT-11 tape has no HDR2 to give one.
        EXPECT_EQ(report.Files[0].RecordFormat, guest == Guest::Vms ? 'F' : ' ');
        // The log is not cleared between the two guests, so the second pass sees the line of the
        // first as well.
        EXPECT_EQ(std::count(Log().begin(), Log().end(), "  as LATE.DAT (binary)"), guest == Guest::Vms ? 1 : 2);
        // The data blocks hold the file's bytes, then the zero fill of the last record or block.
        const std::string out = dir / ("back-" + std::string(ProfileOf(guest).Name));
        const ExtractResult extracted = ExtractTape(FileSource(image), out, {});
        ASSERT_TRUE(extracted.Problems.empty()) << extracted.Problems.front();
        std::string back = AsText(ReadAll(out + "/LATE.DAT"));
        // Checked first, as the search for other bytes after the content starts at the content's
        // length.
        ASSERT_GE(back.size(), content.size());
        EXPECT_EQ(back.substr(0, content.size()), content);
        EXPECT_EQ(back.find_first_not_of('\0', content.size()), std::string::npos);
    }
}

// A large binary file's blocks, for every guest, straight from the rules of
// its layout: fixed records of the record length, as many as fit a block,
// the last record completed with zeros and the last block as short as its
// records; or a stream cut into full blocks, the last filled with zeros.
TEST_F(GuestTapeTest, ALargeBinaryFileIsCutIntoTheBlocksOfItsLayout)
{
    // One and a half MiB divide evenly into 512-byte records, and the 77 bytes over leave a last
    // record that must be filled.
    std::string content(3 * 1048576 / 2 + 77, '\0');
    for (std::size_t i = 0; i < content.size(); ++i) {
        // i * 31 alone repeats after 256 bytes and would make all blocks alike. The slow i / 509
        // term shifts the pattern, so a block lost, doubled or out of order is noticed.
        content[i] = static_cast<char>((i * 31 + i / 509) % 256);
    }
    const std::string source = dir.Write("src/big.bin", content);
    // DOS-11 is not in the list: its header and data come before the first tape mark, so the
    // search between marks below would not find them.
    for (const Guest guest : {Guest::Vms, Guest::Rsx, Guest::Rsts, Guest::Rt11}) {
        const GuestProfile& profile = ProfileOf(guest);
        SCOPED_TRACE(std::string(profile.Name));
        engine.Options().RecordLength = 512;
        const std::string image = Write(guest, {source});
        const std::size_t blockSize = profile.DefaultBlock;

        std::vector<Bytes> expected;
        if (profile.Binary.DataLayout == Layout::Fixed) {
            // Only whole records go into a block, so a block size that is no multiple of 512 is
            // rounded down.
            const std::size_t perBlock = blockSize / 512 * 512;
            for (std::size_t at = 0; at < content.size(); at += perBlock) {
                Bytes block = B(content.substr(at, perBlock));
                // Rounds up to whole records: the 77 bytes left over in the last block become (77
                // + 511) / 512 * 512 = 512.
                block.resize((block.size() + 511) / 512 * 512, 0);
                expected.push_back(block);
            }
        } else {
            for (std::size_t at = 0; at < content.size(); at += blockSize) {
                Bytes block = B(content.substr(at, blockSize));
                // A stream's last block is filled to its full size, where the fixed layout stops
                // at the end of its last record.
                block.resize(blockSize, 0);
                expected.push_back(block);
            }
        }
        // The data blocks stand between the first two tape marks.
        const std::vector<SplitItem> items = SplitTape(ReadAll(image));
        const auto first = std::find_if(items.begin(), items.end(), [](const SplitItem& i) { return i.IsMark; });
        // Ends the test if there is no mark, since the next search starts one past it.
        ASSERT_NE(first, items.end());
        const auto second = std::find_if(first + 1, items.end(), [](const SplitItem& i) { return i.IsMark; });
        std::vector<Bytes> blocks;
        for (auto it = first + 1; it != second; ++it) {
            blocks.push_back(it->Data);
        }
        // The counts must agree before the loop, which uses one index for both lists.
        ASSERT_EQ(blocks.size(), expected.size());
        for (std::size_t b = 0; b < blocks.size(); ++b) {
            // Stops at the first block that differs and gives its number, as one misplaced byte
            // early in a stream would make the later ones differ too.
            ASSERT_TRUE(blocks[b] == expected[b]) << "block " << b;
        }
    }
}

TEST_F(GuestTapeTest, TheLongestLineIsWrittenBackIntoLabelsAlreadyOnDisk)
{
    // Over 2 MiB of lines: HDR2 and HDR3 have left the image's buffer long
    // before the longest line (77 bytes, near the end) is met.
    std::string content;
    while (content.size() < 2 * 1024 * 1024) {
        content += "short line\n";
    }
    // The longest line comes last but one, so neither the first reads nor the very last line can
    // supply the right length.
    content += std::string(77, 'w') + "\nend\n";
    const std::string source = dir.Write("src/big.txt", content);
    const std::string image = Write(Guest::Rsx, {source});
    const auto items = SplitTape(Image(image));
    ASSERT_GT(items.size(), 3u);
    // The record length is 77 + 4 = 81, the prefix included, whereas HDR3 below gives the line's
    // 77 without it.
    EXPECT_EQ(AsText(items[2].Data).substr(0, 15), "HDR2D0204800081");
    EXPECT_EQ(AsText(items[3].Data).substr(0, 12), "HDR3004D0A02");  // 77 = 0x4D
    const TapeReport report = ExamineTape(FileSource(image));
    EXPECT_TRUE(report.Faults.empty()) << report.Faults.front().Message;  // EOF2 equals HDR2
}

TEST_F(GuestTapeTest, Utf8AcrossReadsIsTextAndACutSequenceIsNot)
{
    // A two-byte sequence straddles the 256 KiB read boundary.
    std::string content(256 * 1024 - 1, 'x');
    // The x's end one byte short of 256 KiB, so C3 is the last byte of one read and A9 the first
    // of the next. The scan must not take either half for a broken sequence.
    content += "\xC3\xA9\n";
    const std::string across = dir.Write("src/across.txt", content);
    const std::string cut = dir.Write("src/cut.txt", "caf\xC3");
    const std::string image = Write(Guest::Rt11, {across, cut});
    // The line is 262145 bytes long and still counts as text, as the RT-11 stream has no records
    // and so no longest line.
    EXPECT_NE(std::find(Log().begin(), Log().end(), "  as ACROSS.TXT (text)"), Log().end());
    EXPECT_NE(std::find(Log().begin(), Log().end(), "  as CUT.TXT (binary)"), Log().end());
    // The note counts bytes, so the one accented letter is 2.
    EXPECT_NE(std::find(Log().begin(), Log().end(),
                        " Note: " + across +
                            " has 2 byte(s) outside ASCII, kept as they are (the guest may show "
                            "them otherwise)"),
              Log().end());
}

// ------------------------------------------------ read back: every profile

class RoundTripTest : public GuestTapeTest, public ::testing::WithParamInterface<Guest> {};

TEST_P(RoundTripTest, ExtractGivesBackTheLinesAndTheBytes)
{
    const Guest guest = GetParam();
    // 1536 is three times 512, so the file fills whole records and whole blocks. With no zero fill
    // at the end, what is extracted can be compared exactly.
    std::string binary(1536, '\0');
    for (std::size_t i = 0; i < binary.size(); ++i) {
        binary[i] = static_cast<char>((i * 131) % 251);
    }
    // The three files cover CR LF, bare LF with an empty line and an unfinished last line, and
    // UTF-8 with a tab and a form feed. The map sorts by name, which fixes the order on the tape.
    const std::map<std::string, std::string> text = {
        {"crlf.txt", "first line\r\nsecond\r\n\r\nlast\r\n"},
        {"lf.txt", "alpha\nbeta\n\ngamma"},
        {"utf8.txt", "na\xC3\xAFve caf\xC3\xA9\n\tindented\n\f\n"},
    };
    std::vector<std::string> sources;
    for (const auto& [name, content] : text) {
        sources.push_back(dir.Write("src/" + name, content));
    }
    sources.push_back(dir.Write("src/data.bin", binary));
    const std::string image = Write(guest, sources);

    const TapeReport report = ExamineTape(FileSource(image));
    EXPECT_TRUE(report.Faults.empty());
    // Goes beyond the faults of the tape itself and asks whether this guest could read it; neither
    // a fault nor a note may come up.
    const GuestFindings findings = CheckForGuest(report, ProfileOf(guest));
    EXPECT_TRUE(findings.Faults.empty()) << findings.Faults.front().Message;
    EXPECT_TRUE(findings.Notes.empty());

    const std::string out = dir / "out";
    const ExtractResult result = ExtractTape(FileSource(image), out, {});
    EXPECT_TRUE(result.Problems.empty());
    // Splits at CR, LF or CR LF, so that the comparison is of lines and not of their ends, which
    // the tape does not keep as they were. A CR LF pair counts as one end, so "a\r\n\r\n" gives
    // "a" and one empty line. Form feeds stay in the line.
    const auto lines = [](std::string content) {
        std::vector<std::string> found;
        std::string line;
        for (std::size_t i = 0; i < content.size(); ++i) {
            if (content[i] == '\r' || content[i] == '\n') {
                found.push_back(line);
                line.clear();
                if (content[i] == '\r' && i + 1 < content.size() && content[i + 1] == '\n') {
                    ++i;
                }
            } else {
                line += content[i];
            }
        }
        // Only a last line with something in it is added, so a file that finishes with a line end
        // gains no extra empty line.
        if (!line.empty()) {
            found.push_back(line);
        }
        return found;
    };
    // The names each guest gives them, the same under every rule here.
    const std::map<std::string, std::string> guestNames = {
        {"crlf.txt", "CRLF.TXT"}, {"lf.txt", "LF.TXT"}, {"utf8.txt", "UTF8.TXT"}};
    for (const auto& [name, content] : text) {
        const Bytes back = ReadAll(out + "/" + guestNames.at(name));
        EXPECT_EQ(lines(AsText(back)), lines(content)) << name;
    }
    // Unlike the text files, the binary one must come back byte for byte.
    EXPECT_EQ(AsText(ReadAll(out + "/DATA.BIN")), binary);
}

// The described layout is left out, as it has no text mode and keeps its files in zero-filled
// blocks.
INSTANTIATE_TEST_SUITE_P(Guests, RoundTripTest,
                         ::testing::Values(Guest::Vms, Guest::Rsx, Guest::Rsts, Guest::Rt11, Guest::Dos11),
                         [](const ::testing::TestParamInfo<Guest>& param) {
                             // The profile's name becomes the end of the test's name, where
                             // GoogleTest accepts only names that are unique and free of blanks
                             // and hyphens.
                             return std::string(ProfileOf(param.param).Name);
                         });

}  // namespace
}  // namespace reelwright
