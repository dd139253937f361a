#pragma once

// The checks run when the focus leaves an input field, and the two buttons
// that empty the lists. Nothing is refused with a dialog: a refused number
// is replaced by the value in force and one line is logged.

#include <cstdint>
#include <optional>
#include <string_view>

#include "session/tape_session.hpp"

namespace reelwright {

// A field's whole text as a signed 32-bit integer: leading blanks, then a
// decimal number with an optional sign, or a hexadecimal one introduced by
// "$", "x", "X", "0x" or "0X" (at most 8 digits, read as a 32-bit pattern).
[[nodiscard]] std::optional<std::int32_t> ParseInteger(std::string_view text);

void LReclWndExit(TapeSession& session);
void BlkSizeWndExit(TapeSession& session);
void TapeVolSerExit(TapeSession& session);
void OwnerNameExit(TapeSession& session);
void ExtLstExit(TapeSession& session);
void ClrExtLstClick(TapeSession& session);
void ClearFileListClick(TapeSession& session);

}  // namespace reelwright
