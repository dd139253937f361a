#pragma once

// The labelled file writer: one source file becomes one file of the labelled
// tape (HDR1, HDR2, tape mark, data blocks, tape mark, EOF1, EOF2, tape mark).

#include <string>

#include "session/tape_session.hpp"

namespace reelwright {

// Writes the file at `path` to the tape. The outcome shows in the log, the
// counters, LastIOResult and on the tape; the caller goes on regardless.
// `listed` is what the walk's listing found out about the file, if anything.
void WriteSourceFile(TapeSession& session, const std::string& path, const ListedFile* listed = nullptr);

// Writes BlockBuffer positions 1 to BlockFill - 1 as one tape record and
// counts it as a data block of the file.
void FlushBlock(TapeSession& session);

}  // namespace reelwright
