#include "platform/signals.hpp"

#include <atomic>
#include <csignal>

#include "platform/windows/native.hpp"

namespace reelwright {

namespace {

std::atomic<int> g_signal {0};

// Runs on a thread of its own, which the system starts for the event.
// Ctrl-C and Ctrl-Break count as an interrupt (SIGINT), as Ctrl-C does on
// other systems; a second one is left to the system, which ends the
// program at once.
BOOL WINAPI RecordConsoleEvent(DWORD event)
{
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) {
        return FALSE;
    }
    int none = 0;
    return g_signal.compare_exchange_strong(none, SIGINT) ? TRUE : FALSE;
}

}  // namespace

void CatchEndSignals()
{
    ::SetConsoleCtrlHandler(RecordConsoleEvent, TRUE);
}

void IgnoreFileSizeLimitSignal()
{
    // Windows has no such signal: a write past a quota fails by itself.
}

int EndSignalReceived()
{
    return g_signal.load();
}

int ExitStatusForSignal(int signal)
{
    return 128 + signal;
}

}  // namespace reelwright
