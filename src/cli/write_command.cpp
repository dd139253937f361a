/*
 * Turns the options of the write command into a run plan, drives the tape engine over the sources
 * and makes an exit status of the outcome. Run first reads the existing tape when files are to be
 * appended, then has Plan check everything before Write opens the output. During the run the
 * engine reports to CliObserver, which prints, counts failures and passes an end signal on through
 * the engine's token, while CliSteps begins the volume. The checks near the end run while the
 * command line is parsed, and MakeRequest relies on them when it takes parsed values without
 * testing them again.
 */
#include "cli/write_command.hpp"

#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>

#include "cli/append_target.hpp"
#include "engine/event_text.hpp"
#include "engine/progress_text.hpp"
#include "engine/run_plan.hpp"
#include "engine/tape_engine.hpp"
#include "engine/validation.hpp"
#include "format/labels.hpp"
#include "platform/clock.hpp"
#include "platform/files.hpp"
#include "platform/signals.hpp"
#include "platform/text.hpp"

namespace reelwright::cli {

// Notes and warnings come this way as well as refusals, so a message here does not by itself mean
// that the run stops.
void Complain(const std::string& message)
{
    std::cerr << "reelwright-cli write: " << message << '\n';
}

std::string Quoted(const std::string& name)
{
    std::string quoted(1, '\'');  // built in steps: GCC 12 misreports "'" + ... (-Wrestrict)
    quoted += ShownText(name);
    quoted += '\'';
    return quoted;
}

namespace {

// An empty result means accepted, which is how the parser's validators report success. low and
// high only word the message; the range itself was judged when check was made.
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

// SOURCE_DATE_EPOCH as a label date, or why it is none.
std::optional<std::chrono::year_month_day> EpochDate(const char* epoch, std::string& error)
{
    std::int64_t seconds = 0;
    const char* end = epoch + std::strlen(epoch);
    // from_chars skips no blanks and stops at the first character that is no digit, so comparing
    // ptr with end refuses "12x". A number too large for 64 bits comes back as an error in ec.
    const auto parsed = std::from_chars(epoch, end, seconds);
    constexpr std::int64_t kSecondsPerDay = 86400;
    // Bounds that keep the day count well inside what the calendar handles.
    constexpr std::int64_t kLimit = kSecondsPerDay * 366 * 1000;
    // The limit is 31,622,400,000 seconds, a thousand years of 366 days to either side of 1970. It
    // is tested before the conversion, so the calendar code never sees a wilder value.
    if (parsed.ec != std::errc {} || parsed.ptr != end || seconds < -kLimit || seconds > kLimit) {
        error = std::string("SOURCE_DATE_EPOCH must be a whole number of seconds, not '") + epoch + "'";
        return std::nullopt;
    }
    const auto date = UtcDateOfEpochSeconds(seconds);
    // A number can pass the limit and still miss the label years: 7258118400 is 2200-01-01, one
    // day past the last date the help of --date allows.
    if (!IsLabelDate(date)) {
        error = std::string("SOURCE_DATE_EPOCH ") + epoch + " falls outside the years a label date can carry (" +
                std::to_string(kFirstLabelYear) + " to " + std::to_string(kLastLabelYear) + ")";
        return std::nullopt;
    }
    return date;
}

// The text begins with a blank because it is put straight after the guest's name. A guest with one
// single block size gets the wording without a range.
std::string BlocksRead(const GuestProfile& profile)
{
    return profile.MinBlock == profile.MaxBlock ? " reads blocks of " + std::to_string(profile.MinBlock) + " bytes only"
                                                : " reads blocks of " + std::to_string(profile.MinBlock) + " to " +
                                                      std::to_string(profile.MaxBlock) + " bytes";
}

// A problem of the run plan, as a usage message of the command line.
struct Wording {
    const WriteOptions& Options;
    // True when the date came from --date or from SOURCE_DATE_EPOCH. Otherwise it was today's date
    // that the guest refused, and the message says so.
    bool DateGiven;

