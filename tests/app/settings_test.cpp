/*
 * Checks how the program reads its settings at start-up and writes them at close, plus the text
 * and geometry helpers used along the way. The plain TEST cases call free functions with fixed
 * inputs. The SettingsTest cases run a session through its life: FormCreate loads an ini file into
 * the window's fields and the engine's options, the test edits fields, and FormClose saves to the
 * path FormCreate was given. Where saved values matter, a second session with its own
 * MemoryControls reads the file back, so nothing can carry over in memory.
 */
#include "app/settings.hpp"

#include "engine/progress_text.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "support/app_fixture.hpp"
#include "support/system_codes.hpp"
#include "app/run_control.hpp"

namespace reelwright {
namespace {

using namespace test;

class SettingsTest : public SessionTest {
protected:
    // Uses one fixed name, so the table test below relies on each call replacing the content of
    // the call before.
    std::string Ini(const std::string& content) { return dir.Write("reelwright.ini", content); }
};

// Sizes step by 1024: 1023 is still plain bytes, while 1536 / 1024 gives 1.5 KiB, with one decimal
// from there up. Hours show only when needed: 3723 s = 3600 + 2 * 60 + 3, so 1:02:03, with minutes
// and seconds padded to two digits.
TEST(ProgressText, Figures)
{
    EXPECT_EQ(SizeText(0), "0 B");
    EXPECT_EQ(SizeText(1023), "1023 B");
    EXPECT_EQ(SizeText(1536), "1.5 KiB");
    EXPECT_EQ(SizeText(std::uint64_t {3} << 30), "3.0 GiB");
    EXPECT_EQ(DurationText(std::chrono::seconds(42)), "0:42");
    EXPECT_EQ(DurationText(std::chrono::seconds(3723)), "1:02:03");

    // With all totals at zero there is nothing to take a share of, so the result is empty rather
    // than 0.
    Progress progress;
    EXPECT_FALSE(DoneShare(progress).has_value());
    progress.RunFilesTotal = 4;
    progress.RunBytesTotal = std::uint64_t {2} << 30;  // 2 GiB
    progress.RunFilesDone = 1;
    progress.RunBytesDone = std::uint64_t {1} << 29;  // a quarter, in 4 s: 128 MiB/s, 12 s left
    EXPECT_EQ(DoneShare(progress), 0.25);
    EXPECT_EQ(ProgressText(progress, std::chrono::seconds(4)),
              "1 of 4 files, 512.0 MiB of 2.0 GiB, 128.0 MiB/s, 0:12 left");
}

// Bounds are left, top, width, height. Size is limited first to between 100 and the screen's own
// measure, then the position is shifted so the whole window shows. In the first row the right edge
// would be 91 + 1263 = 1354, past 1280, so left becomes 1280 - 1263 = 17; the bottom, 144 + 793 =
// 937, fits and top stays.
TEST(FitToScreen, Table)
{
    const WindowBounds screen {0, 0, 1280, 1024};
    struct Case {
        WindowBounds wanted;
        WindowBounds fitted;
    };
    const Case cases[] = {
        {{91, 144, 1263, 793}, {17, 144, 1263, 793}},    // the first-start size, moved back onto the screen
        {{10, 20, 700, 500}, {10, 20, 700, 500}},        // fits: unchanged
        {{0, 0, 30000, 30000}, {0, 0, 1280, 1024}},      // no larger than the screen
        {{3000, 2000, 800, 600}, {480, 424, 800, 600}},  // saved on a bigger desktop
        {{-500, -40, 800, 600}, {0, 0, 800, 600}},       // off the left and top edges
        {{50, 50, 10, 5}, {50, 50, 100, 100}},           // a sliver grows to something usable
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FitToScreen(c.wanted, screen), c.fitted) << c.wanted.Left << "," << c.wanted.Top;
    }
    // The screen's origin counts as well as its size: a window at left 0 lies outside a screen
    // that starts at 1920. With an empty screen rectangle the wanted bounds come back untouched,
    // without even the minimum of 100.
    const WindowBounds offset {1920, 0, 1024, 768};  // a second screen to the right
    EXPECT_EQ(FitToScreen({0, 0, 800, 600}, offset), (WindowBounds {1920, 0, 800, 600}));
    EXPECT_EQ(FitToScreen({5, 6, 7, 8}, WindowBounds {}), (WindowBounds {5, 6, 7, 8}));  // no screen known
}

TEST(SettingsPath, BesideTheExecutable)
{
    EXPECT_EQ(SettingsPathBeside("/opt/rw/reelwright"), "/opt/rw/reelwright.ini");
    EXPECT_EQ(SettingsPathBeside("/opt/rw/reelwright.exe"), "/opt/rw/reelwright.ini");
    // Only a dot in the last path component starts an extension; the one in the directory name r.w
    // must survive.
    EXPECT_EQ(SettingsPathBeside("/opt/r.w/tool"), "/opt/r.w/tool.ini");
}

TEST(SettingsPath, FallsBackToTheUserConfigurationDirectory)
{
    TempDir dir;
    const std::string exe = dir.Write("bin/reelwright", "");
    EXPECT_EQ(ChooseSettingsPath(exe, dir / "config"), dir / "bin/reelwright.ini");  // writable: beside it
    // The executable's directory doesn't exist, so the configuration directory is chosen. Its
    // trailing slash must not lead to a doubled separator.
    EXPECT_EQ(ChooseSettingsPath(dir / "no/such/dir/reelwright", dir / "config/"),
              dir / "config" + Separator(kNativePathStyle) + "reelwright.ini");
#ifndef _WIN32  // directories without write permission: POSIX permission bits
    // Root may write regardless of permission bits, so the read-only cases would prove nothing
    // there.
    if (::geteuid() != 0) {
        ASSERT_EQ(::chmod((dir / "bin").c_str(), 0555), 0);
        // This also needs the earlier call to have left no reelwright.ini in bin, since an
        // existing file there would be preferred, as the bin2 case shows.
        EXPECT_EQ(ChooseSettingsPath(exe, dir / "config"), dir / "config/reelwright.ini");
        dir.Write("bin2/reelwright.ini", "");  // an existing file is used even where nothing can be created
        ASSERT_EQ(::chmod((dir / "bin2").c_str(), 0555), 0);
        EXPECT_EQ(ChooseSettingsPath(dir / "bin2/reelwright", dir / "config"), dir / "bin2/reelwright.ini");
    }
#endif
}

TEST_F(SettingsTest, FirstStartWithoutAFile)
{
    // Leaves traces in the log, a counter and a grid row first, so the checks below show that
    // FormCreate clears them and doesn't merely find them empty.
    window.AppendLog("design-time text");
    window.ShowCounter(Counter::BlkNoWnd, 5);
    window.SetRow(Grid::FileList, 2, "old");
    FormCreate(session, dir / "none.ini");
    EXPECT_EQ(window.Bounds(), (WindowBounds {91, 144, 1263, 793}));
    for (int row = 0; row < 10; ++row) {
        EXPECT_EQ(window.Row(Grid::FileList, row), "");
        EXPECT_EQ(window.Row(Grid::ExtLst, row), "");
    }
    EXPECT_EQ(window.Text(Field::Destination), "");
    EXPECT_EQ(window.Text(Field::TapeVolSer), "");
    EXPECT_EQ(window.Text(Field::OwnerName), "");
    EXPECT_EQ(window.Text(Field::LReclWnd), "512");
    EXPECT_EQ(window.Text(Field::BlkSizeWnd), "512");
    EXPECT_EQ(engine.Options().RecordLength, 512u);
    EXPECT_EQ(engine.Options().BlockSize, 512u);
    EXPECT_TRUE(Log().empty());
    EXPECT_FALSE(window.CounterValue(Counter::BlkNoWnd).has_value());
    EXPECT_FALSE(engine.OutputOpen());
    EXPECT_EQ(session.DestinationName, "");
    EXPECT_FALSE(session.SelectionPending);
}

// The record length is settled first, then the block size is held against it. An unusable value
// becomes 512, and a block that is no multiple of the record takes the record's length. For 17 /
// 65535 the record falls back to 512, and 17 is no multiple of that, so both end at 512. A field's
// text is rewritten only when its value was replaced.
TEST_F(SettingsTest, LengthsAsTheStartUpTakesThem)
{
    struct Case {
        const char* blkSize;
        const char* lrecl;
        std::uint32_t blkSizeAfter;
        std::uint32_t lreclAfter;
        const char* blkSizeText;
        const char* lreclText;
    };
    const Case cases[] = {
        {"2048", "80", 80, 80, "80", "80"},       // not a multiple: the block follows the record, silently
        {"abc", "80", 80, 80, "80", "80"},        // "512", then not a multiple of 80
        {"800", "0080", 800, 80, "800", "0080"},  // texts kept as they stand
        {"512", "1024", 1024, 1024, "1024", "1024"},
        {"0", "80", 80, 80, "80", "80"},  // out of range: as if not a number
        {"70000", "512", 512, 512, "512", "512"},
        {"65536", "0", 65536, 512, "65536", "512"},
        {"17", "65535", 512, 512, "512", "512"},
        {"$200", "x80", 512, 128, "$200", "x80"},
    };
    for (const Case& c : cases) {
        const std::string path = Ini(std::string("[TapeInfo]\nBlkSize=") + c.blkSize + "\nLRecl=" + c.lrecl + "\n");
        // The same session is started again for each row, so FormCreate must overwrite whatever
        // the previous row left in the fields and options.
        FormCreate(session, path);
        SCOPED_TRACE(std::string(c.blkSize) + " / " + c.lrecl);
        EXPECT_EQ(engine.Options().BlockSize, c.blkSizeAfter);
        EXPECT_EQ(engine.Options().RecordLength, c.lreclAfter);
        EXPECT_EQ(window.Text(Field::BlkSizeWnd), c.blkSizeText);
        EXPECT_EQ(window.Text(Field::LReclWnd), c.lreclText);
        EXPECT_TRUE(Log().empty());
    }
}

TEST_F(SettingsTest, LoadsEveryFieldUnchanged)
{
    // Blanks around a value are dropped, but letter case and inner text stay. The bad Top falls
    // back alone; the other three measures keep their saved values.
    const std::string path =
        Ini("[FormSetup]\nLeft=10\nTop=abc\nWidth=800\nHeight=600\n[FileList]\nFile0=  /src/*.*  \nFile9=/x/y.txt\n"
            "Ext0=txt\nExt3=.DAT\n[TapeInfo]\nDestination= /tmp/Out.tap \nVolSer=ABC   \nOwner=me\n");
    FormCreate(session, path);
    EXPECT_EQ(window.Bounds(), (WindowBounds {10, 144, 800, 600}));  // a bad measure gets its default
    EXPECT_EQ(window.Row(Grid::FileList, 0), "/src/*.*");
    EXPECT_EQ(window.Row(Grid::FileList, 9), "/x/y.txt");
    EXPECT_EQ(window.Row(Grid::ExtLst, 0), "txt");  // not brought into form here
    EXPECT_EQ(window.Row(Grid::ExtLst, 3), ".DAT");
    EXPECT_EQ(window.Text(Field::Destination), "/tmp/Out.tap");
    EXPECT_EQ(session.DestinationName, "/tmp/Out.tap");
    EXPECT_EQ(window.Text(Field::TapeVolSer), "ABC");
    EXPECT_EQ(window.Text(Field::OwnerName), "me");
}

TEST_F(SettingsTest, RoundTripKeepsEverySetting)
{
    FormCreate(session, dir / "s.ini");
    window.SetBounds({5, 6, 700, 500});
    window.SetRow(Grid::FileList, 4, "/data/*.*");
    window.SetRow(Grid::ExtLst, 1, ".TXT");
    window.SetText(Field::Destination, dir / "out.tap");
    // Trailing blanks are written to the file as typed and disappear only on loading, which is why
    // the second session sees VOL1 and ME.
    window.SetText(Field::TapeVolSer, "VOL1  ");
    window.SetText(Field::OwnerName, "ME        ");
    window.SetText(Field::LReclWnd, "abc");  // typed, never checked: saved as it stands
    window.SetText(Field::BlkSizeWnd, "2000");
    window.SetText(Field::GuestWnd, "rsx");
    window.SetText(Field::TextWnd, "no");
    window.SetText(Field::FramingWnd, "e11");
    ASSERT_EQ(FormClose(session), 0);
    const std::string saved = AsText(ReadAll(dir / "s.ini"));
    // Searching backwards from position 0 can match only at the start, so this is a starts-with
    // test. It fixes the order of sections and keys, which differs from the order in WindowBounds.
    EXPECT_EQ(saved.rfind("[FormSetup]\nTop=6\nLeft=5\nHeight=500\nWidth=700\n[FileList]\nFile0=\n", 0), 0u) << saved;
    EXPECT_NE(saved.find("Ext9=\n[TapeInfo]\nDestination="), std::string::npos) << saved;
    EXPECT_NE(saved.find("Owner=ME        \nLRecl=abc\nBlkSize=2000\nGuest=rsx\nText=no\nFraming=e11\n"),
              std::string::npos)
        << saved;

    // A separate window and session, so each value checked below must have come through the file.
    MemoryControls other;
    AppSession next(other, clock);
    FormCreate(next, dir / "s.ini");
    EXPECT_EQ(other.Bounds(), (WindowBounds {5, 6, 700, 500}));
    EXPECT_EQ(other.Row(Grid::FileList, 4), "/data/*.*");
    EXPECT_EQ(other.Row(Grid::ExtLst, 1), ".TXT");
    EXPECT_EQ(other.Text(Field::Destination), dir / "out.tap");
    EXPECT_EQ(other.Text(Field::TapeVolSer), "VOL1");
    EXPECT_EQ(other.Text(Field::OwnerName), "ME");
    EXPECT_EQ(other.Text(Field::LReclWnd), "512");  // "abc" falls back
    EXPECT_EQ(next.Engine.Options().RecordLength, 512u);
    EXPECT_EQ(next.Engine.Options().BlockSize, 512u);  // 2000 is no multiple of 512
    EXPECT_EQ(other.Text(Field::GuestWnd), "rsx");
    EXPECT_EQ(next.Engine.Options().GuestSystem, Guest::Rsx);
    EXPECT_EQ(next.Engine.Options().Text, TextMode::No);
    EXPECT_EQ(other.Text(Field::FramingWnd), "e11");
    EXPECT_EQ(next.Engine.Options().WriteFraming, Framing::E11);
}

// Every guest of the Guest list (DOS-11 among them) comes back as chosen.
TEST_F(SettingsTest, EveryGuestIsRememberedByItsName)
{
    for (const GuestProfile& profile : GuestProfiles()) {
        // One file per guest, so each pass starts without saved settings from the guest before.
        const std::string path = dir / (std::string(profile.Name) + ".ini");
        FormCreate(session, path);
        window.SetText(Field::GuestWnd, std::string(profile.Name));
        ASSERT_EQ(FormClose(session), 0);
        EXPECT_NE(AsText(ReadAll(path)).find("\nGuest=" + std::string(profile.Name) + "\n"), std::string::npos);
        MemoryControls other;
        AppSession next(other, clock);
        FormCreate(next, path);
        EXPECT_EQ(next.Engine.Options().GuestSystem, profile.Id) << profile.Name;
    }
}

// The settings path lies in a missing directory while the image goes into an existing one, so only
// the save can fail. FormClose must still finish the output, and reports the save error as its
// result. With no files written, the image holds just the two closing marks.
TEST_F(SettingsTest, CloseEndsTheTapeEvenWhenTheSettingsCannotBeSaved)
{
    FormCreate(session, dir / "no/such/dir/s.ini");
    const std::string image = dir / "out.tap";
    window.SetText(Field::Destination, image);
    CreateOutput();
    EXPECT_EQ(FormClose(session), test::kNoSuchDirectory);
    EXPECT_FALSE(engine.OutputOpen());
    EXPECT_TRUE(SameBytes(Mark() + Mark(), ReadAll(image)));
}

TEST_F(SettingsTest, CloseWithoutAnOutputWritesNoTape)
{
    FormCreate(session, dir / "s.ini");
    EXPECT_EQ(FormClose(session), 0);
    EXPECT_FALSE(engine.OutputOpen());
}

}  // namespace
}  // namespace reelwright
