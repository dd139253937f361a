/*
 * Tests the engine's tape image output: how records and tape marks are laid out in the file, and
 * when an output file is created, replaced, refused or left as it was. A typical test names a
 * destination, opens it through CreateOutput, DestinationExit or OpenOutput, writes through the
 * engine, and compares the bytes on disk with a tape built by hand. Log lines and block counters
 * are checked beside the bytes, because a failed opening still leaves the engine taking writes
 * that reach no file. Order matters in most cases: what the file holds before a flush, a close or
 * the first whole file differs from what it holds after.
 */
#include "app/run_control.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "app/settings.hpp"
#include "support/app_fixture.hpp"
#include "support/system_codes.hpp"
#include "support/expected_tape.hpp"

namespace reelwright {
namespace {

// The log line of an output whose folder does not exist.
const std::string kMissingFolderLine = " IO error " + std::to_string(test::kNoSuchDirectory) + " Opening outfile";

using namespace test;

class TapeWriterTest : public SessionTest {
protected:
    // Leaves the output open with nothing written to it, not even a volume label, so a test can
    // compare the whole file with just the records it writes itself.
    std::string OpenOutput(const std::string& name = "out.tap")
    {
        const std::string path = dir / name;
        SetDestination(path);
        CreateOutput();
        return path;
    }
};

TEST_F(TapeWriterTest, RecordsAreFramedByLittleEndianLengthWords)
{
    const std::string path = OpenOutput();
    const std::string label(80, 'L');
    engine.WriteRecord(label.data(), 80);
    // The byte values run 0 to 255 and start again at 0 for byte 256, so a shifted or lost byte
    // inside the block would show in the comparison.
    Bytes block(300);
    for (std::size_t i = 0; i < block.size(); ++i) {
        block[i] = static_cast<std::uint8_t>(i);
    }
    engine.WriteRecord(block.data(), 300);

    // The length stands before and after the data, lowest byte first: 0x50 is 80, and 0x2C, 0x01
    // is 44 + 256 = 300. Both lengths are even, so no pad byte comes in.
    const Bytes expected = Bytes {0x50, 0, 0, 0} + B(label) + Bytes {0x50, 0, 0, 0} +  //
                           Bytes {0x2C, 0x01, 0, 0} + block + Bytes {0x2C, 0x01, 0, 0};
    EXPECT_TRUE(SameBytes(expected, Image(path)));
    EXPECT_EQ(engine.Counters().BlocksWritten, 2u);
    EXPECT_EQ(window.CounterValue(Counter::BlkNoWnd), 2u);
    EXPECT_TRUE(Log().empty());
}

TEST_F(TapeWriterTest, OddRecordGetsOneZeroPadByteBeforeItsTrailingWord)
{
    const std::string path = OpenOutput();
    const Bytes data(81, 0xAA);
    engine.WriteRecord(data.data(), 81);
    // 81 bytes take 90: the length word, the data, one pad byte, the length word.
    const Bytes expected = Bytes {0x51, 0, 0, 0} + data + Bytes {0x00} + Bytes {0x51, 0, 0, 0};
    // Both length words say 81, not 82: the pad byte is in the file but is not counted in the
    // record's length.
    EXPECT_TRUE(SameBytes(expected, Image(path)));
}

TEST_F(TapeWriterTest, LargestBlockLengthWord)
{
    const std::string path = OpenOutput();
    // 65536 is 0x10000, the first length that needs the third byte of the word; held in 16 bits it
    // would come out as 0.
    const Bytes data(65536, 0x5E);
    engine.WriteRecord(data.data(), 65536);
    const Bytes image = Image(path);
    ASSERT_EQ(image.size(), 65536u + 8);
    EXPECT_EQ(Bytes(image.begin(), image.begin() + 4), (Bytes {0x00, 0x00, 0x01, 0x00}));
    EXPECT_EQ(Bytes(image.end() - 4, image.end()), (Bytes {0x00, 0x00, 0x01, 0x00}));
}

TEST_F(TapeWriterTest, TapeMarksAndEndOfTape)
{
    const std::string path = OpenOutput();
    engine.WriteTapeMark();
    engine.WriteTapeMark(TapeEngine::Flush::Now);
    EXPECT_TRUE(SameBytes(Mark() + Mark(), ReadAll(path)));  // pushed out to the file
    engine.EndTape();
    // Two marks of four zero bytes are there already and EndTape adds two more, 16 bytes in all.
    // They are in the file without a flush being asked for.
    EXPECT_TRUE(SameBytes(Repeat(0, 16), ReadAll(path)));
}

TEST_F(TapeWriterTest, TapeMarkIsNotWrittenWhileNoOutputIsOpen)
{
    // With no output ever asked for, the mark is dropped without a log line. After an opening that
    // failed, the same call logs error 103.
    engine.WriteTapeMark();
    EXPECT_TRUE(Log().empty());
}

TEST_F(TapeWriterTest, EmptyTapeClosedIs96Bytes)
{
    const std::string path = OpenOutput();
    const std::string vol1 = LabelAt({{1, "VOL1"}});
    engine.WriteRecord(vol1.data(), 80);
    engine.CloseOutput();
    EXPECT_FALSE(engine.OutputOpen());
    // 80 bytes of label and two length words make 88; the two closing marks of 4 bytes each bring
    // it to 96.
    EXPECT_EQ(ReadAll(path).size(), 96u);
    EXPECT_TRUE(SameBytes(Record(vol1) + Mark() + Mark(), ReadAll(path)));
}

// An existing image is not written over: the new tape is written beside
// it and takes its place only once it holds a file written whole.
TEST_F(TapeWriterTest, AnExistingImageStaysUntilATapeHoldsAFileWrittenWhole)
{
    const std::string path = dir.Write("out.tap", std::string(500, 'x'));
    SetDestination(path);
    CreateOutput();
    EXPECT_TRUE(engine.OutputOpen());
    EXPECT_TRUE(engine.KeepsFormerImage());
    // A volume label alone does not count as a file written whole, so the old 500 bytes must
    // outlast both this call and the close.
    engine.InitializeVolume();
    EXPECT_EQ(ReadAll(path), B(std::string(500, 'x')));
    engine.CloseOutput();
    EXPECT_EQ(ReadAll(path), B(std::string(500, 'x')));
    // Counts the entries of the folder: only out.tap may be left. This has to come before
    // src/a.txt is written, which adds an entry of its own.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1);  // nothing left beside it

    CreateOutput();
    engine.InitializeVolume();
    const std::string a = dir.Write("src/a.txt", "a");
    engine.WriteFile(a);
    EXPECT_FALSE(engine.KeepsFormerImage());
    // The one byte of a.txt is filled up with 511 zero bytes to a 512-byte block.
    const Bytes tape = Record(Vol1("", "")) + LabelledFile("A.TXT            ", 1, 512, 512, {B("a") + Repeat(0, 511)});
    EXPECT_TRUE(SameBytes(tape, ReadAll(path)));  // the new tape, at the image's name at once
    engine.CloseOutput();
    EXPECT_TRUE(SameBytes(tape + Mark() + Mark(), ReadAll(path)));
}

TEST_F(TapeWriterTest, FailedCreationStillCountsAsOpenAndEveryWriteLogs103)
{
    SetDestination(dir / "no/such/dir/out.tap");
    CreateOutput();
    // True even though the opening failed, so this alone does not prove that writes reach a file.
    EXPECT_TRUE(engine.OutputOpen());
    EXPECT_EQ(Log(), (std::vector<std::string> {kMissingFolderLine}));

    const std::string label(80, ' ');
    engine.WriteRecord(label.data(), 80);
    engine.WriteTapeMark();
    // One record fails in three places, its leading length word, its data and its trailing length
    // word, and each logs a line. With the opening and the tape mark that makes the five failures
    // counted below.
    EXPECT_EQ(Log(), (std::vector<std::string> {kMissingFolderLine, " IO error 103 Writing Block Prelude",
                                                " IO error 103 Writing Bloc Data", " IO error 103 Writing PostScript",
                                                " IO error 103 writing tapemark"}));
    EXPECT_EQ(engine.Counters().BlocksWritten, 1u);  // counted although nothing was stored
    EXPECT_EQ(window.CounterValue(Counter::BlkNoWnd), 1u);
    EXPECT_EQ(session.FailuresLogged, 5u);
}

TEST_F(TapeWriterTest, CounterShowsTheNewCountWhenTheDataFailureIsLogged)
{
    SetDestination(dir / "missing/out.tap");
    CreateOutput();
    std::vector<std::optional<std::uint64_t>> seen;
    // The sink reads the counter at the moment the line is logged, so this pins the order: the
    // count goes up to 1 before the data failure is told. Reading it after WriteRecord would not
    // show that.
    window.LogSink = [&](std::string_view line) {
        if (line == " IO error 103 Writing Bloc Data") {
            seen.push_back(window.CounterValue(Counter::BlkNoWnd));
        }
    };
    const std::string label(80, ' ');
    engine.WriteRecord(label.data(), 80);
    EXPECT_EQ(seen, (std::vector<std::optional<std::uint64_t>> {1u}));
}

TEST_F(TapeWriterTest, FullDeviceFailuresAreLoggedWithTheirCode)
{
    if (::access("/dev/full", W_OK) != 0) {
        GTEST_SKIP() << "/dev/full is not available";
    }
    // Linux lets this device be opened but fails writes to it with code 28, no space left, so the
    // opening itself logs nothing.
    SetDestination("/dev/full");
    CreateOutput();
    EXPECT_TRUE(Log().empty());
    const std::string label(80, ' ');
    engine.WriteRecord(label.data(), 80);
    engine.WriteTapeMark(TapeEngine::Flush::Now);
    engine.CloseOutput();
    ASSERT_FALSE(Log().empty());
    for (const std::string& line : Log()) {
        EXPECT_EQ(line.rfind(" IO error 28 ", 0), 0u) << line;
    }
    // The first complaint is about the tape mark, not the record before it: the record is held
    // back, and only the flush asked for with the mark meets the full device.
    EXPECT_EQ(Log().front(), " IO error 28 writing tapemark");
}

TEST_F(TapeWriterTest, InitializeTapeReplacesAnOlderImageAtOnce)
{
    const std::string path = dir.Write("out.tap", std::string(1000, 'z'));
    SetDestination(path);
    DestinationExit(session);
    // Unlike a run, which keeps the old image until a file is written whole, this replaces it with
    // a bare volume label, seen on disk before the output is closed.
    InitializeTapeClick(session);
    EXPECT_TRUE(SameBytes(Record(Vol1("", "")), ReadAll(path)));
    engine.CloseOutput();
    EXPECT_TRUE(SameBytes(Record(Vol1("", "")) + Mark() + Mark(), ReadAll(path)));
}

// ----------------------------------------------------------- DestinationExit

TEST_F(TapeWriterTest, DestinationExitWithANewNameOpensWithoutWriting)
{
    const std::string path = dir / "new.tap";
    SetDestination(path);
    DestinationExit(session);
    EXPECT_TRUE(engine.OutputOpen());
    EXPECT_EQ(session.DestinationName, path);
    EXPECT_TRUE(ReadAll(path).empty());
    EXPECT_TRUE(Log().empty());
}

TEST_F(TapeWriterTest, DestinationExitOnAnExistingFileWritesNothingIntoIt)
{
    const std::string path = dir.Write("old.tap", "ABCDEFGHIJKLMNOP");
    SetDestination(path);
    DestinationExit(session);
    engine.WriteTapeMark(TapeEngine::Flush::Now);  // goes to the new tape beside it
    EXPECT_EQ(AsText(ReadAll(path)), "ABCDEFGHIJKLMNOP");
}

TEST_F(TapeWriterTest, AnExistingOutputIsUntouchedUntilATapeIsWrittenToIt)
{
    // Leaving the field on an existing file, then switching away from it or
    // closing the window, leaves it as it was.
    const std::string kept = dir.Write("kept.tap", "precious content");
    const std::string other = dir.Write("other.tap", "other content");
    SetDestination(kept);
    DestinationExit(session);
    SetDestination(other);
    DestinationExit(session);
    (void)FormClose(session);
    EXPECT_EQ(AsText(ReadAll(kept)), "precious content");
    EXPECT_EQ(AsText(ReadAll(other)), "other content");
    EXPECT_FALSE(engine.OutputOpen());

    // A run that writes no file leaves it as it was, and says so.
    SetDestination(kept);
    DestinationExit(session);
    // This test has put nothing in the file list yet, so the run writes its label and ends without
    // a file; the old image must survive that.
    StartClick(session);
    EXPECT_EQ(Log(), (std::vector<std::string> {"Tape initialized",
                                                " No file was written - " + kept + " keeps what it held", "All Done"}));
    (void)FormClose(session);
    EXPECT_EQ(AsText(ReadAll(kept)), "precious content");

    // A run that writes a file replaces it.
    const std::string a = dir.Write("src/a.txt", "a");
    // The same destination and the same steps as before; the row added here is what lets the new
    // tape take the image's place.
    window.SetRow(Grid::FileList, 0, a);
    SetDestination(kept);
    DestinationExit(session);
    StartClick(session);
    engine.CloseOutput();
    EXPECT_TRUE(SameBytes(Record(Vol1("", "")) +
                              LabelledFile("A.TXT            ", 1, 512, 512, {B("a") + Repeat(0, 511)}) + Mark() +
                              Mark(),
                          ReadAll(kept)));
}

TEST_F(TapeWriterTest, ASecondWriterOfTheSameImageIsRefused)
{
    const std::string path = dir.Write("busy.tap", "in use");
    SetDestination(path);
    DestinationExit(session);
    ASSERT_TRUE(engine.ImageIsOpen());

    MemoryControls otherWindow;
    AppSession other(otherWindow, clock);
    // Both sessions live in one process, so the refusal must hold between two engines of the same
    // program too. The code is both returned and logged, as 122.
    EXPECT_EQ(other.Engine.OpenOutput(path), kImageInUse);
    EXPECT_FALSE(other.Engine.ImageIsOpen());
    EXPECT_EQ(otherWindow.LogLines(), (std::vector<std::string> {" IO error 122 Opening outfile"}));
    EXPECT_EQ(AsText(ReadAll(path)), "in use");  // not emptied by the refused writer

    engine.CloseOutput();  // once the first lets go, the image can be taken
    EXPECT_EQ(other.Engine.OpenOutput(path), 0);
    other.Engine.CloseOutput();
}

TEST_F(TapeWriterTest, OnlyAFileOrADeviceCanTakeAnImage)
{
#ifdef _WIN32
    EXPECT_EQ(engine.OpenOutput(dir.MakeDir("adir")), 5);  // ERROR_ACCESS_DENIED
    EXPECT_EQ(engine.OpenOutput("NUL"), 0);                // a device: "\\.\NUL"
#else
    const std::string fifo = dir / "pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    // Opening a FIFO for writing can wait until someone reads from it, and nobody does here, so
    // the engine has to refuse it without hanging. The directory below gives the system's own
    // error instead.
    EXPECT_EQ(engine.OpenOutput(fifo), kNotAnImage);
    EXPECT_EQ(engine.OpenOutput(dir.MakeDir("adir")), EISDIR);
    if (::access("/dev/null", W_OK) == 0) {
        EXPECT_EQ(engine.OpenOutput("/dev/null"), 0);
    }
#endif
    EXPECT_EQ(ErrorText(kNotAnImage), "Not a regular file or a device: no tape image can be written there");
}

TEST_F(TapeWriterTest, DestinationExitSwitchEndsTheOldTapeAndKeepsCounting)
{
    const std::string first = dir / "first.tap";
    const std::string second = dir / "second.tap";
    SetDestination(first);
    DestinationExit(session);
    const std::string label(80, 'A');
    engine.WriteRecord(label.data(), 80);

    // Leaving the field with another name closes the first tape with its two end marks. The block
    // counter is not reset by the switch: one record on each tape gives 2.
    SetDestination(second);
    DestinationExit(session);
    engine.WriteRecord(label.data(), 80);
    engine.CloseOutput();

    EXPECT_TRUE(SameBytes(Record(label) + Mark() + Mark(), ReadAll(first)));
    EXPECT_TRUE(SameBytes(Record(label) + Mark() + Mark(), ReadAll(second)));
    EXPECT_EQ(engine.Counters().BlocksWritten, 2u);
}

TEST_F(TapeWriterTest, DestinationExitUnchangedNameDoesNothing)
{
    const std::string path = dir / "out.tap";
    SetDestination(path);
    DestinationExit(session);
    engine.WriteTapeMark();
    SetDestination("  " + path + " \t");  // blanks around it: the same name
    DestinationExit(session);
    engine.WriteTapeMark(TapeEngine::Flush::Now);
    // Exactly two marks show that the same tape stayed open throughout; a close between them would
    // have added end marks.
    EXPECT_TRUE(SameBytes(Mark() + Mark(), ReadAll(path)));
}

TEST_F(TapeWriterTest, DestinationExitFoldsCaseOnlyInTheWindowsForm)
{
    engine.Options().Style = PathStyle::Windows;
    // The name is set directly, without opening anything, so OutputOpen can turn true only if
    // DestinationExit takes the two names for different ones.
    session.DestinationName = "C:\\TAPES\\OUT.TAP";
    SetDestination("c:\\tapes\\out.tap");
    DestinationExit(session);
    EXPECT_FALSE(engine.OutputOpen());  // same name: nothing opened

    engine.Options().Style = PathStyle::Posix;
    const std::string lower = dir / "out.tap";
    session.DestinationName = dir / "OUT.TAP";
    SetDestination(lower);
    DestinationExit(session);
    EXPECT_TRUE(engine.OutputOpen());  // another file on a case-sensitive system
    EXPECT_EQ(session.DestinationName, lower);
}

TEST_F(TapeWriterTest, DestinationExitReportsAFailedOpening)
{
    SetDestination(dir / "no/dir/out.tap");
    DestinationExit(session);
    EXPECT_TRUE(engine.OutputOpen());
    EXPECT_EQ(Log(), (std::vector<std::string> {kMissingFolderLine}));
    // The failed output still counts as open, so the mark is tried and logged, not silently
    // dropped.
    engine.WriteTapeMark();
    EXPECT_EQ(Log().back(), " IO error 103 writing tapemark");
}

}  // namespace
}  // namespace reelwright
