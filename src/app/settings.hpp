#pragma once

// The settings file and the main window's start-up and close.

#include <string>

#include "app/app_session.hpp"

namespace reelwright {

// The executable's own path with its extension replaced by ".ini".
[[nodiscard]] std::string SettingsPathBeside(const std::string& executable);

// The settings file beside the executable when it already exists there or
// that directory is writable; otherwise the same name in `userConfigDir`.
[[nodiscard]] std::string ChooseSettingsPath(const std::string& executable, const std::string& userConfigDir);

// A window place that lies on `screen` (the part of it windows may use):
// no larger than the screen, and moved back onto it when it would stand
// (partly) off it. A screen of no size leaves the place as it is.
[[nodiscard]] WindowBounds FitToScreen(const WindowBounds& wanted, const WindowBounds& screen);

// The window's creation: puts the session in its start condition and loads
// the window position, both lists and the tape fields from the settings file.
void FormCreate(AppSession& session, const std::string& settingsPath);

// The window's close: saves every setting, then ends and closes an open
// tape whether or not the save succeeded. Returns how the save went.
[[nodiscard]] Status FormClose(AppSession& session);

}  // namespace reelwright
