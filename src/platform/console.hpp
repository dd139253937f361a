#pragma once

// The program's own arguments and standard streams, the same on every
// system: arguments as UTF-8 texts, output bytes passed through unchanged.

#include <string>
#include <vector>

namespace reelwright {

// The command line as UTF-8 texts, the program's name first. On Windows it
// is read in UTF-16 from the system, so names outside the ANSI code page
// arrive whole; elsewhere it is `argv` as given.
[[nodiscard]] std::vector<std::string> Utf8Arguments(int argc, char** argv);

// Readies standard output and error for UTF-8 text with LF line ends: on
// Windows the console shows UTF-8 and no CR is added before each LF, so
// the bytes are those of every other system. Nothing to do elsewhere.
void PrepareStandardStreams();

}  // namespace reelwright
