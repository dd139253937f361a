/*
 * Hands lines to the session's window, counting failures so EndAdding can compare totals around a
 * run.
 */
#include "app/message_log.hpp"

namespace reelwright {

void LogMessage(AppSession& session, std::string_view line)
{
    session.Window.AppendLog(line);
}

void LogFailure(AppSession& session, std::string_view line)
{
    ++session.FailuresLogged;
    session.Window.AppendLog(line);
}

}  // namespace reelwright
