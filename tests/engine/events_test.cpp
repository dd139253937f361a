// The engine on its own: options in, typed events out, no window anywhere.

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>

#include "engine/event_text.hpp"
#include "engine/tape_engine.hpp"
#include "platform/clock.hpp"
#ifndef _WIN32
#include "support/mount_namespace.hpp"
#endif
#include "support/tape_bytes.hpp"
#include "support/temp_dir.hpp"

namespace reelwright {
namespace {

using namespace test;

// An event's kind: its place among the alternatives.
template <typename E>
std::size_t Kind()
{
    return JobEvent(E {}).index();
}

struct Seen {
    std::size_t Kind;
    std::string Path;
    std::uint64_t FileNumber;
    int Code;
    friend bool operator==(const Seen&, const Seen&) = default;
};

std::ostream& operator<<(std::ostream& out, const Seen& seen)
{
    return out << "{kind " << static_cast<int>(seen.Kind) << ", " << seen.Path << ", file " << seen.FileNumber
               << ", code " << seen.Code << "}";
}

class Recorder final : public JobObserver {
public:
    void OnEvent(const JobEvent& event) override
    {
        Seen seen {event.index(), {}, 0, 0};
        std::visit(
            [&seen](const auto& e) {
                if constexpr (requires { e.Path; }) {
                    seen.Path = e.Path;
                }
                if constexpr (requires { e.FileNumber; }) {
                    seen.FileNumber = e.FileNumber;
                }
                if constexpr (requires { e.Code; }) {
                    seen.Code = e.Code;
                }
            },
            event);
        Events.push_back(seen);
        Lines.push_back(FormatEvent(event).First);
        if (std::holds_alternative<events::FileWritten>(event) && !Image.empty()) {
            std::error_code error;
            StoredAtWritten.push_back(std::filesystem::file_size(Image, error));
        }
    }
    void OnRecordWritten(const Progress& progress) override
    {
        LastProgress = progress;
        WrittenSeenDuringFile[progress.FileNumber] = StoredAtWritten.size();
    }
    void OnEventPoint() override
    {
        ++EventPoints;
        if (AtEventPoint) {
            AtEventPoint();
        }
    }

    std::vector<Seen> Events;
    std::vector<std::string> Lines;  // each event as the log words it
    // The image file's size on disk as each file was reported written.
    std::string Image;
    std::vector<std::uintmax_t> StoredAtWritten;
    // How many files had been reported written while file N was written.
    std::map<std::uint64_t, std::size_t> WrittenSeenDuringFile;
    Progress LastProgress;
    int EventPoints = 0;
    std::function<void()> AtEventPoint;
};

class EngineTest : public ::testing::Test {
protected:
    EngineTest()
    {
        engine.SetEventInterval(std::chrono::steady_clock::duration::zero());
        engine.Options().Style = PathStyle::Posix;
        EXPECT_EQ(engine.OpenOutput(image), 0);
    }

