/*
 * Runs whole tape-writing runs through the Start, Stop, Abort and Show Tape handlers and compares
 * the resulting image, log, counters and enabled controls. StartClick returns when the run is
 * over, so anything that has to happen during a run is done from the window's OnProcessMessages
 * hook, which the run calls at its event points. The output stays open after a run so that the
 * next one can append, which is why tests call CloseOutput or Show Tape before they read the
 * image. The later tests start on an image that already exists, where the window is asked whether
 * to add, replace or cancel.
 */
#include "app/run_control.hpp"

#include "app/field_checks.hpp"
#include "app/settings.hpp"

#include <algorithm>
#include <fstream>
#include <functional>
#include <optional>

#include <gtest/gtest.h>

#include "examine/guest_check.hpp"
#include "examine/tape_examine.hpp"
#include "support/expected_tape.hpp"
#include "support/gzip.hpp"
#include "support/app_fixture.hpp"
#include "support/system_codes.hpp"

namespace reelwright {
namespace {

using namespace test;

// The controls a run holds disabled from its start to its end. No stop or abort control is listed,
// since those have to work while the run goes on.
constexpr Control kGuarded[] = {Control::InitializeTape, Control::ExitProc, Control::Start,
                                Control::FileList,       Control::ExtLst,   Control::Destination,
                                Control::GuestWnd,       Control::TextWnd,  Control::FramingWnd};

class RunTest : public SessionTest {
protected:
    // Leaves a session that is ready for Start except for its source rows, so that a test need
    // only name its files.
    RunTest()
    {
        image = dir / "out.tap";
        SetDestination(image);
        SelectEvery();
        // Serial and owner are given at their full six and ten characters, because no exit handler
        // runs here to bring them into form.
        window.SetText(Field::TapeVolSer, "T1    ");
        window.SetText(Field::OwnerName, "ME        ");
        // With both lengths at 80 a file takes one block for each 80 bytes begun; a file of 100
        // bytes gives two.
        SetLengths(80, 80);
    }

    // With false it asks whether every guarded control is disabled, which is stricter than asking
    // whether not all of them are enabled.
    bool AllGuardedEnabled(bool enabled) const
    {
        for (const Control control : kGuarded) {
            if (window.IsEnabled(control) != enabled) {
                return false;
            }
        }
        return true;
    }

