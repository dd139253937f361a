#pragma once

// Run control: the Start, Stop, Abort and ExitProc buttons.

#include "session/tape_session.hpp"

namespace reelwright {

// A run: initialises the tape when no output is open, then walks every
// non-blank row of the source list. The guarded controls stay disabled
// until it has ended.
void StartClick(TapeSession& session);

// Asks the run to end after the file in hand.
void StopClick(TapeSession& session);

// Asks the run to end the file in hand at once and start the volume over.
void AbortClick(TapeSession& session);

// Closes the main window, which saves the settings and ends the tape.
void ExitProcClick(TapeSession& session);

}  // namespace reelwright
