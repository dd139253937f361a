#pragma once

#include <string>

// The buttons that start and end runs and volumes, and the output named in
// the Destination field.

#include "app/app_session.hpp"

namespace reelwright {

// Starts a volume: clears the log and the counters, creates the output when
// none is open and writes the VOL1 label (serial and owner from their
// fields) where the output stands. The volume replaces an older image at
// once: the user asked for it.
void InitializeTapeClick(AppSession& session);

// A run: initialises the tape when no output is open (or nothing is on it
// yet), then walks every non-blank row of the source list, each read when
// its turn comes. The guarded controls stay disabled until it has ended.
void StartClick(AppSession& session);

// Asks the run to end after the file in hand.
void StopClick(AppSession& session);

// Asks the run to end the file in hand at once and start the volume over.
void AbortClick(AppSession& session);

// Closes the main window, which saves the settings and ends the tape.
void ExitProcClick(AppSession& session);

// Show Tape: the tape in OutputFile, ended first when it is being written
// (its end-of-tape marks, as closing the window writes them; the next
// Start begins a new tape) so that it reads whole. Nothing while a run goes
// on.
[[nodiscard]] std::string ShowTapeClick(AppSession& session);

// The window is asked to close. During a run the file in hand is ended with
// its trailer, as an abort does but without a new volume label, and true is
// returned: the window closes once the run has returned.
[[nodiscard]] bool CloseRequestedDuringRun(AppSession& session);

// The Destination field has lost the focus: switches the output when the
// field names another file than before. An existing file keeps what it
// holds until a tape with a file written whole (or a volume initialised by
// the button) takes its place.
void DestinationExit(AppSession& session);

}  // namespace reelwright
