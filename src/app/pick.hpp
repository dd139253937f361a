#pragma once

// The hand-over of a path picked in the shell tree: a click in the tree
// picks, a double click in the source list or the destination places it.

#include <string>

#include "app/app_session.hpp"

namespace reelwright {

// A click in the shell tree picked `path` (a later click replaces it).
void GetObjectClick(AppSession& session, const std::string& path);

// A double click on row `row` of the source list: places the pending pick
// there, a directory as the pattern of all its entries ("dir/*.*").
void FileListDblClick(AppSession& session, int row);

// A double click in the destination field: places the pending pick there.
void DestinationDblClick(AppSession& session);

}  // namespace reelwright
