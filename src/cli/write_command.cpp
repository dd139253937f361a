#include "cli/write_command.hpp"

#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>

#include "engine/event_text.hpp"
#include "engine/progress_text.hpp"
#include "engine/tape_engine.hpp"
#include "engine/validation.hpp"
#include "format/labels.hpp"
#include "platform/clock.hpp"
#include "platform/files.hpp"
#include "platform/text.hpp"
#include "platform/signals.hpp"

namespace reelwright::cli {

namespace {

void Complain(const std::string& message)
{
    std::cerr << "reelwright-cli write: " << message << '\n';
}

// A name from the command line or the disk, as the messages show it.
std::string Quoted(const std::string& name)
{
    std::string quoted(1, '\'');  // built in steps: GCC 12 misreports "'" + ... (-Wrestrict)
    quoted += ShownText(name);
    quoted += '\'';
    return quoted;
}

std::string LengthProblem(const LengthCheck& check, std::uint32_t low, std::uint32_t high)
{
    switch (check.Verdict) {
        case LengthVerdict::Accepted:
            return {};
        case LengthVerdict::NotNumeric:
            return "a whole number is wanted (decimal, or hexadecimal after $ or 0x)";
        case LengthVerdict::TooSmall:
        case LengthVerdict::TooLarge:
            break;
    }
    return "must lie between " + std::to_string(low) + " and " + std::to_string(high);
}

std::optional<std::chrono::year_month_day> EpochDate(const char* epoch, std::string& error)
{
    std::int64_t seconds = 0;
    const char* end = epoch + std::strlen(epoch);
    const auto parsed = std::from_chars(epoch, end, seconds);
    constexpr std::int64_t kSecondsPerDay = 86400;
    // Bounds that keep the day count well inside what the calendar handles.
    constexpr std::int64_t kLimit = kSecondsPerDay * 366 * 1000;
    if (parsed.ec != std::errc {} || parsed.ptr != end || seconds < -kLimit || seconds > kLimit) {
        error = std::string("SOURCE_DATE_EPOCH must be a whole number of seconds, not '") + epoch + "'";
        return std::nullopt;
    }
    const auto date = UtcDateOfEpochSeconds(seconds);
    if (!IsLabelDate(date)) {
        error = std::string("SOURCE_DATE_EPOCH ") + epoch + " falls outside the years a label date can carry (" +
                std::to_string(kFirstLabelYear) + " to " + std::to_string(kLastLabelYear) + ")";
        return std::nullopt;
    }
    return date;
}

// A status line on a terminal's stderr for runs longer than a second.
class ProgressLine {
public:
    explicit ProgressLine(bool enabled) : m_enabled(enabled), m_start(Clock::now()) {}

    [[nodiscard]] bool Enabled() const { return m_enabled; }

    // Starts the clock of the rate as the writing begins.
    void Start() { m_start = Clock::now(); }

    void Update(const Progress& progress, const std::string& fileInHand)
    {
        if (!m_enabled) {
            return;
        }
        const auto now = Clock::now();
        if (now - m_start < std::chrono::seconds(1) || now - m_last < std::chrono::milliseconds(250)) {
            return;
        }
        m_last = now;
        // The window's progress figures, cut to one line of a terminal.
        std::string line = "  " + ProgressText(progress, now - m_start);
        if (!fileInHand.empty()) {
            line += " - " + fileInHand;
        }
        constexpr std::size_t kWidth = 118;
        if (line.size() > kWidth) {
            line = line.substr(0, kWidth - 3) + "...";
        }
        std::fprintf(stderr, "\r\033[K%s", line.c_str());
        std::fflush(stderr);
        m_shown = true;
    }

