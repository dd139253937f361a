#pragma once

// The source walk: one source pattern becomes a series of labelled files,
// depth first, with the extension filter and the output image passed over.

#include <string>
#include <string_view>

#include "session/tape_session.hpp"

namespace reelwright {

// Walks the directory or file that `pattern` names ("dir/*.*", "dir/a.txt",
// "dir/*.TXT") and writes every selected file to the tape.
void WalkSource(TapeSession& session, const std::string& pattern);

// Whether the extension list selects the file called `name`: a row equal to
// its extension (from the last dot, upper-cased) or a row ".*".
[[nodiscard]] bool ExtensionSelected(TapeSession& session, std::string_view name);

}  // namespace reelwright
