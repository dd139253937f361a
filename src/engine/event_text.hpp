#pragma once

// The log lines of engine events, as the window shows them. The command
// line prints the same lines through this formatter.

#include <string>

#include "engine/events.hpp"
#include "format/guest_profile.hpp"

namespace reelwright {

struct LogLines {
    std::string First;   // empty: the event has no line
    std::string Second;  // a second line (the system's text of an error), or empty
    bool Failure = false;
};

[[nodiscard]] LogLines FormatEvent(const JobEvent& event);

// The line that says which guest a run lays its tape out for.
[[nodiscard]] std::string ProfileLine(const GuestProfile& profile, TextMode text);

// The text that names a failed step in " IO error N<step>" lines.
[[nodiscard]] const char* StepText(Step step);

}  // namespace reelwright
