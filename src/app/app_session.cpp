/*
 * Turns what the engine reports into log lines, counters and a progress line on the window, then
 * passes the same report to the Watcher if one is set. OnEvent remembers the file in hand, and
 * UpdateProgress adds its name to the figures shown at event points.
 */
#include "app/app_session.hpp"

#include "engine/event_text.hpp"
#include "app/message_log.hpp"
#include "engine/progress_text.hpp"
#include "platform/text.hpp"

namespace reelwright {

AppSession::AppSession(Controls& window, const Clock& clock) : Window(window), Engine(clock, *this) {}

void AppSession::OnEvent(const JobEvent& event)
{
    if (const auto* started = std::get_if<events::FileStarted>(&event)) {
        Window.ShowCounter(Counter::FileNoWnd, started->FileNumber);
        FileInHand = ShownText(started->Path);
    }
    const LogLines lines = FormatEvent(event);
    if (lines.Failure) {
        LogFailure(*this, lines.First);
    } else {
        LogMessage(*this, lines.First);
    }
    if (!lines.Second.empty()) {
        LogMessage(*this, lines.Second);
    }
    if (std::holds_alternative<events::FileCutShort>(event)) {
        KeptLines.push_back(lines.First);
    }
    if (Watcher != nullptr) {
        Watcher->OnEvent(event);
    }
}

void AppSession::OnRecordWritten(const Progress& progress)
{
    Window.ShowCounter(Counter::BlkNoWnd, progress.BlocksWritten);
    if (Watcher != nullptr) {
        Watcher->OnRecordWritten(progress);
    }
}

void AppSession::OnEventPoint()
{
    // A RunStarted still at its zero value means no start time has been set; the elapsed time
    // would then count from the clock's own epoch, so no progress is shown.
    if (RunActive && RunStarted != std::chrono::steady_clock::time_point {}) {
        UpdateProgress();
    }
    Window.ProcessMessages();
    if (Watcher != nullptr) {
        Watcher->OnEventPoint();
    }
}

void AppSession::UpdateProgress()
{
    const Progress& progress = Engine.Counters();
    std::string text = ProgressText(progress, std::chrono::steady_clock::now() - RunStarted);
    if (!FileInHand.empty()) {
        text += " - " + FileInHand;
    }
    Window.ShowProgress(DoneShare(progress), text);
}

}  // namespace reelwright
