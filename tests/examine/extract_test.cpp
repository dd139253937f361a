// Files out of tape images: host forms, names, what stands in the way,
// damaged tapes, interruption, and the tapes the guests wrote themselves.

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "app/run_control.hpp"
#include "examine/extract.hpp"
#include "examine/tape_examine.hpp"
#include "support/app_fixture.hpp"
#include "support/expected_tape.hpp"

namespace reelwright {
namespace {

using namespace test;

// One labelled file: HDR1 with `identifier`, the HDR2 label given (none
// when empty), a tape mark, the blocks, a tape mark, EOF1 (with the block
// count), EOF2, a tape mark.
Bytes TapeFile(const std::string& identifier, const std::string& hdr2, const std::vector<Bytes>& blocks)
{
    std::string hdr1 = LabelAt({{1, "HDR1"}, {28, "0001000100010001"}});
    hdr1.replace(4, std::min<std::size_t>(17, identifier.size()), identifier.substr(0, 17));
    std::string eof1 = hdr1;
    eof1.replace(0, 4, "EOF1");
    eof1.replace(54, 6, Digits(blocks.size(), 6));
    Bytes out = Record(hdr1);
    if (!hdr2.empty()) {
        out += Record(hdr2);
    }
    out += Mark();
    for (const Bytes& block : blocks) {
        out += Record(block);
    }
    out += Mark() + Record(eof1);
    if (!hdr2.empty()) {
        std::string eof2 = hdr2;
        eof2.replace(0, 4, "EOF2");
        out += Record(eof2);
    }
    return out + Mark();
}

Bytes Tape(const std::vector<Bytes>& files)
{
    Bytes out = Record(Vol1("T", ""));
    for (const Bytes& file : files) {
        out += file;
    }
    return out + Mark() + Mark();
}

// HDR2 of a format, block length, record length and carriage control.
std::string Hdr2Of(char format, int block, int record, char carriage = ' ')
{
    return LabelAt({{1, "HDR2"},
                    {5, std::string(1, format)},
                    {6, Digits(block, 5)},
                    {11, Digits(record, 5)},
                    {37, std::string(1, carriage)}});
}

Bytes Padded(const std::string& text, std::size_t size, std::uint8_t fill)
{
    Bytes out = B(text);
    out.resize(size, fill);
    return out;
}

ExtractOptions With(bool force, ExtractText text = ExtractText::Auto, LineEnd lineEnd = LineEnd::Lf)
{
    ExtractOptions options;
    options.Existing = force ? ExistingFile::Replace : ExistingFile::Refuse;
    options.Text = text;
    options.LineEnds = lineEnd;
    return options;
}

std::string Names(const ExtractResult& result)
{
    std::string names;
    for (const ExtractedFile& file : result.Written) {
        names += (names.empty() ? "" : " ") + file.Name;
    }
    return names;
}

std::string Problems(const ExtractResult& result)
{
    std::string text;
    for (const std::string& problem : result.Problems) {
        text += problem + "\n";
    }
    return text;
}

class ExtractTest : public SessionTest {
protected:
    ExtractResult Extract(const Bytes& tape, ExtractOptions options = With(false), const std::string& into = "out")
    {
        const MemorySource source(tape.data(), tape.size());
        return ExtractTape(source, dir / into, options);
    }
    std::string Out(const std::string& name) { return AsText(ReadAll(dir / ("out/" + name))); }
    // A tape of the one file `source`, written as `guest` takes it, at the
    // guest's own block size.
    std::string WriteForGuest(Guest guest, const std::string& source, const std::string& name)
    {
        const std::string image = dir / name;
        engine.Options().GuestSystem = guest;
        engine.Options().BlockSize = ProfileOf(guest).DefaultBlock;
        EXPECT_EQ(engine.OpenOutput(image), 0);
        engine.InitializeVolume();
        engine.WriteFile(source);
        engine.CloseOutput();
        return image;
    }
};

// ------------------------------------------------------------ host forms

struct FormCase {
    const char* what;
    std::string hdr2;
    std::vector<Bytes> blocks;
    ExtractText text;
    LineEnd lineEnd;
    std::string expected;
    ExtractedForm form;
};

void PrintTo(const FormCase& c, std::ostream* os)
{
    *os << c.what;
}

class ExtractFormTest : public ExtractTest, public ::testing::WithParamInterface<FormCase> {};

TEST_P(ExtractFormTest, WritesTheHostForm)
{
    const FormCase& c = GetParam();
    const ExtractResult result = Extract(Tape({TapeFile("F.DAT", c.hdr2, c.blocks)}), With(false, c.text, c.lineEnd));
    EXPECT_EQ(Problems(result), "");
    ASSERT_EQ(result.Written.size(), 1u);
    EXPECT_EQ(result.Written[0].Form, c.form);
    EXPECT_EQ(Out("F.DAT"), c.expected);
}

const Bytes kLinesBlock = Padded("0007one00040009three", 32, '^');
const Bytes kBinaryRecordsBlock = Padded(std::string("0006\x01\x02", 6) + "0007abc", 32, '^');
// A CR LF stream over two blocks of 16, the last filled with zeros.
const std::vector<Bytes> kCrLfStream = {B("line one\r\nline t"), Padded("wo\r\n", 16, 0)};

INSTANTIATE_TEST_SUITE_P(
    Forms, ExtractFormTest,
    ::testing::Values(FormCase {"D records are lines",
                                Hdr2Of('D', 32, 32),
                                {kLinesBlock},
                                ExtractText::Auto,
                                LineEnd::Lf,
                                "one\n\nthree\n",
                                ExtractedForm::Text},
                      FormCase {"D records are lines in CR LF",
                                Hdr2Of('D', 32, 32),
                                {kLinesBlock},
                                ExtractText::Auto,
                                LineEnd::CrLf,
                                "one\r\n\r\nthree\r\n",
                                ExtractedForm::Text},
                      // 2 bytes, then 3 and a pad byte, each after its length (little-endian).
                      FormCase {"D binary records keep their lengths",
                                Hdr2Of('D', 32, 32, 'M'),
                                {kBinaryRecordsBlock},
                                ExtractText::Auto,
                                LineEnd::Lf,
                                std::string("\x02\x00\x01\x02\x03\x00"
                                            "abc\x00",
                                            10),
                                ExtractedForm::Records},
                      FormCase {"D binary records as lines when asked",
                                Hdr2Of('D', 32, 32, 'M'),
                                {kBinaryRecordsBlock},
                                ExtractText::Yes,
                                LineEnd::Lf,
                                "\x01\x02\nabc\n",
                                ExtractedForm::Text},
                      FormCase {"D records kept as on the tape",
                                Hdr2Of('D', 32, 32),
                                {kLinesBlock},
                                ExtractText::Keep,
                                LineEnd::Lf,
                                "0007one00040009three",
                                ExtractedForm::AsOnTape},
                      FormCase {"a CR LF stream without HDR2 is text", "", kCrLfStream, ExtractText::Auto, LineEnd::Lf,
                                "line one\nline two\n", ExtractedForm::Text},
                      FormCase {"a CR LF stream in CR LF", "", kCrLfStream, ExtractText::Auto, LineEnd::CrLf,
                                "line one\r\nline two\r\n", ExtractedForm::Text},
                      FormCase {"a CR LF stream kept as on the tape", "", kCrLfStream, ExtractText::Keep, LineEnd::Lf,
                                "line one\r\nline two\r\n", ExtractedForm::AsOnTape},
                      // A CR ending one block and an LF starting the next are one line end;
                      // a CR of its own ends a line too; the last line has no line end.
                      FormCase {"CR line ends across blocks",
                                "",
                                {B("aaaaaaaaaaaaaaa\r"), Padded("\nb\rc", 16, 0)},
                                ExtractText::Auto,
                                LineEnd::Lf,
                                "aaaaaaaaaaaaaaa\nb\nc",
                                ExtractedForm::Text},
                      FormCase {"a format U stream filled with carets",
                                Hdr2Of('U', 16, 0),
                                {Padded("abc\n", 16, '^')},
                                ExtractText::Auto,
                                LineEnd::Lf,
                                "abc\n",
                                ExtractedForm::Text},
                      FormCase {"a binary stream comes back in whole blocks",
                                "",
                                {B(std::string("\x01\x02\x03\x00\x04\x05\x06\x07", 8)), Padded("\x09", 8, 0)},
                                ExtractText::Auto,
                                LineEnd::Lf,
                                std::string("\x01\x02\x03\x00\x04\x05\x06\x07\x09\0\0\0\0\0\0\0", 16),
                                ExtractedForm::Binary},
                      FormCase {"a binary stream as text when asked",
                                "",
                                {Padded("\x01\r\n\x02", 8, 0)},
                                ExtractText::Yes,
                                LineEnd::Lf,
                                "\x01\n\x02",
                                ExtractedForm::Text},
                      FormCase {"F records without the fill of the last block",
                                Hdr2Of('F', 20, 8),
                                {B("abcdefgh12345678"), Padded("zzzzzzzz", 20, '^')},
                                ExtractText::Auto,
                                LineEnd::Lf,
                                "abcdefgh12345678zzzzzzzz",
                                ExtractedForm::Binary}));

// ----------------------------------------------------------------- names

TEST_F(ExtractTest, HostileIdentifiersStayInsideTheDirectory)
{
    const std::string hostile[] = {"../../ESCAPE", "/ETC/PASSWD",  std::string("A\0B", 3), "..",   "....",
                                   "\x01\x02",     "SUB/../../UP", "C:\\WIN\\X",           "SAME", "SAME"};
    std::vector<Bytes> files;
    for (const std::string& id : hostile) {
        files.push_back(TapeFile(id, Hdr2Of('U', 512, 0), {B("data of " + id)}));
    }
    const ExtractResult result = Extract(Tape(files));
    // Bytes no label may hold are faults of the tape, as verify finds them;
    // every file still comes home.
    ASSERT_EQ(result.Problems.size(), 1u) << Problems(result);
    EXPECT_EQ(result.Problems[0].rfind("the tape is not sound: ", 0), 0u) << result.Problems[0];
    ASSERT_EQ(result.Written.size(), std::size(hostile));
    for (const ExtractedFile& file : result.Written) {
        EXPECT_EQ(file.Name.find('/'), std::string::npos) << file.Name;
        EXPECT_NE(file.Name, ".");
        EXPECT_NE(file.Name, "..");
        EXPECT_TRUE(std::filesystem::is_regular_file(dir / ("out/" + file.Name))) << file.Name;
    }
    // Every separator, drive colon and control character a '_', and a name
    // of dots alone replaced, row by row.
    EXPECT_EQ(Names(result), ".._.._ESCAPE _ETC_PASSWD A_B FILE4 FILE5 __ SUB_.._.._UP C__WIN_X SAME SAME_2");
    EXPECT_EQ(result.Notes, std::vector<std::string> {"file 10: SAME is taken by an earlier file: written as SAME_2"});
    // Nothing was written beside the directory or above it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1);
}

TEST(HostFileName, IsTheGuestsNameWithoutFillOrVersion)
{
    struct Case {
        std::string identifier;
        bool lower;
        std::string name;
    };
    const Case cases[] = {
        {"NOTES.TXT", false, "NOTES.TXT"},
        {"NOTES.TXT", true, "notes.txt"},
        {"README         .A", false, "README.A"},  // a name without a type, as the described layout writes it
        {"MY FILE.TXT      ", false, "MY_FILE.TXT"},
        {"LOGIN.COM;3", false, "LOGIN.COM"},
        {"RELEASE-NOTES-FOR-V2.TXT", true, "release-notes-for-v2.txt"},
        {"   ", false, "FILE7"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(HostFileName(c.identifier, 7, c.lower), c.name) << c.identifier;
    }
}

// The names Windows' own tools cannot handle, mapped by the Windows rules
// on every build; the POSIX rules leave them as they are.
TEST(HostFileName, WindowsRulesGiveNamesWindowsToolsHandle)
{
    struct Case {
        std::string identifier;
        std::string windows;
        std::string posix;
    };
    const std::string longType = std::string(300, 'L') + ".TXT";
    const Case cases[] = {
        {"CON.TXT", "CON_.TXT", "CON.TXT"},
        {"NUL", "NUL_", "NUL"},
        {"nul.", "nul_", "nul."},
        {"AUX.DAT", "AUX_.DAT", "AUX.DAT"},
        {"COM1.TXT", "COM1_.TXT", "COM1.TXT"},
        {"com0", "com0_", "com0"},
        {"LPT9.LST", "LPT9_.LST", "LPT9.LST"},
        {"PRN", "PRN_", "PRN"},
        {"CONIN$", "CONIN$_", "CONIN$"},
        {"conout$.x", "conout$_.x", "conout$.x"},
        {"CON.TAR.GZ", "CON_.TAR.GZ", "CON.TAR.GZ"},
        {"TRAIL.", "TRAIL", "TRAIL."},
        {"DOTS...", "DOTS", "DOTS..."},
        {"A<B>C\"D|E?F*G", "A_B_C_D_E_F_G", "A<B>C\"D|E?F*G"},
        {"C:\\WIN\\X", "C__WIN_X", "C__WIN_X"},
        {"COM10.TXT", "COM10.TXT", "COM10.TXT"},
        {"NULL.TXT", "NULL.TXT", "NULL.TXT"},
        {"CONSOLE", "CONSOLE", "CONSOLE"},
        {"...", "FILE7", "FILE7"},
        {longType, std::string(251, 'L') + ".TXT", longType},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(HostFileName(c.identifier, 7, false, HostNames::Windows), c.windows) << c.identifier;
        EXPECT_EQ(HostFileName(c.identifier, 7, false, HostNames::Posix), c.posix) << c.identifier;
    }
    EXPECT_EQ(HostFileName("CON.TXT", 7, true, HostNames::Windows), "con_.txt");
}

// A tape holding such names extracts, under the Windows rules, to files
// that are all there once, none under a name Windows keeps or strips, each
// change noted with the tape's own name; the clash numbering comes after
// the mapping, so two names that map to one do not meet.
TEST_F(ExtractTest, NamesWindowsCannotHoldAreMappedAndNumberedAfterTheMapping)
{
    const std::vector<std::string> ids = {"CON.TXT",  "NUL", "NUL.",   "AUX.DAT", "COM1.TXT",
                                          "LPT1.LST", "PRN", "TRAIL.", "TRAIL",   "A?B"};
    std::vector<Bytes> files;
    for (const std::string& id : ids) {
        files.push_back(TapeFile(id, Hdr2Of('U', 512, 0), {B("data of " + id)}));
    }
    ExtractOptions options = With(false, ExtractText::Keep);
    options.Names = HostNames::Windows;
    const ExtractResult result = Extract(Tape(files), options);
    EXPECT_EQ(Problems(result), "");
    EXPECT_EQ(Names(result), "CON_.TXT NUL_ NUL__2 AUX_.DAT COM1_.TXT LPT1_.LST PRN_ TRAIL TRAIL_2 A_B");
    for (std::size_t i = 0; i < ids.size(); ++i) {
        EXPECT_EQ(Out(result.Written[i].Name), "data of " + ids[i]) << ids[i];
    }
    const std::vector<std::string> notes = result.Notes;
    EXPECT_NE(std::find(notes.begin(), notes.end(),
                        "file 1: CON.TXT is written as CON_.TXT: Windows does not take that name"),
              notes.end());
    EXPECT_NE(
        std::find(notes.begin(), notes.end(), "file 8: TRAIL. is written as TRAIL: Windows does not take that name"),
        notes.end());
    EXPECT_NE(std::find(notes.begin(), notes.end(), "file 9: TRAIL is taken by an earlier file: written as TRAIL_2"),
              notes.end());
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir / "out"), {}),
              static_cast<std::ptrdiff_t>(ids.size()));
}

