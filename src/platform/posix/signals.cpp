/*
 * Keeps the first end signal in a flag that ordinary code polls, so the handler does no more than
 * one test and one store.
 */
#include "platform/signals.hpp"

#include <csignal>
#include <initializer_list>

namespace reelwright {

namespace {

volatile std::sig_atomic_t g_signal = 0;

extern "C" void RecordSignal(int signal)
{
    if (g_signal == 0) {
        g_signal = signal;
    }
}

}  // namespace

void CatchEndSignals()
{
    struct sigaction action {};
    action.sa_handler = RecordSignal;
    // SA_RESTART is left out, so a blocking call interrupted by one of these signals may fail with
    // EINTR.
    action.sa_flags = SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        ::sigaction(signal, &action, nullptr);
    }
}

void IgnoreFileSizeLimitSignal()
{
    struct sigaction action {};
    action.sa_handler = SIG_IGN;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGXFSZ, &action, nullptr);
}

int EndSignalReceived()
{
    return g_signal;
}

int ExitStatusForSignal(int signal)
{
    return 128 + signal;
}

}  // namespace reelwright
