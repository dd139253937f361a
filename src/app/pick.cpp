#include "app/pick.hpp"

#include "app/message_log.hpp"
#include "app/run_control.hpp"
#include "platform/files.hpp"
#include "platform/paths.hpp"
#include "platform/text.hpp"

namespace reelwright {

void GetObjectClick(AppSession& session, const std::string& path)
{
    session.SelectedPath = path;
    session.SelectionPending = true;
}

namespace {

// A picked path as a row of the source list holds it. Only a path known to
// be a directory gets the pattern of its entries; one that cannot be looked
// up (gone meanwhile) is placed as it is.
std::string SourceRow(const AppSession& session, std::string_view picked)
{
    std::string path(Trim(picked));
    if (IsDirectory(path)) {
        path = AllEntriesPattern(path, session.Style());
    }
    return path;
}

}  // namespace

void FileListDblClick(AppSession& session, int row)
{
    if (!session.SelectionPending) {
        return;
    }
    session.SelectionPending = false;
    session.SelectedPath = SourceRow(session, session.SelectedPath);
    session.Window.SetRow(Grid::FileList, row, session.SelectedPath);
}

void FileListDrop(AppSession& session, int row, const std::vector<std::string>& paths)
{
    Controls& window = session.Window;
    const int rows = window.RowCount(Grid::FileList);
    const auto empty = [&](int at) { return Trim(window.Row(Grid::FileList, at)).empty(); };
    int next = row;
    if (next < 0 || next >= rows) {
        next = 0;
        while (next < rows && !empty(next)) {
            ++next;
        }
    }
    int unplaced = 0;
    bool first = true;
    for (const std::string& path : paths) {
        if (!first) {
            while (next < rows && !empty(next)) {
                ++next;
            }
        }
        if (next >= rows) {
            ++unplaced;
            continue;
        }
        window.SetRow(Grid::FileList, next, SourceRow(session, path));
        ++next;
        first = false;
    }
    if (unplaced != 0) {
        // Built by appending: GCC 12 misreads " " + string at -O3 (-Wrestrict).
        std::string line(1, ' ');
        line += Decimal(unplaced);
        line += " dropped item(s) found no free row in the source list";
        LogMessage(session, line);
    }
}

void DestinationDrop(AppSession& session, const std::string& path)
{
    session.Window.SetText(Field::Destination, Trim(path));
    DestinationExit(session);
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
