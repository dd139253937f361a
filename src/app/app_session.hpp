#pragma once

// The window's side of the tool, without any GUI code: what outlives a
// window event (the tape engine, the picked path, the settings file) and the
// translation of engine events into the window's log lines and counters.
// The handlers run on the window's thread; a run's job runs where the
// session's RunHost puts it (a worker thread in the window), and reaches the
// window only through the Controls it was given.

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/controls.hpp"
#include "app/run_host.hpp"
#include "engine/tape_engine.hpp"
#include "platform/clock.hpp"
#include "platform/ini_file.hpp"

namespace reelwright {

class AppSession final : public JobObserver {
public:
    AppSession(Controls& window, const Clock& clock);
    AppSession(const AppSession&) = delete;
    AppSession& operator=(const AppSession&) = delete;

    Controls& Window;
    TapeEngine Engine;

    // The output name last taken from the Destination field, in the form
    // names are compared in.
    std::string DestinationName;

    // True from Start until the run has ended.
    bool RunActive = false;

    // Where runs are done (on the caller's thread unless a window sets a
    // host of its own), and what the window does once one has ended.
    [[nodiscard]] RunHost& Host() { return m_host != nullptr ? *m_host : m_inline; }
    void SetHost(RunHost* host) { m_host = host; }
    std::function<void()> RunEnded;
    // Hears what the run reports after the session has (on the run's thread).
    JobObserver* Watcher = nullptr;

    // The path picked in the shell tree, waiting to be placed.
    std::string SelectedPath;
    bool SelectionPending = false;

    // The settings file, read when the window is created, written when it closes.
    IniFile Settings;

    // Failure lines logged since the session began; the log itself may be
    // cleared, this count is not.
    std::uint64_t FailuresLogged = 0;

    // Lines that must outlive the log's clearing at the next volume start:
    // which files an abort cut short.
    std::vector<std::string> KeptLines;

    [[nodiscard]] PathStyle Style() const { return Engine.Options().Style; }

    // The file in hand and when the run's writing began, for the progress line.
    std::string FileInHand;
    std::chrono::steady_clock::time_point RunStarted {};
    // Shows the progress of the run now.
    void UpdateProgress();

    // JobObserver
    void OnEvent(const JobEvent& event) override;
    void OnRecordWritten(const Progress& progress) override;
    void OnEventPoint() override;

private:
    InlineRunHost m_inline;
    RunHost* m_host = nullptr;
};

}  // namespace reelwright
