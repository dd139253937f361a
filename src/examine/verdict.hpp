#pragma once

// verify's judgement of a tape in its own words, for every front end: the
// notes and faults, each with where it stands, and the last line that says
// whether the tape is sound.

#include <string>
#include <vector>

#include "examine/guest_check.hpp"
#include "examine/tape_examine.hpp"
#include "format/guest_profile.hpp"

namespace reelwright {

// Adds what `profile`'s guest would find wrong with the tape to its
// findings, each named after the guest.
void JudgeForGuest(TapeReport& report, const GuestProfile& profile);
// The same, of what a GuestCheck found as the files came.
void AddGuestFindings(TapeReport& report, const GuestProfile& profile, GuestFindings findings);

// Where a finding stands: "offset 1234, file 2".
[[nodiscard]] std::string FindingPlace(const Finding& finding);

// Text from a tape as it is shown: printable ASCII as it is, a backslash
// doubled, every other byte as \xHH.
[[nodiscard]] std::string Printable(const std::string& text);

// list's first line: "Volume KIT  owner -  label standard 3  framing simh"
// ("DOS-11 tape (no volume label)  framing simh"), and how the image was
// compressed when it was.
[[nodiscard]] std::string VolumeLine(const TapeReport& report);

struct Verdict {
    std::vector<std::string> Findings;  // "note: offset 0: ...", then "FAULT: offset 96, file 1: ..."
    std::string Summary;  // "OK: volume KIT, 2 file(s), ..." ("OK: DOS-11 tape, ...") or "3 fault(s) in TAPE (...)"
    bool Sound = false;
};
// The verdict on a tape read as `report`, `tape` the name it was given.
[[nodiscard]] Verdict VerdictOf(const TapeReport& report, const std::string& tape);

}  // namespace reelwright
