#pragma once

// The checks run when the focus leaves an input field, and the two buttons
// that empty the lists. Nothing is refused with a dialog: a refused number
// is replaced by the value in force and one line is logged.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/app_session.hpp"
#include "format/guest_profile.hpp"
#include "format/simh.hpp"

namespace reelwright {

void LReclWndExit(AppSession& session);
void BlkSizeWndExit(AppSession& session);
void TapeVolSerExit(AppSession& session);
void OwnerNameExit(AppSession& session);
void ExtLstExit(AppSession& session);
void ClrExtLstClick(AppSession& session);
void ClearFileListClick(AppSession& session);

// The guest and the framing the window's choices name (an unknown guest
// is the described one; a framing other than E11's is SimH's).
[[nodiscard]] const GuestProfile& ChosenGuest(const Controls& window);
[[nodiscard]] Framing ChosenFraming(const Controls& window);
// The guest and text choices of the window, taken into the engine's options.
const GuestProfile& TakeGuestChoice(AppSession& session);
// A new guest chosen: the block size becomes that guest's own.
void GuestWndChange(AppSession& session);
// Why the chosen guest could not read a tape written now (its block size,
// the label date), in the window's words, or an empty text.
[[nodiscard]] std::string StartObjection(AppSession& session);

}  // namespace reelwright
