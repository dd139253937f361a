#pragma once

// The checks run when the focus leaves an input field, and the two buttons
// that empty the lists. Nothing is refused with a dialog: a refused number
// is replaced by the value in force and one line is logged.

#include <cstdint>
#include <optional>
#include <string_view>

#include "app/app_session.hpp"

namespace reelwright {

void LReclWndExit(AppSession& session);
void BlkSizeWndExit(AppSession& session);
void TapeVolSerExit(AppSession& session);
void OwnerNameExit(AppSession& session);
void ExtLstExit(AppSession& session);
void ClrExtLstClick(AppSession& session);
void ClearFileListClick(AppSession& session);

}  // namespace reelwright
