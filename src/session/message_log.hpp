#pragma once

// The message log and the pacing of window events during a run.

#include <string_view>

#include "session/tape_session.hpp"

namespace reelwright {

// Appends one line to the log, as it stands.
void LogMessage(TapeSession& session, std::string_view line);

// Appends a line that reports a failure; counted in FailuresLogged.
void LogFailure(TapeSession& session, std::string_view line);

// Logs " IO error ", the code and `step`.
void LogIOError(TapeSession& session, int code, std::string_view step);

// The result test of a file operation: stores `code` in LastIOResult and,
// when it is not 0, logs " IO error ", the code and `step`.
inline void TestResult(TapeSession& session, int code, std::string_view step)
{
    session.LastIOResult = code;
    if (code != 0) {
        LogIOError(session, code, step);
    }
}

// Lets the window handle pending events, at most once per EventInterval.
void ProcessPendingEvents(TapeSession& session);

}  // namespace reelwright