// Thousands of files of one name: each takes the next free number, in a
// time that grows with their count, not its square.
TEST_F(ExtractTest, ManyFilesOfOneNameAreNumberedInTurn)
{
    std::vector<Bytes> files;
    for (int i = 0; i < 3000; ++i) {
        files.push_back(TapeFile("SAME.TXT", Hdr2Of('U', 512, 0), {B(std::to_string(i))}));
    }
    files.push_back(TapeFile("SAME_3.TXT", Hdr2Of('U', 512, 0), {B("its own name")}));
    const ExtractResult result = Extract(Tape(files), With(false, ExtractText::Keep));
    ASSERT_EQ(result.Written.size(), 3001u);
    EXPECT_EQ(result.Written[0].Name, "SAME.TXT");
    EXPECT_EQ(result.Written[1].Name, "SAME_2.TXT");
    EXPECT_EQ(result.Written[2999].Name, "SAME_3000.TXT");
    EXPECT_EQ(result.Written[3000].Name, "SAME_3_2.TXT");  // taken by the third file of the other name
    EXPECT_EQ(Out("SAME_3000.TXT"), "2999");
    EXPECT_EQ(result.Notes.size(), 3000u);
}

// ---------------------------------------------- what stands in the way

// A file of the same name in the directory: refused, replaced, kept beside
// under a name of its own, or left as it is, as the run was told; the
// files asked for alone are written, each told as it is written.
TEST_F(ExtractTest, AnExistingFileIsTreatedAsTheRunWasToldAndOnlyTheFilesAskedForAreWritten)
{
    const Bytes tape = Tape({TapeFile("DATA.TXT", Hdr2Of('U', 512, 0), {B("new")}),
                             TapeFile("OTHER.TXT", Hdr2Of('U', 512, 0), {B("other")}),
                             TapeFile("LAST.TXT", Hdr2Of('U', 512, 0), {B("last")})});
    struct Case {
        ExistingFile existing;
        const char* names;     // written, in order
        const char* kept;      // DATA.TXT afterwards
        const char* problems;  // and notes
        const char* notes;
    };
    const Case cases[] = {
        {ExistingFile::Refuse, "OTHER.TXT", "old", "file 1: cannot create DATA.TXT: it exists (--force overwrites)\n",
         ""},
        {ExistingFile::Replace, "DATA.TXT OTHER.TXT", "new", "", ""},
        {ExistingFile::KeepBoth, "DATA_2.TXT OTHER.TXT", "old", "", "file 1: DATA.TXT exists: written as DATA_2.TXT\n"},
        {ExistingFile::Skip, "OTHER.TXT", "old", "", "file 1: DATA.TXT exists: left as it is, the file not written\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.existing));
        std::filesystem::remove_all(dir / "out");
        dir.Write("out/DATA.TXT", "old");
        ExtractOptions options = With(false);
        options.Existing = c.existing;
        options.Files = {1, 2};
        std::vector<std::string> told;
        options.Written = [&told](const ExtractedFile& file) { told.push_back(file.Name); };
        const ExtractResult result = Extract(tape, options);
        EXPECT_EQ(Names(result), c.names);
        EXPECT_EQ(Problems(result), c.problems);
        std::string notes;
        for (const std::string& note : result.Notes) {
            notes += note + "\n";
        }
        EXPECT_EQ(notes, c.notes);
        EXPECT_EQ(Out("DATA.TXT"), c.kept);
        EXPECT_FALSE(std::filesystem::exists(dir / "out/LAST.TXT"));  // not asked for
        std::string toldNames;
        for (const std::string& name : told) {
            toldNames += (toldNames.empty() ? "" : " ") + name;
        }
        EXPECT_EQ(toldNames, c.names);
        if (c.existing == ExistingFile::KeepBoth) {
            EXPECT_EQ(Out("DATA_2.TXT"), "new");
        }
    }
}

TEST_F(ExtractTest, NeverOverwritesWithoutForceNorWritesThroughWhatIsNoFile)
{
    const Bytes tape = Tape({TapeFile("DATA.TXT", Hdr2Of('U', 512, 0), {B("new")}),
                             TapeFile("OTHER.TXT", Hdr2Of('U', 512, 0), {B("other")})});
    dir.Write("out/DATA.TXT", "old");
    ExtractResult result = Extract(tape);
    EXPECT_EQ(Problems(result), "file 1: cannot create DATA.TXT: it exists (--force overwrites)\n");
    EXPECT_EQ(Names(result), "OTHER.TXT");
    EXPECT_EQ(Out("DATA.TXT"), "old");

    result = Extract(tape, With(true));
    EXPECT_EQ(Problems(result), "");
    EXPECT_EQ(Out("DATA.TXT"), "new");

    // Not a regular file: left alone even with --force, and never opened
    // (a FIFO with no reader would hold the run for ever).
    std::filesystem::remove(dir / "out/DATA.TXT");
    std::filesystem::create_directory(dir / "out/DATA.TXT");
    result = Extract(tape, With(true));
    EXPECT_EQ(Problems(result), "file 1: cannot create DATA.TXT: something that is not a regular file has that name\n");
    EXPECT_EQ(Names(result), "OTHER.TXT");
    std::filesystem::remove(dir / "out/DATA.TXT");
#ifndef _WIN32  // FIFOs and symbolic links
    ASSERT_EQ(::mkfifo((dir / "out/DATA.TXT").c_str(), 0644), 0);
    result = Extract(tape, With(true));
    EXPECT_EQ(result.Problems.size(), 1u);
    EXPECT_EQ(Names(result), "OTHER.TXT");
    std::filesystem::remove(dir / "out/DATA.TXT");

    const std::string victim = dir.Write("victim", "keep");
    ASSERT_EQ(::symlink(victim.c_str(), (dir / "out/DATA.TXT").c_str()), 0);
    result = Extract(tape, With(true));
    EXPECT_EQ(result.Problems.size(), 1u);
    EXPECT_EQ(AsText(ReadAll(victim)), "keep");
#endif
    // Nothing left under a temporary name.
    for (const auto& entry : std::filesystem::directory_iterator(dir / "out")) {
        EXPECT_EQ(entry.path().filename().string().find(".part-"), std::string::npos) << entry.path();
    }
}

TEST_F(ExtractTest, TheDirectoryIsCreatedWithItsParents)
{
    const ExtractResult result =
        Extract(Tape({TapeFile("A.TXT", Hdr2Of('U', 512, 0), {B("a")})}), With(false), "out/deep/er/still");
    EXPECT_EQ(Problems(result), "");
    EXPECT_EQ(AsText(ReadAll(dir / "out/deep/er/still/A.TXT")), "a");
}

// ---------------------------------------------------------- damaged tapes

TEST_F(ExtractTest, DataTheLabelsDoNotDescribeIsKeptAsReadAndReported)
{
    struct Case {
        const char* what;
        std::string hdr2;
        std::vector<Bytes> blocks;
        std::string expected;
    };
    const Case cases[] = {
        // Records longer than the blocks: nothing would be a whole record.
        {"format F records larger than a block",
         Hdr2Of('F', 512, 60000),
         {Bytes(512, 'a'), Bytes(512, 'b'), Padded("cc", 512, '^')},
         std::string(512, 'a') + std::string(512, 'b') + "cc" + std::string(510, '^')},
        {"a format F block that is not whole records",
         Hdr2Of('F', 24, 8),
         {B("12345678abc"), B("zzzzzzzz")},
         "12345678abczzzzzzzz"},
        {"a format F last block ending in data", Hdr2Of('F', 24, 8), {B("12345678abc")}, "12345678abc"},
        {"a format D length that is no number",
         Hdr2Of('D', 32, 32),
         {Padded("0007oneXY12junk", 20, '^')},
         "one\nXY12junk^^^^^"},
        {"format D data after the fill", Hdr2Of('D', 32, 32), {B("0007one^^^^zz")}, "one\n^^^^zz"},
        {"a format D record past its block", Hdr2Of('D', 32, 32), {B("0099abc")}, "0099abc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(dir / "out");
        const ExtractResult result = Extract(Tape({TapeFile("BAD.DAT", c.hdr2, c.blocks)}));
        EXPECT_EQ(Problems(result), "file 1: BAD.DAT: records do not fit the labels: data kept as read\n");
        EXPECT_EQ(Out("BAD.DAT"), c.expected);
    }
}

TEST_F(ExtractTest, ATapeCutShortKeepsWhatThereIsAndSaysSo)
{
    const Bytes whole = Tape({TapeFile("A.BIN", Hdr2Of('F', 8, 8), {B("aaaaaaaa")}),
                              TapeFile("B.BIN", Hdr2Of('F', 8, 8), {B("bbbbbbbb"), B("cccccccc"), B("dddddddd")})});
    // Cut after the second data block of B.BIN, as an interrupted copy leaves it.
    const Bytes first = Record(Vol1("T", "")) + TapeFile("A.BIN", Hdr2Of('F', 8, 8), {B("aaaaaaaa")});
    const std::size_t cut = first.size() + Record(LabelAt({{1, "HDR1"}})).size() + Record(Hdr2Of('F', 8, 8)).size() +
                            Mark().size() + 2 * Record(B("bbbbbbbb")).size();
    const Bytes image(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut));
    const ExtractResult result = Extract(image);
    EXPECT_EQ(Names(result), "A.BIN B.BIN");
    EXPECT_EQ(Problems(result), "the tape ends inside file 2: only 2 block(s), kept as B.BIN\n");
    EXPECT_EQ(Out("B.BIN"), "bbbbbbbbcccccccc");
}

TEST_F(ExtractTest, AFileHasTheSameNameWhicheverFilesAreExtractedWithIt)
{
    const Bytes tape = Tape({TapeFile("X.TXT", Hdr2Of('F', 8, 8), {B("first...")}),
                             TapeFile("Y.TXT", Hdr2Of('F', 8, 8), {B("second..")}),
                             TapeFile("X.TXT", Hdr2Of('F', 8, 8), {B("third...")})});
    ASSERT_EQ(Names(Extract(tape)), "X.TXT Y.TXT X_2.TXT");
    // File 3 alone, asked for with --force: it goes under the name the full
    // extraction gave it, and file 1's copy stays.
    ExtractOptions only = With(true);
    only.OnlyFile = 3;
    const ExtractResult result = Extract(tape, only);
    EXPECT_EQ(Names(result), "X_2.TXT");
    ASSERT_EQ(result.Notes.size(), 1u);  // about file 3 only: none for the files not asked for
    EXPECT_EQ(result.Notes[0], "file 3: X.TXT is taken by an earlier file: written as X_2.TXT");
    EXPECT_EQ(Out("X.TXT"), "first...");
    EXPECT_EQ(Out("X_2.TXT"), "third...");
}

// Every data record of a damaged tape comes home, in a file, and each
// departure from the labelled structure is a problem: nothing is dropped
// without a word.
struct UnframedCase {
    const char* Name;
    Bytes Tape;
    const char* Names;     // the files written
    const char* Problems;  // every problem, one a line
    std::vector<std::pair<const char*, const char*>> Contents;
};

void PrintTo(const UnframedCase& c, std::ostream* os)
{
    *os << c.Name;
}

class UnframedDataTest : public ExtractTest, public ::testing::WithParamInterface<UnframedCase> {};

TEST_P(UnframedDataTest, IsKeptAndReported)
{
    const UnframedCase& c = GetParam();
    const ExtractResult result = Extract(c.Tape);
    EXPECT_EQ(Names(result), c.Names);
    EXPECT_EQ(Problems(result), c.Problems);
    for (const auto& [name, content] : c.Contents) {
        EXPECT_EQ(Out(name), content) << name;
    }
}

Bytes Header(const std::string& identifier)
{
    std::string hdr1 = LabelAt({{1, "HDR1"}, {28, "0001000100010001"}});
    hdr1.replace(4, identifier.size(), identifier);
    return Record(hdr1) + Record(Hdr2Of('F', 8, 8));
}

Bytes Trailer(const std::string& identifier)
{
    std::string eof1 = LabelAt({{1, "EOF1"}, {28, "0001000100010001"}});
    eof1.replace(4, identifier.size(), identifier);
    std::string eof2 = Hdr2Of('F', 8, 8);
    eof2.replace(0, 4, "EOF2");
    return Record(eof1) + Record(eof2);
}

const Bytes kVol = Record(Vol1("T", ""));
const Bytes kB = TapeFile("B.BIN", Hdr2Of('F', 8, 8), {B("bbbbbbbb")});

INSTANTIATE_TEST_SUITE_P(
    Cases, UnframedDataTest,
    ::testing::Values(
        // The tape mark after the header labels is missing: the data is the file's.
        UnframedCase {"NoMarkAfterHeaders",
                      kVol + Header("A.BIN") + Record(B("aaaaaaaa")) + Record(B("AAAAAAAA")) + Mark() +
                          Trailer("A.BIN") + Mark() + kB + Mark() + Mark(),
                      "A.BIN B.BIN",
                      "file 1: no tape mark after its header labels (offset 264): its data taken from the record "
                      "there\n",
                      {{"A.BIN", "aaaaaaaaAAAAAAAA"}, {"B.BIN", "bbbbbbbb"}}},
        // A tape mark inside the data: the file goes on after it.
        UnframedCase {"MarkInsideData",
                      kVol + Header("A.BIN") + Mark() + Record(B("aaaaaaaa")) + Mark() + Record(B("AAAAAAAA")) +
                          Mark() + Trailer("A.BIN") + Mark() + kB + Mark() + Mark(),
                      "A.BIN B.BIN",
                      "file 1: a tape mark inside its data (offset 284): the records after it are kept in the "
                      "file\n",
                      {{"A.BIN", "aaaaaaaaAAAAAAAA"}, {"B.BIN", "bbbbbbbb"}}},
        // Records between two files.
        UnframedCase {"RecordsBetweenFiles",
                      kVol + TapeFile("A.BIN", Hdr2Of('F', 8, 8), {B("aaaaaaaa")}) + Record(B("stray 1")) +
                          Record(B("stray 2!")) + Mark() + kB + Mark() + Mark(),
                      "A.BIN B.BIN",
                      "2 data record(s) outside any labelled file at offset 468, kept as records-at-468.bin\n",
                      {{"records-at-468.bin", "stray 1stray 2!"}}},
        // A file without its trailer labels: the next file is not lost.
        UnframedCase {"NoTrailer",
                      kVol + Header("A.BIN") + Mark() + Record(B("aaaaaaaa")) + Mark() + kB + Mark() + Mark(),
                      "A.BIN B.BIN",
                      "file 1 has no trailer labels, kept as A.BIN\n",
                      {{"A.BIN", "aaaaaaaa"}, {"B.BIN", "bbbbbbbb"}}},
        // The last file without its trailer, the tape closed by two tape marks.
        UnframedCase {"LastFileWithoutTrailer",
                      kVol + kB + Header("A.BIN") + Mark() + Record(B("aaaaaaaa")) + Mark() + Mark(),
                      "B.BIN A.BIN",
                      "file 2 has no trailer labels, kept as A.BIN\n",
                      {{"A.BIN", "aaaaaaaa"}}}),
    [](const ::testing::TestParamInfo<UnframedCase>& param) { return std::string(param.param.Name); });

TEST_F(ExtractTest, ARecordMarkedBadIsKeptAndReported)
{
    Bytes tape = Tape({TapeFile("A.BIN", Hdr2Of('F', 8, 8), {B("aaaaaaaa"), B("bbbbbbbb")})});
    // The second data block's length words get the error flag (bit 31).
    const Bytes good = Record(B("bbbbbbbb"));
    const auto at = std::search(tape.begin(), tape.end(), good.begin(), good.end()) - tape.begin();
    tape[static_cast<std::size_t>(at) + 3] = 0x80;
    tape[static_cast<std::size_t>(at) + 15] = 0x80;
    const ExtractResult result = Extract(tape);
    EXPECT_EQ(Problems(result),
              "file 1: A.BIN: a record marked bad at offset " + std::to_string(at) + ": data kept as read\n");
    EXPECT_EQ(Out("A.BIN"), "aaaaaaaabbbbbbbb");
}

// ----------------------------------------------------------- interruption

TEST_F(ExtractTest, AnInterruptionLeavesNoPartialFileUnderAnyName)
{
    std::vector<Bytes> blocks(200, Bytes(512, 'x'));
    const Bytes tape = Tape({TapeFile("A.BIN", Hdr2Of('F', 512, 512), {Bytes(512, 'a')}),
                             TapeFile("BIG.BIN", Hdr2Of('F', 512, 512), blocks)});
    int asked = 0;
    ExtractOptions options;
    options.Interrupted = [&] { return ++asked == 2; };  // within BIG.BIN's blocks
    const ExtractResult result = Extract(tape, options);
    EXPECT_TRUE(result.Interrupted);
    EXPECT_EQ(Names(result), "A.BIN");
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir / "out")) {
        names.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(names, std::vector<std::string> {"A.BIN"});
}

