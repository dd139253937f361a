#include "cli/write_command.hpp"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

#include "labels/labels.hpp"
#include "platform/clock.hpp"
#include "platform/files.hpp"
#include "platform/paths.hpp"
#include "session/memory_controls.hpp"
#include "session/tape_session.hpp"
#include "tape/tape_writer.hpp"
#include "transfer/run_control.hpp"
#include "ui/field_checks.hpp"

namespace reelwright::cli {

namespace {

volatile std::sig_atomic_t g_interrupted = 0;

extern "C" void OnInterrupt(int /*signal*/)
{
    g_interrupted = 1;
}

void Complain(const std::string& message)
{
    std::cerr << "reelwright-cli write: " << message << '\n';
}

std::unique_ptr<Clock> MakeClock(const WriteOptions& options, std::string& error)
{
    if (options.Date) {
        const auto date = ParseIsoDate(*options.Date);
        if (!date) {
            error = "--date wants a calendar date as YYYY-MM-DD, not '" + *options.Date + "'";
            return nullptr;
        }
        return std::make_unique<FixedClock>(*date);
    }
    if (const char* epoch = std::getenv("SOURCE_DATE_EPOCH"); epoch != nullptr && *epoch != '\0') {
        std::int64_t seconds = 0;
        const char* end = epoch + std::strlen(epoch);
        const auto result = std::from_chars(epoch, end, seconds);
        if (result.ec != std::errc {} || result.ptr != end) {
            error = std::string("SOURCE_DATE_EPOCH must be a whole number of seconds, not '") + epoch + "'";
            return nullptr;
        }
        return std::make_unique<FixedClock>(UtcDateOfEpochSeconds(seconds));
    }
    return std::make_unique<SystemClock>();
}

bool IsRefusal(const std::string& line)
{
    return line.rfind(" Invalid", 0) == 0 || line.rfind(" Warning BlkSize", 0) == 0;
}

// One numeric field as the window would take it: set its text, leave it.
bool CheckNumber(TapeSession& session, MemoryControls& window, std::vector<std::string>& lines, Field field,
                 const std::string& option, const std::string& value, void (*check)(TapeSession&))
{
    lines.clear();
    window.SetText(field, value);
    check(session);
    for (const std::string& line : lines) {
        if (IsRefusal(line)) {
            Complain(option + " " + value + ":" + line);
            return false;
        }
        if (line.rfind(" Lrecl > Blksize", 0) == 0) {
            Complain("note: the block size follows the record length " + std::to_string(session.LRecl));
        }
    }
    return true;
}

// A status line on a terminal's stderr for runs longer than a second.
class Progress {
public:
    explicit Progress(bool enabled) : m_enabled(enabled), m_start(Clock::now()) {}

    void Update(const TapeSession& session)
    {
        if (!m_enabled) {
            return;
        }
        const auto now = Clock::now();
        if (now - m_start < std::chrono::seconds(1) || now - m_last < std::chrono::milliseconds(250)) {
            return;
        }
        m_last = now;
        const double seconds = std::chrono::duration<double>(now - m_start).count();
        const double mib = static_cast<double>(session.TapeFile.Position()) / (1024.0 * 1024.0);
        std::fprintf(stderr, "\r\033[K  %u files, %.1f MiB written, %.1f MiB/s", session.FileNumber, mib,
                     mib / seconds);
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

}  // namespace

int RunWrite(const WriteOptions& options)
{
    std::string error;
    const std::unique_ptr<Clock> clock = MakeClock(options, error);
    if (!clock) {
        Complain(error);
        return kExitUsage;
    }
    if (options.Extensions.size() > 10) {
        Complain("at most 10 --ext values fit the extension list");
        return kExitUsage;
    }
    if (options.Output.empty()) {
        Complain("--output needs a file name");
        return kExitUsage;
    }

    std::vector<std::string> patterns;
    for (const std::string& source : options.Sources) {
        struct stat st {};
        if (::stat(source.c_str(), &st) != 0) {
            Complain("cannot use source '" + source + "': " + ErrorText(errno));
            return kExitUsage;
        }
        if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode)) {
            Complain("cannot use source '" + source + "': not a file or a directory");
            return kExitUsage;
        }
        patterns.push_back(S_ISDIR(st.st_mode) ? AllEntriesPattern(source, kNativePathStyle) : source);
    }