    // Path of the tape under test. A test that changes it must also call SetDestination, since the
    // window does not follow it.
    std::string image;
};

TEST_F(RunTest, AGuestChosenInTheWindowLaysOutTheTapeAndIsLogged)
{
    const std::string a = dir.Write("src/a.txt", "one\ntwo\n");
    window.SetRow(Grid::FileList, 0, a);
    window.SetText(Field::GuestWnd, "vms");
    // Setting the text alone does not tell the session; the change handler is what brings in the
    // guest's block size.
    GuestWndChange(session);
    EXPECT_EQ(window.Text(Field::BlkSizeWnd), "2048");  // the guest's own block size
    StartClick(session);
    EXPECT_EQ(Log(), (std::vector<std::string> {"Tape initialized", "Guest vms (VAX/VMS, OpenVMS), text auto",
                                                "Processing " + a, "  as A.TXT (text)",
                                                " File " + a + " Written to tape as file 1", "All Done"}));
    engine.CloseOutput();
    const auto items = SplitTape(ReadAll(image));
    // Item 5, the first data block, is read below.
    ASSERT_GT(items.size(), 5u);
    EXPECT_EQ(AsText(items[0].Data).back(), '3');  // VOL1: the label standard VMS writes
    // Format D, a block length of 02048 and a record length of 00007: three characters of text and
    // the four digits in front of them.
    EXPECT_EQ(AsText(items[2].Data).substr(0, 15), "HDR2D0204800007");
    // Each record begins with four digits that count themselves too, so "one" is 4 + 3 = 7 long.
    EXPECT_EQ(AsText(items[5].Data).substr(0, 14), "0007one0007two");
}

// Show Tape after a run: the tape is ended (its end-of-tape marks) so that
// it reads whole, and named; during a run nothing is shown.
TEST_F(RunTest, ShowTapeEndsTheTapeBeingWrittenAndNamesIt)
{
    const std::string a = dir.Write("src/a.txt", "one\n");
    window.SetRow(Grid::FileList, 0, a);
    StartClick(session);
    ASSERT_TRUE(engine.OutputOpen());
    // Set by hand, because StartClick has already returned and no run is active at this point.
    session.RunActive = true;
    EXPECT_EQ(ShowTapeClick(session), "");
    EXPECT_TRUE(engine.OutputOpen());
    session.RunActive = false;
    EXPECT_EQ(ShowTapeClick(session), image);
    // Show Tape has closed the output, so the image is complete on disk and can be read without a
    // CloseOutput here.
    EXPECT_FALSE(engine.OutputOpen());
    const Bytes tape = ReadAll(image);
    ASSERT_GE(tape.size(), 12u);
    // Two tape marks of four bytes each make up the last eight bytes.
    EXPECT_EQ(Bytes(tape.end() - 8, tape.end()), Mark() + Mark());  // the tape's end
}

// The Framing choice: e11 leaves out the pad byte after an odd record.
TEST_F(RunTest, TheFramingChosenInTheWindowIsTheTapes)
{
    const std::string a = dir.Write("src/a.txt", std::string(81, 'x'));
    window.SetRow(Grid::FileList, 0, a);
    // Record and block are both 81, so the file is one block of odd length, the case in which the
    // framings differ.
    SetLengths(81, 81);
    window.SetText(Field::FramingWnd, "e11");
    (void)TakeGuestChoice(session);
    StartClick(session);
    engine.CloseOutput();
    // VOL1, HDR1, HDR2 (4 + 80 + 4 bytes each), a tape mark, then the
    // 81-byte block: its trailing length word right after its last byte.
    const Bytes tape = ReadAll(image);
    // 272 is where the data starts: three labels of 88 bytes, a mark of 4 and the leading length
    // word of 4. The last 4 stand for the trailing length word.
    ASSERT_GT(tape.size(), 272u + 81u + 4u);
    EXPECT_EQ(tape[268], 81);
    EXPECT_EQ(tape[272 + 81], 81);  // SimH's framing has the pad byte (0) here
}

TEST_F(RunTest, AGuestThatCannotReadTheBlockSizeWritesNothing)
{
    const std::string a = dir.Write("src/a.txt", "x");
    window.SetRow(Grid::FileList, 0, a);
    window.SetText(Field::GuestWnd, "rt11");
    // GuestWndChange is not called, so 1024 stays in force and the check made by Start itself is
    // what refuses it.
    SetLengths(512, 1024);
    StartClick(session);
    EXPECT_EQ(Log(),
              (std::vector<std::string> {"BlkSize 1024: RT-11 reads blocks of 512 bytes only - nothing written"}));
    // A refused start must not leave the window locked. The log above has no "Tape initialized"
    // either, so the refusal comes before the volume label.
    EXPECT_TRUE(AllGuardedEnabled(true));
    EXPECT_EQ(FileNumber(), 0u);
}

// The window's Guest list writes DOS-11 tapes too; a tape holds DOS-11
// files or labelled ones, so a guest of the other form is refused on it.
TEST_F(RunTest, ADos11TapeTakesNoLabelledFilesAfterItsOwn)
{
    const std::string a = dir.Write("src/a.txt", "hello\n");
    window.SetRow(Grid::FileList, 0, a);
    window.SetText(Field::GuestWnd, "dos11");
    GuestWndChange(session);
    EXPECT_EQ(window.Text(Field::BlkSizeWnd), "512");
    StartClick(session);
    EXPECT_EQ(Log(), (std::vector<std::string> {"Tape initialized", "Guest dos11 (DOS-11), text auto",
                                                "Processing " + a, "  as A.TXT (text)",
                                                " File " + a + " Written to tape as file 1", "All Done"}));
    // Remembered so that the refused start below can be shown to have moved nothing on the tape.
    const std::uint64_t written = engine.ImagePosition();

    // The output is still open with DOS-11 files on it, and that tape in hand is what rules out
    // the other form.
    window.SetText(Field::GuestWnd, "rsx");
    StartClick(session);
    EXPECT_EQ(Log().back(),
              "The tape in hand is a DOS-11 tape: rsx files cannot follow its files - choose another "
              "OutputFile for them - nothing written");
    EXPECT_EQ(engine.ImagePosition(), written);
    EXPECT_TRUE(AllGuardedEnabled(true));

    // Back to the tape's own form, the same source row is accepted again and gives the second
    // file.
    window.SetText(Field::GuestWnd, "dos11");
    StartClick(session);
    engine.CloseOutput();
    // Two files of one name: the second takes a number, as on other guests' tapes.
    const TapeReport report = ExamineTape(FileSource(image));
    // The examiner works out the form from the bytes of the image, independently of what the
    // window had chosen.
    EXPECT_EQ(report.Form, TapeForm::Dos11);
    EXPECT_EQ(report.FaultCount, 0u);
    ASSERT_EQ(report.Files.size(), 2u);
    EXPECT_EQ(report.Files[1].Identifier, "A2.TXT");
}

TEST_F(RunTest, ADayPastTheDos11DateWordWritesNothing)
{
    window.SetRow(Grid::FileList, 0, dir.Write("src/a.txt", "x"));
    window.SetText(Field::GuestWnd, "dos11");
    GuestWndChange(session);  // the block size becomes 512
    // The first day after the last year the header can carry, 2035.
    engine.Options().LabelDate = std::chrono::year {2036} / std::chrono::January / 1;
    StartClick(session);
    EXPECT_EQ(Log(), (std::vector<std::string> {"The date (year 2036): DOS-11 file headers carry dates of the years "
                                                "1970 to 2035 only - nothing written"}));
    EXPECT_EQ(FileNumber(), 0u);
}

TEST_F(RunTest, TwoRunsAppendToOneTape)
{
    const std::string a = dir.Write("src/a.txt", "hello");
    const std::string b = dir.Write("src/b.txt", std::string(100, 'b'));
    window.SetRow(Grid::FileList, 0, a);
    StartClick(session);
    EXPECT_EQ(Log(), (std::vector<std::string> {"Tape initialized", "Processing " + a,
                                                " File " + a + " Written to tape as file 1", "All Done"}));

    window.SetRow(Grid::FileList, 0, "  " + b + "  ");  // rows are trimmed
    // The output was left open by the first run, so this run continues behind file 1 without a new
    // volume label.
    StartClick(session);
    engine.CloseOutput();

    // One VOL1 and one pair of closing marks enclose both files. "hello" is 5 bytes and gets 75
    // zero bytes; the 100 bytes of b split into a full block and one of 20 bytes and 60 zeros.
    const Bytes expected = Record(Vol1("T1", "ME")) +
                           LabelledFile("A.TXT            ", 1, 80, 80, {B("hello") + Repeat(0, 75)}, "T1") +
                           LabelledFile("B.TXT            ", 2, 80, 80,
                                        {B(std::string(80, 'b')), B(std::string(20, 'b')) + Repeat(0, 60)}, "T1") +
                           Mark() + Mark();
    EXPECT_TRUE(SameBytes(expected, ReadAll(image)));
    EXPECT_EQ(Log().back(), "All Done");
    EXPECT_EQ(window.CounterValue(Counter::FileNoWnd), 2u);
    // The volume label is one block. Each file adds its four labels and its data blocks, 4 + 1 and
    // 4 + 2; tape marks are not counted, which gives 12.
    EXPECT_EQ(window.CounterValue(Counter::BlkNoWnd), 1u + 5u + 6u);
}

TEST_F(RunTest, OutputOpenedByTheDestinationFieldGetsItsVolumeLabel)
{
    // Longer than the tape that will replace it, which comes to 548 bytes, so old bytes left
    // behind the new end would show.
    const std::string old = dir.Write("old.tap", std::string(1000, 'o'));
    const std::string a = dir.Write("a.txt", "a");
    SetDestination(old);
    DestinationExit(session);  // opened at its start, nothing written yet
    window.SetRow(Grid::FileList, 0, a);
    StartClick(session);
    engine.CloseOutput();
    EXPECT_TRUE(SameBytes(Record(Vol1("T1", "ME")) +
                              LabelledFile("A.TXT            ", 1, 80, 80, {B("a") + Repeat(0, 79)}, "T1") + Mark() +
                              Mark(),
                          ReadAll(old)));
}

TEST_F(RunTest, OutputWithAVolumeAlreadyIsNotStartedOver)
{
    const std::string a = dir.Write("a.txt", "a");
    SetDestination(image);
    DestinationExit(session);
    // Writes the volume label before Start, which must then notice it and not write a second one.
    InitializeTapeClick(session);
    window.SetRow(Grid::FileList, 0, a);
    StartClick(session);
    EXPECT_EQ(Log(), (std::vector<std::string> {"Tape initialized", "Processing " + a,
                                                " File " + a + " Written to tape as file 1", "All Done"}));
    engine.CloseOutput();
    const auto items = SplitTape(ReadAll(image));
    // Looking backwards from position 0 can match only at the very start, so this counts the items
    // that begin with VOL1.
    EXPECT_EQ(std::count_if(items.begin(), items.end(),
                            [](const SplitItem& item) { return AsText(item.Data).rfind("VOL1", 0) == 0; }),
              1);
}

TEST_F(RunTest, BlankRowsWriteOnlyTheVolumeLabel)
{
    // A row of blanks counts as an empty row and does not become a path.
    window.SetRow(Grid::FileList, 3, "   ");
    StartClick(session);
    engine.CloseOutput();
    EXPECT_EQ(Log(), (std::vector<std::string> {"Tape initialized", " No file was written in this run", "All Done"}));
    // The tape is still well formed: its label followed directly by the two closing marks.
    EXPECT_TRUE(SameBytes(Record(Vol1("T1", "ME")) + Mark() + Mark(), ReadAll(image)));
}

// Start on rows that give no file, then ExitProc: an image that was there
// is left as it was, and the log says so. The same when every file fails.
TEST_F(RunTest, ARunThatWritesNoFileLeavesAnOlderImageAsItWas)
{
    const std::string old = dir.Write("old.tap", std::string(63 * 1024, 'o'));
    dir.Write("src/a.txt", "a");
    struct Case {
        const char* what;
        std::string row;
        std::vector<std::string> lines;
    };
    // The log must name the image that was spared; both cases end with this line.
    const std::string keeps = " No file was written - " + old + " keeps what it held";
    const std::vector<Case> cases = {
        {"a pattern that matches nothing", dir / "src/*.ZZZ", {"Tape initialized", keeps, "All Done"}},
        {"lengths no file can be written with",
         dir / "src/a.txt",
         {"Tape initialized", " Invalid LRecl 600 / BlkSize 512 - file not written: " + dir / "src/a.txt", keeps,
          "All Done"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets a window and session of its own, so that no open output or pending state
        // passes from one case to the next.
        MemoryControls otherWindow;
        AppSession other(otherWindow, clock);
        other.Engine.Options().Style = PathStyle::Posix;
        otherWindow.SetText(Field::LReclWnd, "512");
        otherWindow.SetText(Field::BlkSizeWnd, "512");
        otherWindow.SetText(Field::Destination, old);
        otherWindow.SetRow(Grid::FileList, 0, c.row);
        // Set directly in the engine, behind the field that still says 512. With a record of 600
        // and a block of 512 the run begins and then refuses the file.
        other.Engine.Options().RecordLength = 600;  // only a file's own check refuses these
        DestinationExit(other);
        StartClick(other);
        EXPECT_EQ(otherWindow.LogLines(), c.lines);
        (void)FormClose(other);
        // Read after the window's closing handler has run, so writes made while closing would be
        // caught too. "Tape initialized" in the log does not mean that the old bytes were touched.
        EXPECT_EQ(ReadAll(old), B(std::string(63 * 1024, 'o')));
    }
}

TEST_F(RunTest, RowsAreWalkedInOrder)
{
    const std::string b = dir.Write("b.txt", "b");
    const std::string a = dir.Write("a.txt", "a");
    // Row 2 is filled before row 0 and row 1 stays empty, so neither the order of filling nor the
    // gap may matter.
    window.SetRow(Grid::FileList, 2, a);
    window.SetRow(Grid::FileList, 0, b);
    StartClick(session);
    EXPECT_EQ(Log()[1], "Processing " + b);
    EXPECT_EQ(Log()[3], "Processing " + a);
}

TEST_F(RunTest, GuardedControlsAreDisabledUntilTheRunEnds)
{
    // 800 bytes in blocks of 80 make ten blocks, enough to press Stop in the middle.
    const std::string big = dir.Write("big.txt", std::string(800, 'x'));
    window.SetRow(Grid::FileList, 0, big);
    std::vector<bool> disabledDuringRun;
    // Records the state at every event point, including those that come after Stop was pressed.
    window.OnProcessMessages = [&] {
        disabledDuringRun.push_back(AllGuardedEnabled(false));
        if (engine.Counters().FileBlocks == 3) {
            StopClick(session);  // logs at once, but the run still holds the controls
        }
    };
    StartClick(session);
    // Without this the count below would also pass if the hook had not been called once.
    ASSERT_FALSE(disabledDuringRun.empty());
    EXPECT_EQ(std::count(disabledDuringRun.begin(), disabledDuringRun.end(), false), 0);
    EXPECT_TRUE(AllGuardedEnabled(true));
    EXPECT_TRUE(window.IsEnabled(Control::Destination));

    // The file in hand ends whole; "Stop issued" stands among its lines.
    const std::vector<std::string> expected = {"Tape initialized", "Processing " + big, "Stop issued",
                                               " File " + big + " Written to tape as file 1", "All Done"};
    EXPECT_EQ(Log(), expected);
    // All ten blocks are written although Stop came at the third.
    EXPECT_EQ(engine.Counters().FileBlocks, 10u);
}

TEST_F(RunTest, StopEndsTheRunAfterTheFileInHand)
{
    // Five blocks, so that Stop at the second arrives while this file is being written.
    const std::string first = dir.Write("src/1.txt", std::string(400, '1'));
    dir.Write("src/2.txt", "2");
    const std::string other = dir.Write("other.txt", "o");
    window.SetRow(Grid::FileList, 0, dir / "src/*.*");
    window.SetRow(Grid::FileList, 1, other);
    window.OnProcessMessages = [&] {
        // The flag keeps Stop from being clicked again if another event point comes while the
        // count is still 2.
        if (engine.Counters().FileBlocks == 2 && !engine.Token().StopRequested) {
            StopClick(session);
        }
    };
    StartClick(session);
    // Neither the second match of the pattern in row 0 nor the file in row 1 is begun.
    EXPECT_EQ(FileNumber(), 1u);
    EXPECT_EQ(Log().back(), "All Done");
}

TEST_F(RunTest, AbortStartsTheVolumeOverAndTheNextRunAppends)
{
    const std::string big = dir.Write("src/big.txt", std::string(800, 'x'));
    const std::string small = dir.Write("small.txt", "s");
    window.SetRow(Grid::FileList, 0, dir / "src/*.*");
    window.SetRow(Grid::FileList, 1, small);
    window.OnProcessMessages = [&] {
        // The abort is asked for at two blocks, and the log below reports three: one more block
        // goes out before the run gives up the file.
        if (engine.Counters().FileBlocks == 2 && !engine.Token().AbortRequested) {
            AbortClick(session);
        }
    };
    StartClick(session);
    EXPECT_EQ(Log(), (std::vector<std::string> {
                         "Tape initialized",
                         " File " + big + " cut short - only its first 3 data block(s) are on the tape, as file 1",
                         " No file was written in this run", "All Done"}));
    // The volume has been started over, so its file counter is blank and the block counter shows
    // just the new volume label.
    EXPECT_FALSE(window.CounterValue(Counter::FileNoWnd).has_value());
    EXPECT_EQ(window.CounterValue(Counter::BlkNoWnd), 1u);

    window.OnProcessMessages = nullptr;
    // Leaves small.txt in row 1 as the one source of the second run.
    window.SetRow(Grid::FileList, 0, "");
    StartClick(session);
    engine.CloseOutput();

    // The aborted part stays on the tape, with the cut file closed by its own labels. A second
    // VOL1 follows it, and numbering starts again, so SMALL.TXT is file 1 as well.
    const Bytes expected =
        Record(Vol1("T1", "ME")) +
        LabelledFile("BIG.TXT          ", 1, 80, 80,
                     {B(std::string(80, 'x')), B(std::string(80, 'x')), B(std::string(80, 'x'))}, "T1") +
        Record(Vol1("T1", "ME")) + LabelledFile("SMALL.TXT        ", 1, 80, 80, {B("s") + Repeat(0, 79)}, "T1") +
        Mark() + Mark();
    EXPECT_TRUE(SameBytes(expected, ReadAll(image)));
}

TEST_F(RunTest, ClicksWhileIdle)
{
    StopClick(session);
    EXPECT_EQ(Log(), (std::vector<std::string> {"Stop issued"}));
    EXPECT_TRUE(AllGuardedEnabled(true));
    AbortClick(session);
    // An abort sets the stop request too. Both flags are still up here, with no run to act on
    // them, and the start below has to clear them.
    EXPECT_TRUE(engine.Token().AbortRequested && engine.Token().StopRequested);

    // Neither reaches the next run.
    const std::string a = dir.Write("a.txt", "a");
    window.SetRow(Grid::FileList, 0, a);
    StartClick(session);
    EXPECT_EQ(FileNumber(), 1u);
    EXPECT_EQ(Log().back(), "All Done");
}

TEST_F(RunTest, RowsAreReadWhenTheirTurnComes)
{
    const std::string big = dir.Write("big.txt", std::string(400, 'x'));
    const std::string later = dir.Write("later.txt", "l");
    window.SetRow(Grid::FileList, 0, big);
    window.SetRow(Grid::FileList, 1, later);
    // Fires from the first event point on, long before row 1 has its turn; a run that copied the
    // rows at its start would still write later.txt.
    window.OnProcessMessages = [&] { window.SetRow(Grid::FileList, 1, ""); };  // ClearFileList during the run
    StartClick(session);
    EXPECT_EQ(FileNumber(), 1u);
}

TEST_F(RunTest, AnEmptyExtensionListAtStartTakesEveryFile)
{
    const std::string a = dir.Write("src/a.txt", "a");
    // Undoes the selection made by the fixture's constructor.
    window.SetRow(Grid::ExtLst, 0, "");  // as on a first start, or after clearing the list
    window.SetRow(Grid::FileList, 0, dir / "src/*.*");
    StartClick(session);
    EXPECT_EQ(FileNumber(), 1u);
    // Start itself puts the list into form, so the user sees in the window which selection was
    // used.
    EXPECT_EQ(window.Row(Grid::ExtLst, 0), ".*");
    EXPECT_EQ(Log()[1], "Processing " + a);
}

TEST_F(RunTest, AnOutputThatCannotBeOpenedWritesNothingAndSaysWhyOnce)
{
    dir.Write("src/a.txt", std::string(100000, 'a'));
    dir.Write("src/b.txt", "b");
    // The folders do not exist, so the open fails with the system's error for a missing directory.
    const std::string missing = dir / "no/such/folder/out.tap";
    window.SetRow(Grid::FileList, 0, dir / "src/*.*");
    // The outcome has to be the same whether the failure is first met by the field's exit or by
    // Start.
    for (const bool leftTheField : {false, true}) {
        SCOPED_TRACE(leftTheField);
        window.ClearLog();
        SetDestination(missing);
        if (leftTheField) {
            DestinationExit(session);  // the field's own opening failed already
        }
        StartClick(session);
        // Comparing the whole log proves that the reason is given once, even though the second
        // round tries to open the output twice.
        EXPECT_EQ(Log(), (std::vector<std::string> {" IO error " + std::to_string(test::kNoSuchDirectory) +
                                                    " Opening outfile " + missing + ": " +
                                                    test::SystemText(test::kNoSuchDirectory) + " - nothing written"}));
        EXPECT_EQ(FileNumber(), 0u);
        EXPECT_TRUE(AllGuardedEnabled(true));
    }
}

TEST_F(RunTest, ProgressIsShownAgainstTheTotalsOfACountingPass)
{
    dir.Write("src/a.txt", std::string(800, 'a'));
    dir.Write("src/b.txt", std::string(1600, 'b'));
    // Does not match .TXT, so neither the file count nor the byte total may include it.
    dir.Write("src/skip.dat", "not selected");
    window.SetRow(Grid::ExtLst, 0, ".TXT");
    window.SetRow(Grid::FileList, 0, dir / "src/*.*");
    std::vector<std::optional<double>> shares;
    window.OnProcessMessages = [&] { shares.push_back(window.ProgressShare); };
    StartClick(session);

    // Busy while the files are counted, then a share that only moves forward.
    ASSERT_FALSE(shares.empty());
    // An empty share means that the total is not known yet, as is the case while files are being
    // counted.
    EXPECT_FALSE(shares.front().has_value());
    const auto known = std::find_if(shares.begin(), shares.end(), [](const auto& share) { return share.has_value(); });
    ASSERT_NE(known, shares.end());
    // Once a share is known it must not fall back to unknown. Equal neighbours pass the sorted
    // check below, since several event points may see the same share.
    EXPECT_TRUE(std::all_of(known, shares.end(), [](const auto& share) { return share.has_value(); }));
    EXPECT_TRUE(std::is_sorted(known, shares.end()));
    EXPECT_TRUE(window.ProgressShown);
    EXPECT_EQ(window.ProgressShare, 1.0);
    // 800 + 1600 = 2400 bytes, which divided by 1024 is 2.34 and is shown as 2.3 KiB. Only the
    // beginning of the line is compared; more text may follow.
    EXPECT_EQ(window.ProgressLine.rfind("2 of 2 files, 2.3 KiB of 2.3 KiB", 0), 0u) << window.ProgressLine;
    EXPECT_EQ(FileNumber(), 2u);
}

TEST_F(RunTest, StopWhileCountingEndsTheRunBeforeAnyFile)
{
    dir.Write("src/a.txt", "a");
    window.SetRow(Grid::FileList, 0, dir / "src/*.*");
    window.OnProcessMessages = [&] {
        // True at the first event point, which already occurs in the counting pass, so no file has
        // been begun when Stop arrives.
        if (!engine.Token().StopRequested) {
            StopClick(session);
        }
    };
    StartClick(session);
    EXPECT_EQ(FileNumber(), 0u);
    // The volume is announced before the counting, hence the first line even in a run that writes
    // no file.
    EXPECT_EQ(Log(), (std::vector<std::string> {"Tape initialized", "Stop issued", " No file was written in this run",
                                                "All Done"}));
}

// ---- Start on an image that is there already

class AddTest : public RunTest {
protected:
    // A tape of one file, A.TXT ("hello"), written in this window and
    // ended (Show Tape), so that the next Start meets it there.
    Bytes WriteFirstTape()
    {
        window.SetRow(Grid::FileList, 0, dir.Write("src/a.txt", "hello"));
        StartClick(session);
        // Ends and closes the tape. Without it the output would still be in hand and the next
        // Start would append without asking.
        EXPECT_EQ(ShowTapeClick(session), image);
        // Callers compare the log of their own run from its first line.
        window.ClearLog();
        return ReadAll(image);
    }

    [[nodiscard]] std::string Refusal(const std::string& why) const
    {
        return " Cannot add files to " + image + ": " + why + "; it is left as it was";
    }
};

TEST_F(AddTest, AddingWritesAfterTheTapesFilesOnceAskedAndTheTapeIsThenInHand)
{
    WriteFirstTape();
    const std::string b = dir.Write("more/b.txt", std::string(100, 'b'));
    const std::string c = dir.Write("more/c.txt", "c");
    window.TapeThereAnswer = TapeThere::Add;
    window.SetRow(Grid::FileList, 0, b);
    StartClick(session);
    // Asked once, with the path of the image that is there.
    EXPECT_EQ(window.TapeThereAsked, std::vector<std::string> {image});
    EXPECT_EQ(Log(),
              (std::vector<std::string> {"Adding to " + image + ": its tape holds 1 file(s), volume T1",
                                         "Processing " + b, " File " + b + " Written to tape as file 2", "All Done"}));
    EXPECT_TRUE(AllGuardedEnabled(true));
    EXPECT_FALSE(session.RunActive);

    // The next Start adds to the tape in hand without asking again.
    window.SetRow(Grid::FileList, 0, c);
    // The answer is still Add, so only the unchanged number of questions below tells that none was
    // asked this time.
    StartClick(session);
    EXPECT_EQ(window.TapeThereAsked.size(), 1u);
    engine.CloseOutput();

    // The two marks that ended the first tape are gone from between the files: B.TXT starts where
    // they stood, and a new pair closes the tape after C.TXT.
    const Bytes expected =
        Record(Vol1("T1", "ME")) + LabelledFile("A.TXT            ", 1, 80, 80, {B("hello") + Repeat(0, 75)}, "T1") +
        LabelledFile("B.TXT            ", 2, 80, 80, {B(std::string(80, 'b')), B(std::string(20, 'b')) + Repeat(0, 60)},
                     "T1") +
        LabelledFile("C.TXT            ", 3, 80, 80, {B("c") + Repeat(0, 79)}, "T1") + Mark() + Mark();
    EXPECT_TRUE(SameBytes(expected, ReadAll(image)));
}

// Replace writes a new tape in its place, as before there was a question;
// Cancel writes nothing and starts no run.
TEST_F(AddTest, ReplaceWritesANewTapeAndCancelWritesNothing)
{
    const Bytes first = WriteFirstTape();
    const std::string b = dir.Write("more/b.txt", "b");
    window.SetRow(Grid::FileList, 0, b);

    window.TapeThereAnswer = TapeThere::Cancel;
    StartClick(session);
    // A cancelled start leaves no trace in the log, not even "Tape initialized".
    EXPECT_TRUE(Log().empty());
    EXPECT_FALSE(session.RunActive);
    EXPECT_TRUE(AllGuardedEnabled(true));
    EXPECT_TRUE(SameBytes(first, ReadAll(image)));

    window.TapeThereAnswer = TapeThere::Replace;
    StartClick(session);
    engine.CloseOutput();
    // Cancelling did not take the image in hand, so the next Start asked again.
    EXPECT_EQ(window.TapeThereAsked.size(), 2u);
    EXPECT_TRUE(SameBytes(Record(Vol1("T1", "ME")) +
                              LabelledFile("B.TXT            ", 1, 80, 80, {B("b") + Repeat(0, 79)}, "T1") + Mark() +
                              Mark(),
                          ReadAll(image)));
}

// No question where nothing can be lost: a name not there, an empty file,
// a tape begun in this window.
TEST_F(AddTest, NothingIsAskedWhereNoTapeIsThere)
{
    window.TapeThereAnswer = TapeThere::Cancel;  // a question would write nothing
    window.SetRow(Grid::FileList, 0, dir.Write("src/a.txt", "a"));
    StartClick(session);
    // The second start finds the tape of the first still open and appends to it.
    StartClick(session);
    engine.CloseOutput();
    // Exists but has no bytes, so there is nothing that a question could protect.
    const std::string empty = dir.Write("empty.tap", "");
    SetDestination(empty);
    StartClick(session);
    engine.CloseOutput();
    EXPECT_TRUE(window.TapeThereAsked.empty());
    // Each file has two header labels, a mark, one data block, a mark, two trailer labels and a
    // mark. The 3 are the volume label and the two closing marks, 19 items in all.
    EXPECT_EQ(SplitTape(ReadAll(image)).size(), 2u * 8u + 3u);  // VOL1, two files of 8 items, the end
    EXPECT_FALSE(ReadAll(empty).empty());
}

// The volume the files join is the tape's: fields that say otherwise are
// set to it, and the log says which. A name already on the tape is not
// taken again.
TEST_F(AddTest, TheFieldsFollowTheTapeAndNamesStayUnique)
{
    // An odd block (81 bytes) tells the E11 framing from SimH's.
    window.SetText(Field::FramingWnd, "e11");
    SetLengths(81, 81);
    WriteFirstTape();
    // From here on serial, owner, framing and guest are all made to disagree with the tape, one
    // log line being expected for each.
    window.SetText(Field::TapeVolSer, "T2");
    window.SetText(Field::OwnerName, "");
    window.SetText(Field::FramingWnd, "simh");
    window.SetText(Field::GuestWnd, "vms");
    GuestWndChange(session);
    // Choosing vms has changed the block size, so the lengths are set again to those of the tape.
    SetLengths(81, 81);
    const std::string again = dir.Write("more/a.txt", "again\n");
    window.SetRow(Grid::FileList, 0, again);
    window.TapeThereAnswer = TapeThere::Add;
    StartClick(session);
    ASSERT_GE(Log().size(), 5u);
    // Only the lines about the tape are compared; what follows concerns the file itself.
    EXPECT_EQ(std::vector<std::string>(Log().begin(), Log().begin() + 5),
              (std::vector<std::string> {"Adding to " + image + ": its tape holds 1 file(s), volume T1",
                                         " The tape's volume serial T1 stays (not T2)",
                                         " The tape's owner ME stays (not (blank))",
                                         " The tape's framing e11 stays (not simh)",
                                         " The tape is laid out for described: the files added are too (not vms)"}));
    // The window must show what was really used, so that the user does not go on believing in the
    // values typed.
    EXPECT_EQ(window.Text(Field::TapeVolSer), "T1");
    EXPECT_EQ(window.Text(Field::OwnerName), "ME");
    EXPECT_EQ(window.Text(Field::FramingWnd), "e11");
    EXPECT_EQ(window.Text(Field::GuestWnd), "described");
    // The image has to be complete on disk before it is examined.
    engine.CloseOutput();
    TapeReport report = ExamineTape(FileSource(image));
    EXPECT_EQ(report.FaultCount, 0u);
    EXPECT_EQ(report.ReadAs, Framing::E11);
    ASSERT_EQ(report.Files.size(), 2u);
    EXPECT_EQ(report.Files[1].Sequence, "0002");

    // A guest that copies by name: the second A.TXT takes a name of its own.
    image = dir / "rsx.tap";
    // WriteFirstTape compares Show Tape's answer with the image member, so the member and the
    // destination are changed together.
    SetDestination(image);
    window.SetText(Field::GuestWnd, "rsx");
    GuestWndChange(session);
    WriteFirstTape();
    window.SetText(Field::GuestWnd, "vms");
    GuestWndChange(session);
    window.SetRow(Grid::FileList, 0, again);
    StartClick(session);
    ASSERT_GE(Log().size(), 2u);
    // Just the guest differs this time: the other fields still hold what the first tape set them
    // to, so this line comes straight after "Adding to".
    EXPECT_EQ(Log()[1], " The tape is laid out for rsx: the files added are too (not vms)");
    EXPECT_EQ(window.Text(Field::GuestWnd), "rsx");
    engine.CloseOutput();
    report = ExamineTape(FileSource(image));
    EXPECT_EQ(report.FaultCount, 0u);
    ASSERT_EQ(report.Files.size(), 2u);
    EXPECT_EQ(report.Files[0].Identifier, "A.TXT");
    // Both sources are called a.txt, and the name already on the tape forces a number into the
    // second.
    EXPECT_EQ(report.Files[1].Identifier, "A2.TXT");
    EXPECT_TRUE(CheckForGuest(report, ProfileOf(Guest::Rsx)).Faults.empty());
}

// What no file can be added to is refused with the reason, and the image
// is left byte for byte; so is a run that fails or is aborted.
TEST_F(AddTest, WhatCannotBeAddedToIsRefusedAndAFailedRunLeavesTheImageAsItWas)
{
    const Bytes tape = WriteFirstTape();
    // Replaces the whole image from outside the engine, so each case starts from known bytes
    // whatever the one before left.
    const auto put = [&](const Bytes& bytes) {
        std::ofstream out(image, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    };
    const std::string b = dir.Write("more/b.txt", std::string(400, 'b'));
    const std::string c = dir.Write("more/c.txt", "c");
    window.TapeThereAnswer = TapeThere::Add;
    window.SetRow(Grid::FileList, 0, b);
    window.SetRow(Grid::FileList, 1, c);
    const struct {
        const char* What;
        Bytes Image;
        std::function<void()> During;  // in the run, at every event point
        // A part of the line is enough, since the full text also holds the path and closing words.
        std::string Line;              // the log's line that says why
    } cases[] = {
        {"cut short", Bytes(tape.begin(), tape.end() - 100), nullptr, "its tape is not sound"},
        {"compressed", Gzip(tape), nullptr, "it is compressed (gzip)"},
        {"no tape", B("just some text, no tape\n"), nullptr, "no tape in any framing"},
        {"a file that fails", tape,
         [&] {
             // By then b.txt has its place as file 2. A record of 600 with a block of 80 makes
             // c.txt fail, and that one failure must undo the whole addition, b.txt included.
             if (FileNumber() == 2) {
                 engine.Options().RecordLength = 600;  // c.txt cannot be written with these
             }
         },
         " No file was added - " + image + " is left as it was (1 failure(s) in this run)"},
        {"aborted", tape,
         [&] {
             // In the middle of b.txt, which has five blocks, so part of an added file is already
             // written when the abort comes.
             if (FileNumber() == 2 && engine.Counters().FileBlocks == 2 && !engine.Token().AbortRequested) {
                 AbortClick(session);
             }
         },
         " No file was added - " + image + " is left as it was (the run was aborted)"},
    };
    for (const auto& shape : cases) {
        SCOPED_TRACE(shape.What);
        put(shape.Image);
        window.ClearLog();
        // The failing case leaves 600 behind, which would spoil the case after it.
        engine.Options().RecordLength = 80;
        // An empty function means that no hook is called during the run.
        window.OnProcessMessages = shape.During;
        StartClick(session);
        window.OnProcessMessages = nullptr;
        const auto said = std::find_if(Log().begin(), Log().end(), [&](const std::string& line) {
            return line.find(shape.Line) != std::string::npos;
        });
        EXPECT_NE(said, Log().end()) << ::testing::PrintToString(Log());
        // No volume is started over on the tape (as an abort does on a new one).
        EXPECT_EQ(std::count(Log().begin(), Log().end(), "Tape initialized"), 0) << ::testing::PrintToString(Log());
        // Whatever the reason, the image must not stay in hand; otherwise the next Start would
        // append to it without asking.
        EXPECT_FALSE(engine.OutputOpen() && engine.ImageIsOpen());
        EXPECT_TRUE(AllGuardedEnabled(true));
        EXPECT_TRUE(SameBytes(shape.Image, ReadAll(image)));
    }
    // A refusal is said as the command line says it.
    put(Gzip(tape));
    window.ClearLog();
    StartClick(session);
    // Checked before the line is indexed, and a refusal must not bring other lines with it.
    ASSERT_EQ(Log().size(), 1u);
    EXPECT_EQ(Log()[0].rfind(" Cannot add files to " + image + ": it is compressed (gzip)", 0), 0u);
    // The closing words are 22 characters long, the leading semicolon included.
    EXPECT_EQ(Log()[0].substr(Log()[0].size() - 22), "; it is left as it was");
}

TEST_F(RunTest, ExitProcClosesTheWindow)
{
    bool closed = false;
    // The handler reaches the window through its close request, which this hook reports; no run is
    // active to hold it up.
    window.OnClose = [&] { closed = true; };
    ExitProcClick(session);
    EXPECT_TRUE(closed);
}

}  // namespace
}  // namespace reelwright