// ----------------------------------------------- the guests' own tapes

#ifdef REELWRIGHT_TEST_DATA
std::string Fixture(const std::string& name)
{
    return std::string(REELWRIGHT_TEST_DATA) + "/guest-tapes/" + name;
}

std::string Source(const std::string& name)
{
    return AsText(ReadAll(Fixture("source/" + name)));
}

// RSX-11M-PLUS wrote its text as format D records, DATA.BIN and ZEROS.BIN
// as format F 512, and HELLO.OBJ (which it assembled from HELLO.MAC) as six
// variable-length binary records.
TEST_F(ExtractTest, FilesComeHomeFromATapeRsxWrote)
{
    const FileSource source(Fixture("rsx-written.tap"));
    ASSERT_EQ(source.Error(), 0);
    EXPECT_EQ(ExamineTape(source).FaultCount, 0u);
    const ExtractResult result = ExtractTape(source, dir / "out", With(false));
    EXPECT_EQ(Problems(result), "");
    EXPECT_EQ(Names(result), "DATA.BIN HELLO.MAC NOTES.TXT REPORT.LST ZEROS.BIN HELLO.OBJ");
    for (const char* text : {"HELLO.MAC", "NOTES.TXT", "REPORT.LST"}) {
        EXPECT_EQ(Out(text), Source(text)) << text;
        EXPECT_EQ(Out(text), AsText(ReadAll(Fixture(std::string("rsx-") + text + ".typed")))) << text;
    }
    std::string data = Source("DATA.BIN");
    data.resize(3072, '\0');  // zero-filled to whole records by the guest
    EXPECT_EQ(Out("DATA.BIN"), data);
    EXPECT_EQ(Out("ZEROS.BIN"), Source("ZEROS.BIN"));

    // Each record after its length, padded to an even length.
    const std::string object = Out("HELLO.OBJ");
    std::vector<std::size_t> lengths;
    for (std::size_t at = 0; at + 2 <= object.size();) {
        const std::size_t length = static_cast<std::uint8_t>(object[at]) |
                                   static_cast<std::size_t>(static_cast<std::uint8_t>(object[at + 1])) << 8;
        lengths.push_back(length);
        at += 2 + length + length % 2;
    }
    EXPECT_EQ(lengths, (std::vector<std::size_t> {50, 2, 10, 86, 12, 2}));
    EXPECT_EQ(object.size(), 6 * 2 + 50 + 2 + 10 + 86 + 12 + 2u);
    EXPECT_EQ(result.Written[5].Form, ExtractedForm::Records);
}

