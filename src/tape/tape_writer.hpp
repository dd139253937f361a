#pragma once

// The SimH tape image writer: framed records, tape marks, and the life of
// the output file (created, switched, ended and closed).
//
// A record of n bytes is the length n as a 32-bit little-endian word, the n
// bytes, one zero pad byte when n is odd, and the length word again. A tape
// mark is a zero length word. The end of the tape is two tape marks.

#include <cstdint>

#include "session/tape_session.hpp"

namespace reelwright {

// Encodes a record length as the 4-byte little-endian word of the format.
void EncodeLength(std::uint32_t length, std::uint8_t (&word)[4]);

// Writes one framed record, counts it in BlocksWritten and logs each step
// that fails. The record is counted even when its writes fail.
void WriteTapeRecord(TapeSession& session, const void* data, std::uint32_t length);

// Whether a tape mark also pushes everything written so far out to the file.
enum class Flush { Later, Now };

// Writes one tape mark when the output counts as open. With Flush::Now every
// byte written before it reaches the file here, so a failure to store any of
// it is reported by this mark at the latest; the mark that closes a labelled
// file and the end of the tape use it.
void WriteTapeMark(TapeSession& session, Flush flush = Flush::Later);

// Two tape marks; the image is then cut off behind them, so nothing of an
// older, longer file remains after the end of the tape.
void WriteEndOfTape(TapeSession& session);

// Creates (or empties) the file the Destination field names and marks the
// output open, even when the creation fails.
void CreateOutput(TapeSession& session);

// Ends the tape, closes the file and marks the output closed.
void CloseOutput(TapeSession& session);

// The Destination field has lost the focus: switches the output when the
// field names another file than before.
void DestinationExit(TapeSession& session);

}  // namespace reelwright
