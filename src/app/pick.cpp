#include "app/pick.hpp"

#include "platform/files.hpp"
#include "platform/paths.hpp"
#include "platform/text.hpp"

namespace reelwright {

void GetObjectClick(AppSession& session, const std::string& path)
{
    session.SelectedPath = path;
    session.SelectionPending = true;
}

void FileListDblClick(AppSession& session, int row)
{
    if (!session.SelectionPending) {
        return;
    }
    session.SelectionPending = false;
    session.SelectedPath = std::string(Trim(session.SelectedPath));
    // Only a path known to be a directory gets the pattern of its entries;
    // one that cannot be looked up (gone meanwhile) is placed as it is.
    if (IsDirectory(session.SelectedPath)) {
        session.SelectedPath = AllEntriesPattern(session.SelectedPath, session.Style());
    }
    session.Window.SetRow(Grid::FileList, row, session.SelectedPath);
}

void DestinationDblClick(AppSession& session)
{
    if (!session.SelectionPending) {
        return;
    }
    session.SelectionPending = false;
    session.Window.SetText(Field::Destination, Trim(session.SelectedPath));
}

}  // namespace reelwright
