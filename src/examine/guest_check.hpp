#pragma once

// `verify --guest`: a tape (ours or anyone's) judged by the rules of one
// guest system, each finding with the offset it concerns and why the guest
// would object.

#include <vector>

#include "format/guest_profile.hpp"
#include "examine/tape_examine.hpp"

namespace reelwright {

struct GuestFindings {
    std::vector<Finding> Faults;  // the guest would refuse or misread the tape
    std::vector<Finding> Notes;   // the guest reads it, with less than the file had
};

[[nodiscard]] GuestFindings CheckForGuest(const TapeReport& report, const GuestProfile& profile);

}  // namespace reelwright