    // std::visit picks the overload by the type of the problem, so a new kind of PlanProblem needs
    // an overload here as well.
    std::string operator()(const plan::TextWithoutGuest& problem) const
    {
        return "--text yes: the " + std::string(problem.Profile->Name) +
               " layout keeps every file as it is; choose a guest with --guest";
    }
    std::string operator()(const plan::RecordLengthWithoutRecords& problem) const
    {
        return "--lrecl: " + std::string(problem.Profile->Name) + " keeps files as streams of bytes, without records";
    }
    std::string operator()(const DateNotRead& problem) const
    {
        const GuestProfile& profile = *problem.Profile;
        // A DOS-11 tape has no labels: its file headers carry the date.
        const bool dos11 = profile.Form == TapeForm::Dos11;
        return std::string(DateGiven ? (dos11 ? "the date " : "the label date ") : "today's date ") +
               IsoDateText(problem.Day) + ": " + std::string(profile.Name) +
               (dos11 ? " file headers carry dates of the years " : " reads label dates of the years ") +
               std::to_string(profile.FirstYear) + " to " + std::to_string(profile.LastYear) +
               " only (give one with --date)";
    }
    std::string operator()(const BlockNotRead& problem) const
    {
        // The option is quoted as it was typed, not as the number it was read as, so a size given
        // in hexadecimal is shown in hexadecimal.
        return "--blksize " + Options.BlkSize.value_or("") + ": " + std::string(problem.Profile->Name) +
               BlocksRead(*problem.Profile);
    }
    std::string operator()(const plan::BlockBelowRecord& problem) const
    {
        // With --blksize 256 alone and a default record length of 512, the message adds that 512
        // is the default, since the user never typed that number.
        return "--blksize " + Options.BlkSize.value_or("") + " is smaller than the record length " +
               std::to_string(problem.RecordLength) +
               (problem.RecordLengthGiven ? "" : " (the default; give --lrecl too)") +
               ": a block holds at least one record";
    }
    std::string operator()(const plan::UicWithoutHeaders& problem) const
    {
        return "--uic " + Options.Uic.value_or("") + ": only dos11 tapes carry a UIC (in each file's header), not " +
               std::string(problem.Profile->Name) + " ones";
    }
    std::string operator()(const plan::RaisedBlockNotRead& problem) const
    {
        // The message names --lrecl, not --blksize: the block size was raised to hold the record,
        // and that took it out of the guest's range.
        const GuestProfile& profile = *problem.Profile;
        return "--lrecl " + Options.LRecl.value_or("") + ": a block holds at least one record, and " +
               std::string(profile.Name) + " reads blocks of " + std::to_string(profile.MinBlock) + " to " +
               std::to_string(profile.MaxBlock) + " bytes";
    }
};

// The request of the command line's options; a refused date is a usage error.
std::optional<RunRequest> MakeRequest(const WriteOptions& options)
{
    RunRequest request;
    // --date wins over SOURCE_DATE_EPOCH, which is then not even read, so a malformed variable
    // cannot stop a run that gives its own date. An empty variable counts as unset.
    if (options.Date) {
        if (const std::string problem = DateProblem(*options.Date); !problem.empty()) {
            Complain("--date " + *options.Date + ": " + problem);
            return std::nullopt;
        }
        request.LabelDate = ParseIsoDate(*options.Date);
    } else if (const char* epoch = std::getenv("SOURCE_DATE_EPOCH"); epoch != nullptr && *epoch != '\0') {
        std::string error;
        request.LabelDate = EpochDate(epoch, error);
        if (!request.LabelDate) {
            Complain(error);
            return std::nullopt;
        }
    }
    // Today is filled in even when a date was given. LabelDate stays empty when none was, and that
    // is how Plan later tells the two cases apart.
    request.Today = SystemClock().Today();
    // Null means that no guest was named and leaves the choice to PlanRun. Later steps read the
    // profile from the plan, not from this request.
    request.Profile = options.Guest ? FindProfile(*options.Guest) : nullptr;
    if (options.Text) {
        request.Text = ParseTextMode(*options.Text);
    }
    if (options.LRecl) {
        // Value is taken without a look at the verdict because RecordLengthProblem ran the same
        // check during parsing and let only accepted text through. The block size below relies on
        // BlockSizeProblem likewise.
        request.RecordLength = CheckRecordLength(*options.LRecl).Value;
    }
    if (options.BlkSize) {
        request.BlockSize = CheckBlockSize(*options.BlkSize).Value;
    }
    request.Extensions = options.Extensions;
    request.VolumeId = options.VolSer;
    request.Owner = options.Owner;
    // The result is used unchecked, so the text must be a name ParseFraming knows.
    // WriteFramingProblem sees to that for --framing; for an append, Run puts in the text of
    // FramingName.
    request.WriteFraming = *ParseFraming(options.Framing);
    if (options.Uic) {
        request.OwnerUic = ParseUic(*options.Uic);
    }
    return request;
}

// Every source must name a file or a directory.
bool SourcesExist(const std::vector<std::string>& sources)
{
    // Stops at the first source that cannot be used. Plan calls this before Write opens the
    // output, so a mistyped source leaves an existing image alone.
    for (const std::string& source : sources) {
        const PathProbe probe = ProbePath(source);
        if (probe.Kind == PathKind::Missing) {
            Complain("cannot use source " + Quoted(source) + ": " + ErrorText(probe.Error));
            return false;
        }
        if (probe.Kind == PathKind::Other) {
            Complain("cannot use source " + Quoted(source) + ": not a file or a directory");
            return false;
        }
    }
    return true;
}

// The plan of the options, its notes said; nothing when it is refused (said too).
std::optional<RunPlan> Plan(const WriteOptions& options, bool appending)
{
    // The parser insists that --output is given, but an empty value still satisfies it.
    if (options.Output.empty()) {
        Complain("--output needs a file name");
        return std::nullopt;
    }
    const std::optional<RunRequest> request = MakeRequest(options);
    if (!request) {
        return std::nullopt;
    }
    Expected<RunPlan, PlanProblem> planned = PlanRun(*request);
    if (!planned) {
        // The problem becomes a usage message here, and the caller learns only that there is no
        // plan. The Wording is a temporary that lives as long as the visit, so its reference to
        // options holds.
        Complain(std::visit(Wording {options, request->LabelDate.has_value()}, planned.Error()));
        return std::nullopt;
    }
    const RunPlan& plan = planned.Value();
    // This note and those after it do not stop the run. With --lrecl 1000 and no --blksize, for
    // example, the user learns that the block size was not left at its default.
    if (plan.Lengths.Raised) {
        Complain("note: the block size follows the record length " + std::to_string(plan.Options.RecordLength));
    }
    // When appending, the volume serial and owner were copied from the tape by Run, so the user
    // did not ask for them and the note would mislead. Values of blanks alone count as not given.
    if (!appending && plan.Profile->Form == TapeForm::Dos11 &&
        (!Trim(options.VolSer).empty() || !Trim(options.Owner).empty())) {
        Complain("note: a dos11 tape has no volume label: --volser and --owner are not written");
    }
    if (plan.Lengths.NotMultiple) {
        Complain("warning: block size " + std::to_string(plan.Options.BlockSize) +
                 " is not a multiple of record length " + std::to_string(plan.Options.RecordLength) +
                 " - this is not recommended");
    }
    if (!SourcesExist(options.Sources)) {
        return std::nullopt;
    }
    // Value gives a reference, so without the move the plan would be copied. The local reference
    // plan must not be read after this.
    return std::move(planned.Value());
}

// A status line on a terminal's stderr for runs longer than a second.
class ProgressLine {
public:
    // Without a terminal the line stays disabled for good: Update returns at once, m_shown never
    // becomes true, and no escape sequence reaches a redirected stderr.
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
        // Nothing is drawn in the first second, and after that at most one line each 250 ms. After
        // a redraw at 1.00 s, calls at 1.10 s and 1.20 s return here and one at 1.25 s draws.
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
        // A line of 130 bytes keeps its first 115 and gets three dots, which makes 118. A line
        // that wrapped could not be redrawn in place, as the carriage return goes back only to the
        // start of the last row.
        if (line.size() > kWidth) {
            line = line.substr(0, kWidth - 3) + "...";
        }
        // The return and the erase sequence wipe the former line first, or the tail of a longer
        // one would remain behind a shorter one. No newline follows, so the next update lands on
        // the same row.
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