// RT-11 writes no HDR2: every file is raw 512-byte blocks, text a CR LF
// stream zero-filled to the block's end.
TEST_F(ExtractTest, FilesComeHomeFromATapeRt11Wrote)
{
    const FileSource source(Fixture("rt11-written.tap"));
    ASSERT_EQ(source.Error(), 0);
    EXPECT_EQ(ExamineTape(source).FaultCount, 0u);
    ExtractOptions lower = With(false);
    lower.Lower = true;
    const ExtractResult result = ExtractTape(source, dir / "out", lower);
    EXPECT_EQ(Problems(result), "");
    EXPECT_EQ(Names(result), "data.bin hello.mac notes.txt report.lst zeros.bin");
    for (const char* text : {"HELLO.MAC", "NOTES.TXT", "REPORT.LST"}) {
        std::string name = text;
        std::transform(name.begin(), name.end(), name.begin(),
                       [](char c) { return static_cast<char>(std::tolower(c)); });
        EXPECT_EQ(Out(name), Source(text)) << text;
        EXPECT_EQ(Out(name), AsText(ReadAll(Fixture(std::string("rt11-") + text + ".typed")))) << text;
    }
    std::string data = Source("DATA.BIN");
    data.resize(3072, '\0');  // whole blocks: a binary stream's zero fill cannot be told from data
    EXPECT_EQ(Out("data.bin"), data);
    EXPECT_EQ(Out("zeros.bin"), Source("ZEROS.BIN"));
    EXPECT_EQ(result.Written[0].Form, ExtractedForm::Binary);
    EXPECT_EQ(result.Written[2].Form, ExtractedForm::Text);
}
#endif

