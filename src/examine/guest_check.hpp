#pragma once

// `verify --guest`: a tape (ours or anyone's) judged by the rules of one
// guest system, each finding with the offset it concerns and why the guest
// would object.

#include <vector>

#include "format/guest_profile.hpp"
#include <memory>

#include "examine/tape_examine.hpp"

namespace reelwright {

struct GuestFindings {
    std::vector<Finding> Faults;  // the guest would refuse or misread the tape
    std::vector<Finding> Notes;   // the guest reads it, with less than the file had
};

// A guest's judgement of a tape, file by file as each file's row is
// whole (TapeReport::OnFile), then of the whole: nothing kept but what
// the guest's rules need (the names seen, for their uniqueness).
class GuestCheck {
public:
    explicit GuestCheck(const GuestProfile& profile);
    ~GuestCheck();
    GuestCheck(const GuestCheck&) = delete;
    GuestCheck& operator=(const GuestCheck&) = delete;
    GuestCheck(GuestCheck&&) = delete;
    GuestCheck& operator=(GuestCheck&&) = delete;

    void File(const TapeReport& report, const TapeFileInfo& file);
    [[nodiscard]] GuestFindings Finish(const TapeReport& report) &&;

private:
    class Judge;
    // How the tape is judged, by its form and the guest's.
    enum class Way { Labelled, Dos11, OtherForm, Unlabelled, Ibm };
    [[nodiscard]] Way WayOf(const TapeReport& report) const;

    std::unique_ptr<Judge> m_judge;
    bool m_volumeJudged = false;
};

// The same, of the files a report kept.
[[nodiscard]] GuestFindings CheckForGuest(const TapeReport& report, const GuestProfile& profile);

}  // namespace reelwright