    // Removes the status line so a log line can take its place.
    void Clear()
    {
        if (m_shown) {
            std::fputs("\r\033[K", stderr);
            std::fflush(stderr);
            m_shown = false;
        }
    }

private:
    using Clock = std::chrono::steady_clock;
    bool m_enabled;
    bool m_shown = false;
    Clock::time_point m_start;
    Clock::time_point m_last {};
};

// Prints the engine's events as the window's log lines and watches for the
// signals that end a run.
class CliObserver final : public JobObserver {
public:
    CliObserver(bool quiet, ProgressLine& progress) : m_quiet(quiet), m_progress(progress) {}

    void Attach(TapeEngine& engine) { m_engine = &engine; }

    void OnEvent(const JobEvent& event) override
    {
        if (const auto* started = std::get_if<events::FileStarted>(&event)) {
            m_fileInHand = ShownText(started->Path);
        }
        if (IsFailure(event)) {
            ++Failures;
        }
        if (m_quiet) {
            return;
        }
        const LogLines lines = FormatEvent(event);
        if (lines.First.empty()) {
            return;
        }
        m_progress.Clear();
        std::fwrite(lines.First.data(), 1, lines.First.size(), stdout);
        std::fputc('\n', stdout);
        if (!lines.Second.empty()) {
            std::fwrite(lines.Second.data(), 1, lines.Second.size(), stdout);
            std::fputc('\n', stdout);
        }
    }

    void OnEventPoint() override
    {
        if (EndSignalReceived() != 0 && m_engine != nullptr) {
            // The file in hand is cut off the image again and the tape ends
            // after the last whole file.
            RunToken& token = m_engine->Token();
            token.AbortRequested = token.StopRequested = token.CloseRequested = token.DropPartialFile = true;
        }
        if (m_engine != nullptr) {
            m_progress.Update(m_engine->Counters(), m_fileInHand);
        }
    }