// -------------------------------------------------------------- round trips

// A host text file (LF lines) written for any guest comes back byte for
// byte; the described layout keeps the zero fill of its last record.
// A CR LF pair whose CR ends one read of the source and whose LF begins
// the next is one line end, for every guest that converts text: the reads
// are 256 KiB (the background read ahead takes as much), and the file is
// large enough not to be read whole at once.
TEST_F(ExtractTest, ACrLfPairSplitBetweenTwoReadsIsOneLineEnd)
{
    constexpr std::size_t kRead = std::size_t {256} * 1024;
    const std::vector<std::size_t> splits = {32 * 1024, 64 * 1024, kRead, 2 * kRead};
    std::string text;
    std::string host;
    for (const std::size_t split : splits) {
        // Lines of 70 bytes, then one that ends with its CR just before the split.
        while (text.size() + 72 < split) {
            const std::string line(70, static_cast<char>('a' + text.size() % 26));
            text += line + "\r\n";
            host += line + "\n";
        }
        const std::size_t rest = split - 1 - text.size();
        text += std::string(rest, 'z') + "\r\n";
        host += std::string(rest, 'z') + "\n";
        ASSERT_EQ(text[split - 1], '\r');
        ASSERT_EQ(text[split], '\n');
    }
    text += "last line\r\n";
    host += "last line\n";
    const std::string source = dir.Write("src/split.txt", text);
    for (const Guest guest : {Guest::Vms, Guest::Rsx, Guest::Rsts, Guest::Rt11}) {
        const GuestProfile& profile = ProfileOf(guest);
        SCOPED_TRACE(profile.Name);
        const std::string image = WriteForGuest(guest, source, std::string(profile.Name) + "-split.tap");
        const std::string out = std::string(profile.Name) + "-split";
        ExtractOptions options;
        options.LineEnds = LineEnd::Lf;
        const ExtractResult result = ExtractTape(FileSource(image), dir / out, options);
        EXPECT_EQ(Problems(result), "");
        ASSERT_EQ(result.Written.size(), 1u);
        EXPECT_EQ(result.Written[0].Form, ExtractedForm::Text);
        const std::string back = AsText(ReadAll(dir / (out + "/" + result.Written[0].Name)));
        EXPECT_EQ(std::count(back.begin(), back.end(), '\n'), std::count(host.begin(), host.end(), '\n'));
        const auto differ = std::mismatch(back.begin(), back.end(), host.begin(), host.end());
        EXPECT_TRUE(back == host) << "first difference at byte " << (differ.first - back.begin()) << " of "
                                  << back.size() << " (" << host.size() << " wanted)";
    }
}

