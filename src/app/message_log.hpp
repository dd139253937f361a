#pragma once

// The window's message log.

#include <string_view>

#include "app/app_session.hpp"

namespace reelwright {

// Appends one line to the log, as it stands.
void LogMessage(AppSession& session, std::string_view line);

// Appends a line that reports a failure; counted in FailuresLogged.
void LogFailure(AppSession& session, std::string_view line);

}  // namespace reelwright
