#pragma once

// The ANSI X3.27 label records (VOL1, HDR1, HDR2, EOF1, EOF2) and the
// initialisation of a volume. Labels are 80 bytes, blank where no field is
// set; numbers are zero-filled decimal keeping their rightmost digits.

#include <array>
#include <chrono>
#include <string_view>

#include "session/tape_session.hpp"

namespace reelwright {

// "0", the year modulo 100 and the day of the year: 5 January 2024 -> 024005.
[[nodiscard]] std::array<char, 6> LabelDate(std::chrono::year_month_day date);

// Fills Hdr1Label for the file at `path`, with FileNumber and the file set
// identifier taken from Vol1Label.
void BuildHdr1(TapeSession& session, std::string_view path);
// Writes the record format, BlkSize and LRecl into Hdr2Label.
void BuildHdr2(TapeSession& session);
// EOF1 is the file's HDR1 with its name and the data blocks counted.
void BuildEof1(TapeSession& session);
// EOF2 is the file's HDR2 with its name.
void BuildEof2(TapeSession& session);

// Starts a volume: clears the log and the counters, creates the output when
// none is open and writes the VOL1 label where the output stands.
void InitializeTapeClick(TapeSession& session);

}  // namespace reelwright