    // The engine's constructor takes the observer, so the observer can learn of the engine only
    // afterwards. Until then m_engine is null and OnEventPoint does nothing.
    void Attach(TapeEngine& engine) { m_engine = &engine; }

    void OnEvent(const JobEvent& event) override
    {
        // Remembered before the quiet branch returns, because PrintFailure needs the name in a
        // quiet run too.
        if (const auto* started = std::get_if<events::FileStarted>(&event)) {
            m_fileInHand = ShownText(started->Path);
        }
        const bool failure = IsFailure(event);
        // Counted whether or not anything is printed: the exit status rests on this count, not on
        // the output.
        if (failure) {
            ++Failures;
        }
        if (m_quiet) {
            // Quiet drops progress and what went well, never a failure: it
            // goes to stderr, naming the file when its own line does not.
            if (failure) {
                PrintFailure(event);
            }
            return;
        }
        // Without --quiet a failure is a log line like the others and goes to stdout in its place
        // among them. An event whose first line is empty has nothing to show.
        const LogLines lines = FormatEvent(event);
        if (lines.First.empty()) {
            return;
        }
        // The status line and the log may share one terminal, so the status line is wiped before
        // the log line is written over its row.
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
        // The signal is polled at the engine's event points and handed on through the token, so
        // the run winds down in the engine's own order. Later points set the same flags again and
        // nothing here clears them.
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

    // Read by Verdict and AppendVerdict once the run is over. Any count above zero means
    // kExitFailure, unless an end signal came, whose status goes first.
    std::uint64_t Failures = 0;

private:
    void PrintFailure(const JobEvent& event)
    {
        const LogLines lines = FormatEvent(event);
        m_progress.Clear();
        // The log line's indent is dropped. If the line is empty or all blanks the search gives
        // npos, which substr would throw on; min turns it into the length, and the text is then
        // empty.
        std::string text =
            "reelwright-cli: " + lines.First.substr(std::min(lines.First.find_first_not_of(' '), lines.First.size()));
        // An IoFailure does not name its file, so the last file started is added in brackets,
        // ahead of the second line's detail. Before the first file there is no name to add.
        if (std::holds_alternative<events::IoFailure>(event) && !m_fileInHand.empty()) {
            text += " (" + m_fileInHand + ")";
        }
        if (!lines.Second.empty()) {
            text += ": " + lines.Second;
        }
        text += '\n';
        std::fwrite(text.data(), 1, text.size(), stderr);
    }

    bool m_quiet;
    ProgressLine& m_progress;
    TapeEngine* m_engine = nullptr;
    std::string m_fileInHand;
};

// The command line's part in a run: the progress line and, once the
// totals are known, the guest's line and the volume.
class CliSteps final : public RunSteps {
public:
    CliSteps(TapeEngine& engine, ProgressLine& progress, const RunPlan& plan, bool quiet, const AppendTarget* target)
        : m_engine(engine), m_progress(progress), m_plan(plan), m_quiet(quiet), m_target(target)
    {
    }
    void Writing() override
    {
        // The clock is started again here so that the time spent walking the sources for totals
        // does not lower the rate shown.
        m_progress.Start();
        if (!m_quiet && m_plan.Profile->Id != Guest::Described) {
            std::cout << ProfileLine(*m_plan.Profile, m_plan.Options.Text) << '\n';
        }
        // The volume is begun here and nowhere else in the command, ahead of the files.
        // ContinueVolume takes over the state of the tape that was read, including the number of
        // files it already holds.
        if (m_target != nullptr) {
            m_engine.ContinueVolume(m_target->Volume);
        } else {
            m_engine.InitializeVolume();
        }
    }

private:
    TapeEngine& m_engine;
    ProgressLine& m_progress;
    const RunPlan& m_plan;
    bool m_quiet;
    // Points into the target that Run holds, which outlives the run.
    const AppendTarget* m_target;  // files added to an existing tape; null: a new tape
};

// The exit status of a run that has ended, and the message that goes with it.
int Verdict(const WriteOptions& options, const TapeEngine& engine, const CliObserver& observer, bool keptOld)
{
    const std::string kept = Quoted(options.Output) + " keeps what it held";
    // The order of the tests sets the status: a signal goes before failures, and failures before
    // an empty result. keptOld changes the wording only, never the status.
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
    // A run without failures that wrote no file still counts as failed, so a script notices that
    // its sources or extensions matched nothing.
    if (engine.Counters().FileNumber == 0) {
        Complain(keptOld ? "no file matched: " + kept : "no file matched: the tape holds no files");
        return kExitFailure;
    }
    return kExitOk;
}

// The exit status of a run that added files to a tape, which keeps them
// only when every one was written whole, and the message that goes with it.
int AppendVerdict(const WriteOptions& options, TapeEngine& engine, const CliObserver& observer,
                  const AppendTarget& target)
{
    const std::string kept = Quoted(options.Output) + " is left as it was";
    // The engine counts on from the files already there: with 5 on the tape and a counter of 8, 3
    // were added. The difference is looked at only after signals and failures are ruled out.
    const std::uint64_t added = engine.Counters().FileNumber - target.Volume.Files;
    int status = kExitOk;
    // Even a signal that comes after the last file was written undoes the whole addition, as it is
    // tested before anything is kept.
    if (const int signal = EndSignalReceived(); signal != 0) {
        Complain("interrupted: no file was added, " + kept);
        status = ExitStatusForSignal(signal);
    } else if (observer.Failures != 0) {
        Complain(std::to_string(observer.Failures) + " failure(s) logged: no file was added, " + kept);
        status = kExitFailure;
    } else if (added == 0) {
        Complain("no file matched: " + kept);
        status = kExitFailure;
    } else {
        // Must come before CloseOutput, which puts the former image back unless the additions were
        // kept. The other branches leave this call out on purpose.
        engine.KeepAppended();
    }
    engine.CloseOutput();  // the tape ended after the files added, or the image put back
    return status;
}

int Write(const WriteOptions& options, const RunPlan& plan, const AppendTarget* target)
{
    // The order of these objects matters: the observer holds a reference to the progress line and
    // the engine one to the observer, so each is destroyed before what it refers to.
    ProgressLine progress(StandardErrorIsTerminal());
    CliObserver observer(options.Quiet, progress);
    const SystemClock clock;
    TapeEngine engine(clock, observer);
    observer.Attach(engine);
    // The plan's options go in before the output is opened and before any source is read.
    engine.Options() = plan.Options;
    // Files end in the output buffer and are pushed out with the ones after
    // them (a run of small files costs one write per megabyte, not one per
    // file); their log lines follow within this delay, in order, once their
    // bytes are in the image.
    engine.SetReportDelay(std::chrono::milliseconds(50));
    CatchEndSignals();

    // The output is created first, so that a name that cannot be created
    // stops here: walking the sources would only report the same failure
    // for every record.
    const Status opened = target != nullptr ? engine.OpenOutputToAppend(options.Output, target->At, target->Size)
                                            : engine.OpenOutput(options.Output);
    if (!opened) {
        // Log lines still buffered for stdout are pushed out first, so that they do not appear
        // after the message that ends the run.
        std::fflush(stdout);
        Complain((target != nullptr ? "cannot add files to the tape image " : "cannot create the tape image ") +
                 Quoted(options.Output) + ": " + ErrorText(opened.Code()));
        return kExitFailure;
    }
    std::vector<RunSource> sources;
    for (const std::string& source : options.Sources) {
        // Literal takes the name as it stands, so a '*' in a file's name is no wildcard.
        sources.push_back({source, SourceForm::Literal});
    }
    // On a terminal, the totals the progress is shown against come from a
    // quick pass over the listings first.
    CliSteps steps(engine, progress, plan, options.Quiet, target);
    // Writing of the steps is called from inside this run, which is where the volume begins.
    // Without a terminal no totals are asked for, as no progress line would show them.
    RunSources(engine, FixedSources(std::move(sources)), progress.Enabled(), steps);
    if (target != nullptr) {
        const int status = AppendVerdict(options, engine, observer, *target);
        progress.Clear();
        std::fflush(stdout);
        return status;
    }
    // A run that wrote no file whole leaves an older image as it was.
    const bool keptOld = engine.KeepsFormerImage();
    // The output is closed before Verdict looks at the observer, so a failure reported while
    // closing still counts towards the exit status.
    engine.CloseOutput();
    progress.Clear();
    std::fflush(stdout);
    return Verdict(options, engine, observer, keptOld);
}

}  // namespace

std::string RecordLengthProblem(const std::string& text)
{
    // The same function later gives MakeRequest its value, so a text accepted here and the number
    // used there cannot disagree.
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
    // A second test with its own message: 2200-01-01 is a proper calendar date, yet no label can
    // carry its year.
    if (!IsLabelDate(*date)) {
        return "label dates carry the years " + std::to_string(kFirstLabelYear) + " to " +
               std::to_string(kLastLabelYear) + " only";
    }
    return {};
}

std::string ExtensionProblem(const std::string& text)
{
    if (!IsExtensionForm(text)) {
        return "one extension such as TXT or .TXT is wanted, the part of a name after its last dot ('*' takes "
               "every file)";
    }
    return {};
}

std::string GuestNameProblem(const std::string& text)
{
    // MakeRequest looks the name up the same way, so after this check a null profile there can
    // only mean that no guest was given.
    if (FindProfile(text) == nullptr) {
        return "one of " + ProfileNames() + " is wanted";
    }
    return {};
}

std::string WriteFramingProblem(const std::string& text)
{
    const std::optional<Framing> framing = ParseFraming(text);
    // ParseFraming also knows framings that can be read but not written, such as tpc and aws, so
    // knowing the name is not enough. An empty optional equals neither value and is refused too.
    return framing == Framing::SimH || framing == Framing::E11 ? std::string() : std::string("simh or e11 is wanted");
}

std::string UicProblem(const std::string& text)
{
    // The digits are octal: 377 is 255, the most that one byte holds, so 1,1 and 200,200 mean 1,1
    // and 128,128 in decimal.
    if (!ParseUic(text)) {
        return "a UIC as group,member is wanted, each an octal number of 0 to 377 (1,1 or [200,200])";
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
    if (!FitsLabelField(text, width)) {
        return "at most " + std::to_string(width) + " characters fit";
    }
    return {};
}

CLI::App* WriteCommand::Register(CLI::App& app)
{
    // The parser writes straight into the members of Options, so this object must outlive parsing.
    // A default_str below is text for the help and sets nothing: an option left out stays unset,
    // and the planner fills in its value.
    CLI::App* write = app.add_subcommand("write", "Write files and directory trees to a new labelled tape image");
    write->add_option("--output", Options.Output, "Tape image file to create (replaced if it exists)")
        ->required()
        ->type_name("FILE");
    write->add_option("--volser", Options.VolSer, "Volume serial, up to 6 characters")
        ->default_str("(blank)")
        ->check(CLI::Validator([](std::string& value) { return LabelTextProblem(value, 6); }, "", "VOLSER"));
    write->add_option("--owner", Options.Owner, "Owner, up to 10 characters")
        ->default_str("(blank)")
        ->check(CLI::Validator([](std::string& value) { return LabelTextProblem(value, 10); }, "", "OWNER"));
    // The range in the help is typed out by hand, while the check uses kMinRecordLength and
    // kMaxRecordLength. Change them together; the same goes for --blksize.
    write
        ->add_option("--lrecl", Options.LRecl,
                     "Record length in bytes, 1..65534; given alone above 512, the block size follows it")
        ->default_str("512")
        ->type_name("N")
        ->check(Check(RecordLengthProblem, "LRECL"));
    write->add_option("--blksize", Options.BlkSize, "Block size in bytes, 18..65536 (as the guest allows)")
        ->default_str("512; vms and rsx 2048")
        ->type_name("N")
        ->check(Check(BlockSizeProblem, "BLKSIZE"));
    // One value for each --ext, with no extra ones, keeps the option from swallowing the sources:
    // in "--ext TXT docs", docs is a SOURCE. TakeAll keeps every repeat instead of treating it as
    // a mistake.
    write
        ->add_option("--ext", Options.Extensions,
                     "Extension a directory walk takes, e.g. TXT or .TXT; one per --ext, repeat for more; '*' takes "
                     "every file. Files named as SOURCE are written whatever their extension")
        ->default_str("(every file)")
        ->type_name("EXT")
        ->expected(1)
        ->allow_extra_args(false)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
        ->check(Check(ExtensionProblem, "EXT"));
    write
        ->add_option("--date", Options.Date,
                     "Label date, 1900-01-01..2199-12-31 (or SOURCE_DATE_EPOCH, seconds since 1970 UTC)")
        ->default_str("today")
        ->type_name("YYYY-MM-DD")
        ->check(Check(DateProblem, "DATE"));
    write
        ->add_option("--guest", Options.Guest,
                     "Lay the tape out for this guest: described (fixed records, as the window always wrote), vms, "
                     "rsx, rsts or rt11 (labels, names, block size and text files as that system keeps them), or "
                     "dos11 (a DOS-11 tape: no labels, a header record per file, as RSX's FLX, RSTS/E and VMS's "
                     "EXCHANGE read it)")
        ->default_str("described")
        ->type_name("NAME")
        ->check(Check(GuestNameProblem, "GUEST"));
    write
        ->add_option("--text", Options.Text,
                     "With a guest: auto takes files that read as text (ASCII or UTF-8 lines) as the guest's text, "
                     "yes takes every file so, no none")
        ->default_str("auto")
        ->type_name("MODE")
        ->check(Check(TextModeProblem, "TEXT"));
    write->add_flag("--append", Options.Append,
                    "Add the files to the tape the --output image holds, after its last file: its volume, framing "
                    "and guest stay; the image is left as it was unless every file is added whole");
    // The option is kept so that Run can ask whether it was given. The parser owns it, so the
    // pointer is good only while the App lives.
    m_framing =
        write
            ->add_option("--framing", Options.Framing,
                         "simh: an odd record is followed by a pad byte, as SimH writes it; e11: without it, as "
                         "Ersatz-11 reads it")
            ->default_str("simh")
            ->type_name("F")
            ->check(Check(WriteFramingProblem, "F"));
    write
        ->add_option("--uic", Options.Uic,
                     "With --guest dos11: the owner each file's header gives, group,member in octal as the guest "
                     "shows it")
        ->default_str("1,1")
        ->type_name("G,M")
        ->check(Check(UicProblem, "G,M"));
    write->add_flag("--quiet", Options.Quiet, "Do not print the log lines");
    write
        ->add_option("SOURCE", Options.Sources,
                     "Files and directories to write, in this order; each names one file or directory, byte for "
                     "byte (no wildcards)")
        ->required()
        ->type_name("");
    return write;
}

int WriteCommand::Run()
{
    // The text of Options.Framing cannot tell a typed simh from the default one, but the option's
    // count can. It is set before ReadAppendTarget is handed the options.
    Options.FramingGiven = m_framing != nullptr && m_framing->count() != 0;
    std::optional<AppendTarget> target;
    // The tape's own values go into this copy, so Options keeps what the command line said.
    WriteOptions options = Options;
    if (Options.Append) {
        // Signals are caught before the tape is read, so that one arriving during the reading is
        // noted. A missing target may then be due to the signal, and its status goes before the
        // plain failure.
        CatchEndSignals();
        target = ReadAppendTarget(Options);
        if (!target) {
            return EndSignalReceived() != 0 ? ExitStatusForSignal(EndSignalReceived()) : kExitFailure;
        }
        // The files added are laid out as the tape's own.
        options.Guest = target->Guest;
        // Whatever --volser and --owner said is replaced by what the tape carries, since the
        // volume that is continued keeps its identity.
        options.VolSer = target->VolumeId;
        options.Owner = target->Owner;
        options.Framing = FramingName(target->WriteFraming);
    }
    const std::optional<RunPlan> plan = Plan(options, Options.Append);
    if (!plan) {
        // Plan has already said why, and everything it refuses counts as a usage error, a missing
        // source included.
        return kExitUsage;
    }
    // A null target makes Write create a new tape; otherwise it adds to the one that was read.
    return Write(options, *plan, target ? &*target : nullptr);
}

}  // namespace reelwright::cli