// A line that ends with a lone CR as the last byte of a block is a line of
// its own, whatever the block size and however the stream is labelled (no
// HDR2 as RT-11 writes it, format U as RSTS/E does): the CR waits for the
// next block to show it is no CR LF.
TEST_F(ExtractTest, ALoneCrThatEndsABlockEndsItsLine)
{
    for (const std::size_t block : {std::size_t {80}, std::size_t {512}, std::size_t {1024}, std::size_t {2048}}) {
        for (const bool described : {false, true}) {
            SCOPED_TRACE(std::to_string(block) + (described ? " format U" : " no HDR2"));
            const Bytes first = B(std::string(block - 1, 'a') + "\r");
            const Bytes second = Padded("second line\r", block, 0);
            const std::string hdr2 = described ? Hdr2Of('U', static_cast<int>(block), 0) : "";
            std::filesystem::remove_all(dir / "out");
            const ExtractResult result = Extract(Tape({TapeFile("CR.TXT", hdr2, {first, second})}));
            EXPECT_EQ(Problems(result), "");
            ASSERT_EQ(result.Written.size(), 1u);
            EXPECT_EQ(result.Written[0].Form, ExtractedForm::Text);
            EXPECT_EQ(Out("CR.TXT"), std::string(block - 1, 'a') + "\nsecond line\n");
        }
    }
}