    TempDir dir;
    std::string image = dir / "out.tap";
    FixedClock clock {std::chrono::year {2024} / std::chrono::January / 5};
    Recorder recorder;
    TapeEngine engine {clock, recorder};
};

TEST_F(EngineTest, AWalkReportsEachFileStartedAndWritten)
{
    const std::string a = dir.Write("src/a.txt", "a");
    const std::string b = dir.Write("src/sub/b.txt", "b");
    dir.Write("src/c.dat", "c");
    engine.Options().Extensions = {".TXT"};
    engine.InitializeVolume();
    const SourceResult result = engine.WriteSource(dir / "src/*.*", SourceForm::Pattern);
    engine.FinishRun();
    EXPECT_TRUE(result.ListedAny);
    const std::vector<Seen> expected = {
        {Kind<events::VolumeInitialized>(), "", 0, 0}, {Kind<events::FileStarted>(), a, 1, 0},
        {Kind<events::FileWritten>(), a, 1, 0},        {Kind<events::FileStarted>(), b, 2, 0},
        {Kind<events::FileWritten>(), b, 2, 0},        {Kind<events::RunDone>(), "", 0, 0},
    };
    EXPECT_EQ(recorder.Events, expected);
    EXPECT_EQ(recorder.LastProgress.BlocksWritten, 1u + 2 * 5);
    EXPECT_EQ(recorder.LastProgress.FileNumber, 2u);
}

TEST_F(EngineTest, FailuresCarryTheirStepAndCode)
{
    const std::string missing = dir / "missing.txt";
    engine.WriteFile(missing);
    engine.Options().RecordLength = 600;
    engine.WriteFile(dir.Write("a.txt", "a"));
    ASSERT_EQ(recorder.Events.size(), 2u);
    EXPECT_EQ(recorder.Events[0], (Seen {Kind<events::SourceUnreadable>(), missing, 0, ENOENT}));
    EXPECT_EQ(recorder.Events[1].Kind, Kind<events::LengthsRefused>());
    EXPECT_TRUE(IsFailure(JobEvent(events::SourceUnreadable {})) && IsFailure(JobEvent(events::LengthsRefused {})));
    EXPECT_FALSE(IsFailure(JobEvent(events::FileWritten {})));
}

TEST_F(EngineTest, AnAbortAtAnEventPointCutsTheFileShort)
{
    engine.Options().RecordLength = 80;
    engine.Options().BlockSize = 80;
    const std::string big = dir.Write("big.dat", std::string(800, 'x'));
    recorder.AtEventPoint = [&] { engine.Token().AbortRequested = engine.Token().StopRequested = true; };
    engine.WriteFile(big);
    ASSERT_FALSE(recorder.Events.empty());
    EXPECT_EQ(recorder.Events.back(), (Seen {Kind<events::FileCutShort>(), big, 1, 0}));
    EXPECT_LT(engine.Counters().FileBlocks, 10u);
}

TEST_F(EngineTest, StopEndsTheWalkAfterTheFileInHand)
{
    dir.Write("src/1.txt", std::string(400, '1'));
    dir.Write("src/2.txt", "2");
    engine.Options().RecordLength = engine.Options().BlockSize = 100;
    recorder.AtEventPoint = [&] {
        if (engine.Counters().FileBlocks > 0) {
            engine.Token().StopRequested = true;
        }
    };
    (void)engine.WriteSource(dir / "src", SourceForm::Literal);
    EXPECT_EQ(engine.Counters().FileNumber, 1u);
    EXPECT_EQ(engine.Counters().FileBlocks, 4u);  // the file in hand ended whole
    ASSERT_FALSE(recorder.Events.empty());
    EXPECT_EQ(recorder.Events.back().Kind, Kind<events::FileWritten>());
}

// The last lines after a file changed while it was read say what the
// image holds: on a new image the file is on the tape, not to be trusted;
// over an older image the new tape never replaced it.
TEST_F(EngineTest, AfterASourceChangedWhileReadTheLastLinesSayWhatTheImageHolds)
{
    engine.Options().RecordLength = engine.Options().BlockSize = 80;
    const std::string old = dir.Write("old.tap", "the old tape");
    struct Case {
        const char* what;
        std::string image;
        std::string changedLine;
        std::string lastLine;
    };
    const Case cases[] = {
        {"a new image", dir / "new.tap",
         "changed while it was read - the copy on the tape (file 1) is not to be trusted",
         " No file was written whole in this run - the tape holds 1 file(s) that changed while they were read, "
         "not to be trusted"},
        {"over an older image", old,
         "changed while it was read - its copy (file 1 of the new tape) is not to be trusted, and the image keeps "
         "what it held until a file is written whole",
         " No file was written - " + old + " keeps what it held"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(engine.OpenOutput(c.image), 0);
        engine.InitializeVolume();
        const std::string path = dir.Write("grows.dat", std::string(800, 'x'));
        bool changed = false;
        recorder.Lines.clear();
        recorder.AtEventPoint = [&] {
            if (!changed) {
                changed = true;
                std::ofstream(path, std::ios::app) << "more";
            }
        };
        engine.WriteFile(path);
        engine.FinishRun();
        recorder.AtEventPoint = {};
        ASSERT_TRUE(changed);
        ASSERT_GE(recorder.Lines.size(), 3u);
        const auto said = std::find_if(recorder.Lines.begin(), recorder.Lines.end(), [](const std::string& line) {
            return line.find("changed while it was read") != std::string::npos;
        });
        ASSERT_NE(said, recorder.Lines.end());
        EXPECT_NE(said->find(c.changedLine), std::string::npos) << *said;
        EXPECT_EQ(recorder.Lines[recorder.Lines.size() - 2], c.lastLine);
        engine.CloseOutput();
    }
    EXPECT_EQ(AsText(ReadAll(old)), "the old tape");
}

#ifndef _WIN32  // mounts in a namespace of its own
// The new tape waits in the temporary directory (the image's directory
// takes no new file) and that directory fills up: the line says it was the
// temporary file that took no more, names it, and the image is untouched.
TEST_F(EngineTest, AFullTemporaryDirectoryIsNotBlamedOnTheImage)
{
    if (::geteuid() != 0) {
        GTEST_SKIP() << "mounts need root";
    }
    const std::string images = dir.MakeDir("images");
    const std::string temporary = dir.MakeDir("temporary");
    const std::string source = dir.Write("big.dat", std::string(std::size_t {3} << 20, 'b'));
    std::vector<std::string> lines;
    const int status = InMountNamespace([&] {
        // Room enough for the image, none for a file beside it; 1 MiB for the waiting tape.
        if (::mount("tmpfs", images.c_str(), "tmpfs", 0, "size=16m,nr_inodes=2") != 0 ||
            ::mount("tmpfs", temporary.c_str(), "tmpfs", 0, "size=1m") != 0) {
            return 77;
        }
        const std::string tape = images + "/img.tap";
        std::ofstream(tape) << "the old tape";
        if (::setenv("TMPDIR", temporary.c_str(), 1) != 0 || engine.OpenOutput(tape) != 0) {
            return 1;
        }
        engine.Options().RecordLength = engine.Options().BlockSize = 512;
        engine.InitializeVolume();
        recorder.Lines.clear();
        engine.WriteFile(source);
        engine.FinishRun();
        engine.CloseOutput();
        const auto full = std::find_if(recorder.Lines.begin(), recorder.Lines.end(), [](const std::string& line) {
            return line.find("takes no more bytes") != std::string::npos;
        });
        if (full == recorder.Lines.end()) {
            return 2;
        }
        if (full->rfind(" The temporary file " + temporary + "/reelwright-tape-", 0) != 0 ||
            full->find(", where the new tape waits, takes no more bytes (No space left on device)") ==
                std::string::npos ||
            full->find("the tape image is not touched") == std::string::npos) {
            std::fprintf(stderr, "%s\n", full->c_str());
            return 3;
        }
        std::ifstream in(tape);
        const std::string kept((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        return kept == "the old tape" ? 0 : 4;
    });
    if (status == 77) {
        GTEST_SKIP() << "no mount namespace here";
    }
    EXPECT_EQ(status, 0);
}
#endif

#ifndef _WIN32  // Windows keeps the name of a file held open from being replaced
// Another run (or program) puts a file of its own under the image's name
// while this run writes: the run's end says its tape is not in the image.
TEST_F(EngineTest, ARunWhoseImageWasReplacedMeanwhileSaysSo)
{
    engine.InitializeVolume();
    engine.WriteFile(dir.Write("a.txt", "a"));
    const std::string other = dir.Write("other.tap", "another run's tape");
    std::filesystem::rename(other, image);
    recorder.Lines.clear();
    engine.CloseOutput();
    ASSERT_FALSE(recorder.Lines.empty());
    EXPECT_EQ(recorder.Lines.back(), " Error: " + image +
                                         " was replaced by another run (or program) while this one wrote it - this "
                                         "run's tape is not in it");
    EXPECT_EQ(recorder.Events.back().Kind, Kind<events::ImageReplaced>());
    EXPECT_TRUE(IsFailure(JobEvent(events::ImageReplaced {})));
}
#endif

TEST_F(EngineTest, ASourceThatChangesWhileReadIsAFailure)
{
    engine.Options().RecordLength = engine.Options().BlockSize = 80;
    struct Case {
        const char* name;
        std::function<void(const std::string&)> change;
    };
    const Case cases[] = {
        {"grows", [](const std::string& path) { std::ofstream(path, std::ios::app) << "more"; }},
        {"shrinks", [](const std::string& path) { ASSERT_EQ(::truncate(path.c_str(), 100), 0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.Write(std::string(c.name) + ".dat", std::string(800, 'x'));
        bool changed = false;
        recorder.Events.clear();
        recorder.AtEventPoint = [&] {
            if (!changed) {
                changed = true;
                c.change(path);
            }
        };
        engine.WriteFile(path);
        ASSERT_TRUE(changed);
        ASSERT_FALSE(recorder.Events.empty());
        EXPECT_EQ(recorder.Events.back().Kind, Kind<events::SourceChanged>());
        EXPECT_TRUE(IsFailure(JobEvent(events::SourceChanged {})));
        EXPECT_EQ(std::count_if(recorder.Events.begin(), recorder.Events.end(),
                                [](const Seen& seen) { return seen.Kind == Kind<events::FileWritten>(); }),
                  0);
    }
}

// A file that begins over an existing image and then fails (its source
// changes while read, an Abort in the window, an interruption that drops
// it) is no file written whole: the image keeps the old tape byte for
// byte, whether the new tape would replace it or be written into it.
TEST_F(EngineTest, AFileThatBeginsAndFailsOverAnExistingImageLeavesItAsItWas)
{
    engine.Options().RecordLength = engine.Options().BlockSize = 80;
    struct Case {
        const char* name;
        std::function<void(const std::string&)> fail;
    };
    const Case cases[] = {
        {"source grows", [](const std::string& path) { std::ofstream(path, std::ios::app) << "more"; }},
        {"source shrinks", [](const std::string& path) { ASSERT_EQ(::truncate(path.c_str(), 100), 0); }},
        {"abort", [this](const std::string&) { engine.Token().AbortRequested = true; }},
        {"interrupted",
         [this](const std::string&) {
             RunToken& token = engine.Token();
             token.AbortRequested = token.StopRequested = token.CloseRequested = token.DropPartialFile = true;
         }},
    };
    const std::string old = dir.Write("old.tap", "the old tape, which must survive");
    const std::string linked = dir / "old-too.tap";
    for (const bool twoNames : {false, true}) {
        if (twoNames) {
            std::filesystem::create_hard_link(old, linked);  // written in place, not replaced
        }
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (twoNames ? ", two names" : ""));
            const std::string path = dir.Write("src.dat", std::string(800, 'x'));
            ASSERT_EQ(engine.OpenOutput(old), 0);
            engine.Token().Clear();
            engine.InitializeVolume();
            bool failed = false;
            recorder.Events.clear();
            recorder.AtEventPoint = [&] {
                if (!failed) {
                    failed = true;
                    c.fail(path);
                }
            };
            engine.WriteFile(path);
            engine.FinishRun();
            recorder.AtEventPoint = nullptr;
            ASSERT_TRUE(failed);
            EXPECT_EQ(std::count_if(recorder.Events.begin(), recorder.Events.end(),
                                    [](const Seen& seen) { return seen.Kind == Kind<events::FileWritten>(); }),
                      0);
            engine.CloseOutput();
            EXPECT_EQ(AsText(ReadAll(old)), "the old tape, which must survive");
            if (twoNames) {
                EXPECT_EQ(AsText(ReadAll(linked)), "the old tape, which must survive");
            }
        }
    }
}

TEST_F(EngineTest, LabelFieldsThatOverflowAreWarnedAbout)
{
    engine.SetFileNumber(9998);
    engine.WriteFile(dir.Write("a.txt", "a"));
    engine.WriteFile(dir.Write("b.txt", "b"));
    const auto overflow = std::find_if(recorder.Events.begin(), recorder.Events.end(), [](const Seen& seen) {
        return seen.Kind == Kind<events::FileNumberOverflow>();
    });
    ASSERT_NE(overflow, recorder.Events.end());
    EXPECT_EQ(std::count_if(recorder.Events.begin(), recorder.Events.end(),
                            [](const Seen& seen) { return seen.Kind == Kind<events::FileNumberOverflow>(); }),
              1);
    EXPECT_FALSE(IsFailure(JobEvent(events::FileNumberOverflow {})));
    EXPECT_EQ(recorder.Events.back().Kind, Kind<events::FileWritten>());
}

TEST_F(EngineTest, ACountingPassFindsWhatARunWouldWriteAndWritesNothing)
{
    dir.Write("src/a.txt", std::string(100, 'a'));
    dir.Write("src/sub/b.txt", std::string(2000, 'b'));
    dir.Write("src/c.dat", "c");
    engine.Options().Extensions = {".TXT"};
    const SourceTotals totals = engine.CountSource(dir / "src", SourceForm::Literal);
    EXPECT_EQ(totals.Files, 2u);
    EXPECT_EQ(totals.Bytes, 2100u);
    EXPECT_TRUE(recorder.Events.empty());
    EXPECT_EQ(engine.ImagePosition(), 0u);
    EXPECT_EQ(engine.Counters().FileNumber, 0u);

    engine.StartRunProgress(totals);
    (void)engine.WriteSource(dir / "src", SourceForm::Literal);
    EXPECT_EQ(engine.Counters().RunFilesDone, 2u);
    EXPECT_EQ(engine.Counters().RunBytesDone, 2100u);
    EXPECT_EQ(engine.Counters().RunFilesTotal, 2u);
}

#ifndef _WIN32  // names holding '*', '?', a trailing blank or a line break cannot exist on Windows
TEST_F(EngineTest, ALiteralSourceNamesOneEntryByteForByte)
{
    // Names a pattern would treat as wildcards, and names with trailing
    // blanks or a line end, each next to names a pattern would also match.
    const std::string question = dir.Write("d/a?.txt", "q");
    dir.Write("d/ab.txt", "b");
    const std::string star = dir.MakeDir("e/*");
    dir.Write("e/*/in.txt", "i");
    dir.Write("e/other.txt", "o");
    const std::string blank = dir.Write("f/notes ", "n");
    dir.Write("f/notes", "N");
    const std::string newline = dir.Write("g/line\n", "l");
    for (const std::string& source : {question, star, blank, newline}) {
        recorder.Events.clear();
        const SourceResult result = engine.WriteSource(source, SourceForm::Literal);
        EXPECT_TRUE(result.ListedAny) << source;
        std::vector<std::string> written;
        for (const Seen& seen : recorder.Events) {
            if (seen.Kind == Kind<events::FileWritten>()) {
                written.push_back(seen.Path);
            }
        }
        const std::string expected = source == star ? star + "/in.txt" : source;
        EXPECT_EQ(written, std::vector<std::string> {expected}) << source;
    }
}
#endif

TEST_F(EngineTest, ALiteralFileIsWrittenWhateverItsExtension)
{
    engine.Options().Extensions = {".MD"};
    const std::string bin = dir.Write("a.bin", "b");
    dir.Write("d/c.bin", "c");
    (void)engine.WriteSource(bin, SourceForm::Literal);
    (void)engine.WriteSource(dir / "d", SourceForm::Literal);
    EXPECT_EQ(engine.Counters().FileNumber, 1u);
    EXPECT_EQ(recorder.Events.back(), (Seen {Kind<events::FileWritten>(), bin, 1, 0}));
}

TEST_F(EngineTest, AMissingLiteralSourceIsAFailure)
{
    const std::string missing = dir / "nothing here";
    const SourceResult result = engine.WriteSource(missing, SourceForm::Literal);
    EXPECT_FALSE(result.ListedAny);
    ASSERT_EQ(recorder.Events.size(), 1u);
    EXPECT_EQ(recorder.Events[0], (Seen {Kind<events::SourceUnreadable>(), missing, 0, ENOENT}));
}

TEST_F(EngineTest, TheImageItselfIsPassedOver)
{
    (void)engine.WriteSource(dir.Path(), SourceForm::Literal);
    engine.WriteFile(image);
    ASSERT_EQ(recorder.Events.size(), 2u);
    EXPECT_EQ(recorder.Events[0], (Seen {Kind<events::OutputPassedInWalk>(), image, 0, 0}));
    EXPECT_EQ(recorder.Events[1], (Seen {Kind<events::OutputPassedOver>(), image, 0, 0}));
    EXPECT_EQ(engine.Counters().FileNumber, 0u);
}

// With a report delay, files wait in the output buffer and their reports
// with them: the reports come in the order of the work, and a file is
// reported written only when its bytes are in the image file.
TEST_F(EngineTest, HeldReportsWaitForTheirBytesAndKeepTheirOrder)
{
    std::vector<std::string> paths;
    for (const char* name : {"a.txt", "b.txt", "c.txt"}) {
        paths.push_back(dir.Write(std::string("src/") + name, "x"));
    }
    recorder.Image = image;
    engine.SetReportDelay(std::chrono::hours(1));  // only a full buffer or the run's end pushes them out
    engine.InitializeVolume();
    (void)engine.WriteSource(dir / "src/*.*", SourceForm::Pattern);
    // The three files are in the buffer: only what came before the first
    // file ended has been reported.
    EXPECT_EQ(recorder.Events, (std::vector<Seen> {{Kind<events::VolumeInitialized>(), "", 0, 0},
                                                   {Kind<events::FileStarted>(), paths[0], 1, 0}}));
    EXPECT_EQ(std::filesystem::file_size(image), 80u + 8);  // VOL1 alone
    engine.FinishRun();
    const std::vector<Seen> expected = {
        {Kind<events::VolumeInitialized>(), "", 0, 0}, {Kind<events::FileStarted>(), paths[0], 1, 0},
        {Kind<events::FileWritten>(), paths[0], 1, 0}, {Kind<events::FileStarted>(), paths[1], 2, 0},
        {Kind<events::FileWritten>(), paths[1], 2, 0}, {Kind<events::FileStarted>(), paths[2], 3, 0},
        {Kind<events::FileWritten>(), paths[2], 3, 0}, {Kind<events::RunDone>(), "", 0, 0},
    };
    EXPECT_EQ(recorder.Events, expected);
    // VOL1 (88), then per file HDR1, HDR2 (88 each), a mark (4), one 512-byte
    // block (520), a mark, EOF1, EOF2 and a mark: 884 bytes a file.
    ASSERT_EQ(recorder.StoredAtWritten.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_GE(recorder.StoredAtWritten[i], 88u + 884 * (i + 1)) << "file " << i + 1;
    }
}

TEST_F(EngineTest, HeldReportsGoOutWhenTheBufferHasPushedTheirFileOut)
{
    // 600 KiB a file: the 1 MiB output buffer is pushed out during the
    // second, which carries the first file's last byte with it.
    std::vector<std::string> paths;
    for (const char* name : {"a.bin", "b.bin", "c.bin"}) {
        paths.push_back(dir.Write(std::string("src/") + name, std::string(600 * 1024, 'x')));
    }
    recorder.Image = image;
    engine.SetReportDelay(std::chrono::hours(1));
    engine.InitializeVolume();
    (void)engine.WriteSource(dir / "src/*.*", SourceForm::Pattern);
    const auto written = std::count_if(recorder.Events.begin(), recorder.Events.end(),
                                       [](const Seen& seen) { return seen.Kind == Kind<events::FileWritten>(); });
    EXPECT_LT(written, 3) << "the last file was reported before its bytes were pushed out";
    // The first file went out with the buffer during the second, and was
    // reported then, not when the second one ended.
    EXPECT_EQ(recorder.WrittenSeenDuringFile[2], 1u);
    engine.FinishRun();
    ASSERT_EQ(recorder.StoredAtWritten.size(), 3u);
    const std::uintmax_t fileBytes = 88 * 2 + 4 + 1200 * 520 + 4 + 88 * 2 + 4;  // 1,200 blocks of 512
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_GE(recorder.StoredAtWritten[i], 88 + fileBytes * (i + 1)) << "file " << i + 1;
    }
}

#ifndef _WIN32  // /dev/full is a Linux device
// When the push that would carry held files fails, each of them is reported
// as not written, after the failure that says why, and the run ends. (The
// failure shows only at that push, so files after the first may have been
// started meanwhile; without a delay the run ends after the first.)
TEST_F(EngineTest, AFailedPushTurnsHeldFilesIntoFailures)
{
    if (::access("/dev/full", W_OK) != 0) {
        GTEST_SKIP() << "/dev/full is not available";
    }
    const std::string a = dir.Write("src/a.txt", "a");
    const std::string b = dir.Write("src/b.txt", "b");
    engine.SetReportDelay(std::chrono::hours(1));
    ASSERT_EQ(engine.OpenOutput("/dev/full"), 0);
    (void)engine.WriteSource(dir / "src/*.*", SourceForm::Pattern);
    engine.FinishRun();
    // The failure comes where the first file it leaves short is reported.
    const std::vector<Seen> expected = {
        {Kind<events::FileStarted>(), a, 1, 0},    {Kind<events::IoFailure>(), "", 0, ENOSPC},
        {Kind<events::FileIncomplete>(), a, 1, 0}, {Kind<events::FileStarted>(), b, 2, 0},
        {Kind<events::FileIncomplete>(), b, 2, 0}, {Kind<events::ImageFull>(), "", 0, ENOSPC},
        {Kind<events::RunDone>(), "", 0, 0},
    };
    EXPECT_EQ(recorder.Events, expected);
    EXPECT_TRUE(engine.Token().StopRequested);
}
#endif

}  // namespace
}  // namespace reelwright
