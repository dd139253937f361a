#include "transfer/source_walk.hpp"

#include <algorithm>

#include "labels/labels.hpp"
#include "platform/listing.hpp"
#include "platform/paths.hpp"
#include "platform/text.hpp"
#include "session/message_log.hpp"
#include "transfer/file_writer.hpp"

namespace reelwright {

namespace {

bool IsOutputImage(TapeSession& session, const std::string& path, const DirEntry& entry)
{
    if (SamePathName(path, session.Window.Text(Field::Destination), session.Style)) {
        return true;
    }
    const auto output = session.TapeFile.Identity();
    return output && *output == entry.Facts.Identity;
}

enum class PathStep { Entered, Unidentified, AlreadyWalked };

// Enters the directory this level lists on the walk's path, unless it is
// already being walked further up (reached again through a link).
PathStep EnterDirectory(TapeSession& session, const std::string& prefix)
{
    const auto identity = IdentityOf(prefix.empty() ? std::string(".") : prefix);
    if (!identity) {
        return PathStep::Unidentified;  // the listing itself will find out what is wrong
    }
    if (std::find(session.WalkPath.begin(), session.WalkPath.end(), *identity) != session.WalkPath.end()) {
        return PathStep::AlreadyWalked;
    }
    session.WalkPath.push_back(*identity);
    return PathStep::Entered;
}

void WalkLevel(TapeSession& session, const std::string& pattern, int depth)
{
    const std::string prefix = DirectoryPrefix(pattern, session.Style);
    if (session.StopRequested) {
        return;
    }

    const PathStep step = EnterDirectory(session, prefix);
    if (step == PathStep::AlreadyWalked) {
        std::string directory = prefix;
        if (directory.size() > 1) {
            directory.pop_back();
        }
        LogMessage(session, " Skipping " + directory + " (a link back to a directory being walked)");
        return;
    }

    const Listing listing = ListMatching(pattern, session.Style);
    if (listing.Error != 0) {
        // A directory that exists but cannot be read would leave the tape
        // short without a word; say so.
        LogFailure(session, "Error " + Decimal(listing.Error) + " on directory " + listing.Directory);
        LogMessage(session, ErrorText(listing.Error));
    }

    for (const DirEntry& entry : listing.Entries) {
        if ((entry.Attributes & kAttrDirectory) != 0) {
            if (entry.Name != "." && entry.Name != "..") {
                WalkLevel(session, AllEntriesPattern(prefix + entry.Name, session.Style), depth + 1);
            }
        } else if ((entry.Attributes & ~(kAttrSystem | kAttrVolumeLabel)) != 0) {
            const std::string path = prefix + entry.Name;
            if (IsOutputImage(session, path, entry)) {
                LogMessage(session, " Bypassing " + session.Window.Text(Field::Destination));
            } else if (ExtensionSelected(session, entry.Name)) {
                const ListedFile listed {listing.Handle.Fd(), entry.Name, entry.Facts};
                WriteSourceFile(session, path, &listed);
            }
        }
        // Between files too, so Stop and Abort are seen on runs of small files.
        ProcessPendingEvents(session);
        if (session.StopRequested) {
            break;
        }
    }

    if (step == PathStep::Entered) {
        session.WalkPath.pop_back();
    }
    // An abort starts the volume over once, as the outermost level ends;
    // not when the run ends because the window is closing.
    if (depth == 0 && session.AbortRequested && !session.CloseRequested && !listing.Entries.empty()) {
        InitializeTapeClick(session);
    }
}

}  // namespace

void WalkSource(TapeSession& session, const std::string& pattern)
{
    session.WalkPath.clear();
    WalkLevel(session, pattern, 0);
}

bool ExtensionSelected(TapeSession& session, std::string_view name)
{
    const std::string upper = UpperAscii(Trim(name));
    const auto dot = upper.rfind('.');
    const std::string_view extension =
        dot == std::string::npos ? std::string_view {} : std::string_view(upper).substr(dot);
    const int rows = session.Window.RowCount(Grid::ExtLst);
    for (int row = 0; row < rows; ++row) {
        const std::string text = UpperAscii(Trim(session.Window.Row(Grid::ExtLst, row)));
        if (text.empty()) {
            continue;
        }
        if (text == extension || text == ".*") {
            return true;
        }
    }
    return false;
}

}  // namespace reelwright