TEST_F(ExtractTest, HostTextSurvivesARoundTripThroughEveryGuest)
{
    std::string text = "first line\n\tindented\n\nform feed\fnext page\ncaf\xc3\xa9 au lait\n";
    text += std::string(300, 'w') + "\n";
    for (int i = 0; i < 200; ++i) {
        text += "line " + std::to_string(i) + " of the text\n";
    }
    const std::string source = dir.Write("src/notes.txt", text);
    for (const Guest guest : {Guest::Described, Guest::Vms, Guest::Rsx, Guest::Rsts, Guest::Rt11}) {
        const GuestProfile& profile = ProfileOf(guest);
        SCOPED_TRACE(profile.Name);
        const std::string image = WriteForGuest(guest, source, std::string(profile.Name) + ".tap");

        const std::string out = std::string(profile.Name) + "-out";
        for (const LineEnd lineEnd : {LineEnd::Lf, LineEnd::CrLf}) {
            std::filesystem::remove_all(dir / out);
            ExtractOptions options;
            options.LineEnds = lineEnd;
            const ExtractResult result = ExtractTape(FileSource(image), dir / out, options);
            EXPECT_EQ(Problems(result), "");
            ASSERT_EQ(result.Written.size(), 1u);
            std::string expected = text;
            if (guest == Guest::Described) {
                expected.resize((text.size() + 511) / 512 * 512, '\0');  // bytes as they are, whole records
            } else if (lineEnd == LineEnd::CrLf) {
                expected.clear();
                for (const char c : text) {
                    expected += c == '\n' ? std::string("\r\n") : std::string(1, c);
                }
            }
            EXPECT_EQ(AsText(ReadAll(dir / (out + "/" + result.Written[0].Name))), expected);
        }
    }
}

}  // namespace
}  // namespace reelwright
