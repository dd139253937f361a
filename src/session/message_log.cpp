#include "session/message_log.hpp"

#include "platform/text.hpp"

namespace reelwright {

void LogMessage(TapeSession& session, std::string_view line)
{
    session.Window.AppendLog(line);
}

void LogFailure(TapeSession& session, std::string_view line)
{
    ++session.FailuresLogged;
    session.Window.AppendLog(line);
}

void LogIOError(TapeSession& session, int code, std::string_view step)
{
    std::string line = " IO error ";
    line += Decimal(code);
    line += step;
    LogFailure(session, line);
}

void ProcessPendingEvents(TapeSession& session)
{
    // Reading the clock costs more than writing a small block on some
    // machines, so it is read only every few calls.
    constexpr std::uint32_t kCallsPerClockCheck = 32;
    if (session.EventInterval > std::chrono::steady_clock::duration::zero() &&
        ++session.EventCallsSinceCheck < kCallsPerClockCheck) {
        return;
    }
    session.EventCallsSinceCheck = 0;
    const auto now = std::chrono::steady_clock::now();
    if (now - session.LastEventPoll >= session.EventInterval) {
        session.LastEventPoll = now;
        session.Window.ProcessMessages();
    }
}

}  // namespace reelwright