    MemoryControls window;
    TapeSession session(window, *clock);

    // The fields as a user fills them, each checked as the focus leaves it.
    std::vector<std::string> checkLines;
    window.LogSink = [&](std::string_view line) { checkLines.emplace_back(line); };
    window.SetText(Field::LReclWnd, "512");
    window.SetText(Field::BlkSizeWnd, "512");
    if (options.LRecl &&
        !CheckNumber(session, window, checkLines, Field::LReclWnd, "--lrecl", *options.LRecl, LReclWndExit)) {
        return kExitUsage;
    }
    if (options.BlkSize &&
        !CheckNumber(session, window, checkLines, Field::BlkSizeWnd, "--blksize", *options.BlkSize, BlkSizeWndExit)) {
        return kExitUsage;
    }
    if (options.LRecl && options.BlkSize && ParseInteger(*options.LRecl) > ParseInteger(*options.BlkSize)) {
        Complain("--blksize " + *options.BlkSize + " is smaller than --lrecl " + *options.LRecl);
        return kExitUsage;
    }
    if (session.BlkSize % session.LRecl != 0) {
        Complain("warning: block size " + std::to_string(session.BlkSize) + " is not a multiple of record length " +
                 std::to_string(session.LRecl) + " - this is not recommended");
    }
    window.SetText(Field::TapeVolSer, options.VolSer);
    TapeVolSerExit(session);
    window.SetText(Field::OwnerName, options.Owner);
    OwnerNameExit(session);
    for (std::size_t row = 0; row < options.Extensions.size(); ++row) {
        window.SetRow(Grid::ExtLst, static_cast<int>(row), options.Extensions[row]);
    }
    ExtLstExit(session);
    window.SetText(Field::Destination, options.Output);
    window.SetRowCount(Grid::FileList, static_cast<int>(std::max<std::size_t>(10, patterns.size())));
    for (std::size_t row = 0; row < patterns.size(); ++row) {
        window.SetRow(Grid::FileList, static_cast<int>(row), patterns[row]);
    }

    Progress progress(::isatty(STDERR_FILENO) != 0);
    window.LogSink = [&](std::string_view line) {
        if (!options.Quiet) {
            progress.Clear();
            std::fwrite(line.data(), 1, line.size(), stdout);
            std::fputc('\n', stdout);
        }
    };
    window.OnProcessMessages = [&] {
        if (g_interrupted != 0) {
            // As an abort, but the volume is not started over: the tape ends here.
            session.AbortRequested = true;
            session.StopRequested = true;
            session.CloseRequested = true;
        }
        progress.Update(session);
    };
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    action.sa_flags = SA_RESETHAND;  // a second Ctrl-C ends the program at once
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, nullptr);

    // The output is created first, as the tape initialisation of a run would,
    // so that a name that cannot be created stops here: walking the sources
    // would only report the same failure for every record.
    CreateOutput(session);
    if (!session.TapeFile.IsOpen()) {
        const int code = session.LastIOResult;
        session.OutputOpen = false;
        std::fflush(stdout);
        Complain("cannot create the tape image '" + options.Output + "': " + ErrorText(code));
        return kExitFailure;
    }
    InitializeTapeClick(session);  // writes the VOL1 at the start of the new image
    StartClick(session);
    CloseOutput(session);
    progress.Clear();
    std::fflush(stdout);

    if (g_interrupted != 0) {
        Complain("interrupted: the tape was ended after the file in hand");
        return kExitFailure;
    }
    if (session.FailuresLogged != 0) {
        Complain(std::to_string(session.FailuresLogged) + " failure(s) logged; the tape may lack files or data");
        return kExitFailure;
    }
    return kExitOk;
}

}  // namespace reelwright::cli
