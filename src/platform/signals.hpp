#pragma once

// The signals that ask a command-line run to end (interrupt, terminate,
// hang-up). The handler only records which one came; the run looks at it
// at its next event point and ends in good order.

namespace reelwright {

// Starts recording the signals. A second signal of the same kind ends the
// program at once, as it would without the handler.
void CatchEndSignals();

// A file size limit (ulimit -f) is met like a full disk: a write past it
// fails with its own error (EFBIG) instead of the system ending the
// program in the middle of a record.
void IgnoreFileSizeLimitSignal();

// The number of the first signal recorded, or 0.
[[nodiscard]] int EndSignalReceived();

// The exit status of a program ended by that signal (128 + its number).
[[nodiscard]] int ExitStatusForSignal(int signal);

}  // namespace reelwright
