#pragma once

#include <string>
#include <string_view>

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
//
// Start on an image that is there already, with no tape in hand, first
// asks the window what becomes of it (Controls::AskTapeThere). Add reads
// the tape in it, on the run's thread, and adds the files after its last
// file: its volume serial, owner, framing and guest stay (the fields are
// set to them, and the log says which changed). The files stay only when
// every one is added whole; after a failure or an abort the image is put
// back as it was. Once they stay, the tape is the tape in hand. A tape no
// file can be added to (damaged, cut short, compressed...) is refused with
// the reason, untouched. Replace writes a new tape, as on an image not
// there; Cancel writes nothing.
void StartClick(AppSession& session);

// The question Start asks, as both windows put it; `image` is the image's name.
[[nodiscard]] std::string TapeThereQuestion(std::string_view image);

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
