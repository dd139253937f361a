#pragma once

// The hand-over of a path picked in the shell tree: a click in the tree
// picks, a double click in the source list or the destination places it.

#include <string>
#include <vector>

#include "app/app_session.hpp"

namespace reelwright {

// A click in the shell tree picked `path` (a later click replaces it).
void GetObjectClick(AppSession& session, const std::string& path);

// A double click on row `row` of the source list: places the pending pick
// there, a directory as the pattern of all its entries ("dir/*.*").
void FileListDblClick(AppSession& session, int row);

// A double click in the destination field: places the pending pick there.
void DestinationDblClick(AppSession& session);

// Files and folders dropped on the source list (from a file manager), on row
// `row` (-1: below the last row). Each is placed as a pick and a double
// click would place it: the first on that row (or the first empty one), the
// rest on the empty rows after it. Items that find no row are logged.
void FileListDrop(AppSession& session, int row, const std::vector<std::string>& paths);

// A file dropped on the destination field becomes the output, taken up as
// leaving the field takes it (an existing file is untouched until a tape is
// written to it).
void DestinationDrop(AppSession& session, const std::string& path);

}  // namespace reelwright