    std::uint64_t Failures = 0;

private:
    bool m_quiet;
    ProgressLine& m_progress;
    TapeEngine* m_engine = nullptr;
    std::string m_fileInHand;
};

}  // namespace

std::string RecordLengthProblem(const std::string& text)
{
    return LengthProblem(CheckRecordLength(text), kMinRecordLength, kMaxRecordLength);
}

std::string BlockSizeProblem(const std::string& text)
{
    return LengthProblem(CheckBlockSize(text), kMinBlockSize, kMaxBlockSize);
}

std::string DateProblem(const std::string& text)
{
    const auto date = ParseIsoDate(text);
    if (!date) {
        return "a calendar date as YYYY-MM-DD is wanted";
    }
    if (!IsLabelDate(*date)) {
        return "label dates carry the years " + std::to_string(kFirstLabelYear) + " to " +
               std::to_string(kLastLabelYear) + " only";
    }
    return {};
}

std::string ExtensionProblem(const std::string& text)
{
    // The extension of a name is what follows its last dot, so one with a
    // dot inside (".tar.gz") or at its end ("txt.") could never match.
    std::string_view extension = text;
    if (extension.size() > 2 && extension.substr(0, 2) == "*.") {
        extension.remove_prefix(1);  // "*.txt" as a pattern would say it
    }
    if (!extension.empty() && extension.front() == '.') {
        extension.remove_prefix(1);
    }
    if (extension.empty() || extension.find('.') != std::string_view::npos ||
        extension.find_first_of(" \t/\\") != std::string_view::npos) {
        return "one extension such as TXT or .TXT is wanted, the part of a name after its last dot ('*' takes "
               "every file)";
    }
    return {};
}

namespace {

std::string IsoDate(std::chrono::year_month_day date)
{
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
    return text;
}

}  // namespace

std::string GuestProblem(const std::string& text)
{
    if (FindProfile(text) == nullptr) {
        return "one of " + ProfileNames() + " is wanted";
    }
    return {};
}

std::string TextModeProblem(const std::string& text)
{
    if (!ParseTextMode(text)) {
        return "auto, yes or no is wanted";
    }
    return {};
}

std::string LabelTextProblem(const std::string& text, std::size_t width)
{
    if (Trim(text).size() > width) {
        return "at most " + std::to_string(width) + " characters fit";
    }
    return {};
}

int RunWrite(const WriteOptions& options)
{
    TapeOptions tape;
    if (options.Date) {
        if (const std::string problem = DateProblem(*options.Date); !problem.empty()) {
            Complain("--date " + *options.Date + ": " + problem);
            return kExitUsage;
        }
        tape.LabelDate = ParseIsoDate(*options.Date);
    } else if (const char* epoch = std::getenv("SOURCE_DATE_EPOCH"); epoch != nullptr && *epoch != '\0') {
        std::string error;
        tape.LabelDate = EpochDate(epoch, error);
        if (!tape.LabelDate) {
            Complain(error);
            return kExitUsage;
        }
    }
    if (options.Output.empty()) {
        Complain("--output needs a file name");
        return kExitUsage;
    }

    // The guest the tape is for; its rules come before the lengths' defaults.
    const GuestProfile& profile = options.Guest ? *FindProfile(*options.Guest) : ProfileOf(Guest::Described);
    tape.GuestSystem = profile.Id;
    if (options.Text) {
        tape.Text = *ParseTextMode(*options.Text);
        if (!profile.ConvertsText && tape.Text == TextMode::Yes) {
            Complain("--text yes: the " + std::string(profile.Name) +
                     " layout keeps every file as it is; choose a guest with --guest");
            return kExitUsage;
        }
    }
    if (!profile.FixedRecords && options.LRecl) {
        Complain("--lrecl: " + std::string(profile.Name) + " keeps files as streams of bytes, without records");
        return kExitUsage;
    }
    const auto labelDay = tape.LabelDate ? *tape.LabelDate : SystemClock().Today();
    if (!GuestReadsDate(profile, labelDay)) {
        Complain(std::string(tape.LabelDate ? "the label date " : "today's date ") + IsoDate(labelDay) + ": " +
                 std::string(profile.Name) + " reads label dates of the years " + std::to_string(profile.FirstYear) +
                 " to " + std::to_string(profile.LastYear) + " only (give one with --date)");
        return kExitUsage;
    }
    tape.BlockSize = profile.DefaultBlock;

    // Lengths: the defaults, or what was given. A record length given alone
    // takes the block size up with it, as the window's field check does.
    if (options.LRecl) {
        tape.RecordLength = CheckRecordLength(*options.LRecl).Value;
    }
    if (options.BlkSize) {
        tape.BlockSize = CheckBlockSize(*options.BlkSize).Value;
        if (!GuestReadsBlock(profile, tape.BlockSize)) {
            Complain("--blksize " + *options.BlkSize + ": " + std::string(profile.Name) +
                     (profile.MinBlock == profile.MaxBlock
                          ? " reads blocks of " + std::to_string(profile.MinBlock) + " bytes only"
                          : " reads blocks of " + std::to_string(profile.MinBlock) + " to " +
                                std::to_string(profile.MaxBlock) + " bytes"));
            return kExitUsage;
        }
    }
    if (tape.RecordLength > tape.BlockSize) {
        if (options.BlkSize) {
            Complain("--blksize " + *options.BlkSize + " is smaller than the record length " +
                     std::to_string(tape.RecordLength) + (options.LRecl ? "" : " (the default; give --lrecl too)") +
                     ": a block holds at least one record");
            return kExitUsage;
        }
        tape.BlockSize = tape.RecordLength;
        if (!GuestReadsBlock(profile, tape.BlockSize)) {
            Complain("--lrecl " + *options.LRecl + ": a block holds at least one record, and " +
                     std::string(profile.Name) + " reads blocks of " + std::to_string(profile.MinBlock) + " to " +
                     std::to_string(profile.MaxBlock) + " bytes");
            return kExitUsage;
        }
        Complain("note: the block size follows the record length " + std::to_string(tape.RecordLength));
    }
    if (profile.FixedRecords && !IsMultiple(tape.RecordLength, tape.BlockSize)) {
        Complain("warning: block size " + std::to_string(tape.BlockSize) + " is not a multiple of record length " +
                 std::to_string(tape.RecordLength) + " - this is not recommended");
    }

    tape.VolumeId = LabelFieldText(options.VolSer, 6);
    tape.Owner = LabelFieldText(options.Owner, 10);
    if (!options.Extensions.empty()) {
        tape.Extensions.clear();
        for (const std::string& extension : options.Extensions) {
            tape.Extensions.push_back(NormalizeExtension(extension));
        }
    }

    for (const std::string& source : options.Sources) {
        const PathProbe probe = ProbePath(source);
        if (probe.Kind == PathKind::Missing) {
            Complain("cannot use source " + Quoted(source) + ": " + ErrorText(probe.Error));
            return kExitUsage;
        }
        if (probe.Kind == PathKind::Other) {
            Complain("cannot use source " + Quoted(source) + ": not a file or a directory");
            return kExitUsage;
        }
    }

    ProgressLine progress(StandardErrorIsTerminal());
    CliObserver observer(options.Quiet, progress);
    const SystemClock clock;
    TapeEngine engine(clock, observer);
    observer.Attach(engine);
    engine.Options() = tape;
    // Files end in the output buffer and are pushed out with the ones after
    // them (a run of small files costs one write per megabyte, not one per
    // file); their log lines follow within this delay, in order, once their
    // bytes are in the image.
    engine.SetReportDelay(std::chrono::milliseconds(50));
    CatchEndSignals();

    // The output is created first, so that a name that cannot be created
    // stops here: walking the sources would only report the same failure
    // for every record.
    if (const Status opened = engine.OpenOutput(options.Output); !opened) {
        std::fflush(stdout);
        Complain("cannot create the tape image " + Quoted(options.Output) + ": " + ErrorText(opened.Code()));
        return kExitFailure;
    }
    engine.RestartEventPacing();
    // On a terminal, the totals the progress is shown against come from a
    // quick pass over the listings first.
    if (progress.Enabled()) {
        SourceTotals totals;
        for (const std::string& source : options.Sources) {
            const SourceTotals found = engine.CountSource(source, SourceForm::Literal);
            totals.Files += found.Files;
            totals.Bytes += found.Bytes;
        }
        engine.StartRunProgress(totals);
    }
    progress.Start();
    if (!options.Quiet && profile.Id != Guest::Described) {
        std::cout << ProfileLine(profile, tape.Text) << '\n';
    }
    engine.InitializeVolume();
    for (const std::string& source : options.Sources) {
        if (engine.Token().StopRequested) {
            break;
        }
        (void)engine.WriteSource(source, SourceForm::Literal);
    }
    engine.FinishRun();
    // A run that wrote no file whole leaves an older image as it was.
    const bool keptOld = engine.KeepsFormerImage();
    const std::string kept = Quoted(options.Output) + " keeps what it held";
    engine.CloseOutput();
    progress.Clear();
    std::fflush(stdout);

    if (const int signal = EndSignalReceived(); signal != 0) {
        Complain(keptOld ? "interrupted before a file was written whole: " + kept
                         : "interrupted: the tape ends after the last whole file (" +
                               std::to_string(engine.Counters().FileNumber) + " file(s))");
        return ExitStatusForSignal(signal);
    }
    if (observer.Failures != 0) {
        Complain(std::to_string(observer.Failures) + " failure(s) logged; " +
                 (keptOld ? "no file was written whole, " + kept : std::string("the tape may lack files or data")));
        return kExitFailure;
    }
    if (engine.Counters().FileNumber == 0) {
        Complain(keptOld ? "no file matched: " + kept : "no file matched: the tape holds no files");
        return kExitFailure;
    }
    return kExitOk;
}

}  // namespace reelwright::cli
