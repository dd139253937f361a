#include "engine/source_walk.hpp"

#include <algorithm>

#include "platform/text.hpp"

namespace reelwright {

bool SourceWalk::ExtensionSelected(const std::vector<std::string>& extensions, std::string_view name)
{
    // Compared in place, folding ASCII case: this runs for every file listed.
    const std::string_view trimmed = Trim(name);
    const auto dot = trimmed.rfind('.');
    const std::string_view extension = dot == std::string_view::npos ? std::string_view {} : trimmed.substr(dot);
    const auto fold = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
    const auto same = [&](std::string_view a, std::string_view b) {
        return a.size() == b.size() &&
               std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return fold(x) == fold(y); });
    };
    return std::any_of(extensions.begin(), extensions.end(), [&](const std::string& row) {
        const std::string_view text = Trim(row);
        return !text.empty() && (same(text, extension) || text == ".*");
    });
}

SourceResult SourceWalk::Walk(const std::string& source, SourceForm form, WalkVisitor& visitor)
{
    m_visitor = &visitor;
    m_result = {};
    m_walkPath.clear();
    if (form == SourceForm::Literal) {
        WalkLiteral(source);
    } else {
        WalkPattern(source);
    }
    m_visitor = nullptr;
    return m_result;
}

void SourceWalk::MeetOutput()
{
    events::OutputPassedInWalk passed;
    passed.Path = m_outputName;
    m_visitor->Met(passed);
}

void SourceWalk::WalkLiteral(const std::string& path)
{
    if (m_token.StopRequested) {
        return;
    }
    const PathProbe probe = ProbePath(path);
    if (probe.Kind == PathKind::Missing || probe.Kind == PathKind::Other) {
        events::SourceUnreadable unreadable;
        unreadable.Path = path;
        unreadable.Code = probe.Kind == PathKind::Missing ? probe.Error : kNotAFile;
        m_visitor->Met(unreadable);
        return;
    }
    m_result.ListedAny = true;
    if (probe.Kind == PathKind::Directory) {
        WalkPattern(AllEntriesPattern(path, m_style));
        return;
    }
    // A file named on its own is written whatever its extension.
    const Listing listing = ListExact(path, m_style);
    if (listing.Entries.empty()) {
        m_visitor->File(path, nullptr);  // gone or changed since: opening it says why
        return;
    }
    const DirEntry& entry = listing.Entries.front();
    if (m_isOutput(path, entry.Facts)) {
        MeetOutput();
        return;
    }
    const ListedFile listed {&listing.Handle, entry.Name, entry.Facts};
    m_visitor->File(path, &listed);
}

void SourceWalk::WalkPattern(const std::string& pattern)
{
    if (m_token.StopRequested) {
        return;
    }
    Listing listing = ListMatching(pattern, m_style);
    m_prefix = DirectoryPrefix(pattern, m_style);
    WalkListing(listing);
}

std::string SourceWalk::WalkedDirectory(const Listing& listing) const
{
    if (!listing.Directory.empty()) {
        return listing.Directory;  // the top of the walk, named as its pattern names it
    }
    std::string directory = m_prefix;
    if (directory.size() > 1) {
        directory.pop_back();  // its separator
    }
    return directory;
}

void SourceWalk::WalkListing(Listing& listing)
{
    // The directory goes on the walk's path, unless it is already being
    // walked further up (reached again through a link).
    const auto identity = listing.Handle.IsOpen() ? IdentityOf(listing.Handle) : std::nullopt;
    if (identity) {
        if (std::find(m_walkPath.begin(), m_walkPath.end(), *identity) != m_walkPath.end()) {
            const std::string directory = WalkedDirectory(Listing {});
            events::LinkLoopSkipped skipped;
            skipped.Path = directory;
            m_visitor->Met(skipped);
            return;
        }
        m_walkPath.push_back(*identity);
    }
    if (listing.Error != 0) {
        // A directory that exists but cannot be read would leave the tape
        // short without a word; say so.
        const std::string directory = WalkedDirectory(listing);
        events::DirectoryUnreadable unreadable;
        unreadable.Path = directory;
        unreadable.Code = listing.Error;
        m_visitor->Met(unreadable);
    }
    m_result.ListedAny = m_result.ListedAny || !listing.Entries.empty();

    for (std::size_t index = 0; index < listing.Entries.size(); ++index) {
        WalkEntry(listing, index, identity);
        m_visitor->Between();
        if (m_token.StopRequested) {
            break;
        }
    }
    m_visitor->LeavingDirectory();
    if (identity) {
        m_walkPath.pop_back();
    }
}

void SourceWalk::WalkEntry(Listing& listing, std::size_t index, const std::optional<FileIdentity>& identity)
{
    const DirEntry& entry = listing.Entries[index];
    if ((entry.Attributes & kAttrDirectory) != 0) {
        if (entry.Name != "." && entry.Name != "..") {
            m_visitor->LeavingDirectory();  // its files are in this directory, which is closed meanwhile
            WalkSubdirectory(listing, identity, entry.Name);
        }
        return;
    }
    if (!Writable(entry)) {
        return;
    }
    const std::string path = m_prefix + entry.Name;
    if (m_isOutput(path, entry.Facts)) {
        MeetOutput();
        return;
    }
    if (!ExtensionSelected(m_extensions, entry.Name)) {
        return;
    }
    if (!listing.Handle.IsOpen()) {
        if (Result<DirectoryHandle> reopened = OpenDirectory(WalkedDirectory(listing))) {
            listing.Handle = std::move(reopened).Value();
        }  // failing that, files open by path
    }
    if (m_visitor->WantsAhead()) {
        m_visitor->Ahead(FilesAhead(listing, index));
    }
    const ListedFile listed {&listing.Handle, entry.Name, entry.Facts};
    m_visitor->File(path, &listed);
}

bool SourceWalk::Writable(const DirEntry& entry)
{
    // Entries with no attribute but system or volume label are passed over.
    return (entry.Attributes & ~(kAttrSystem | kAttrVolumeLabel)) != 0;
}

std::vector<SourceFile> SourceWalk::FilesAhead(const Listing& listing, std::size_t from) const
{
    std::vector<SourceFile> files;
    if (!listing.Handle.IsOpen()) {
        return files;
    }
    // The files the walk takes next, up to the next directory or the first
    // file that is not small and regular.
    for (std::size_t index = from; index < listing.Entries.size() && files.size() < kAheadBatch; ++index) {
        const DirEntry& entry = listing.Entries[index];
        if ((entry.Attributes & kAttrDirectory) != 0) {
            break;
        }
        if (!Writable(entry)) {
            continue;
        }
        std::string path = m_prefix + entry.Name;
        if (m_isOutput(path, entry.Facts) || !entry.Facts.Regular || entry.Facts.Size > kAheadLargestFile) {
            break;
        }
        if (!ExtensionSelected(m_extensions, entry.Name)) {
            continue;
        }
        files.push_back({std::move(path), ListedFile {&listing.Handle, entry.Name, entry.Facts}});
    }
    return files;
}

void SourceWalk::WalkSubdirectory(Listing& listing, const std::optional<FileIdentity>& identity,
                                  const std::string& name)
{
    if (m_token.StopRequested) {
        return;
    }
    if (!listing.Handle.IsOpen()) {
        if (Result<DirectoryHandle> reopened = OpenDirectory(WalkedDirectory(listing))) {
            listing.Handle = std::move(reopened).Value();
        }
    }
    // Opened relative to this directory, so a path of any length is walked.
    Result<DirectoryHandle> subdirectory = OpenSubdirectory(listing.Handle, name);
    // The walk's path grows by the name for the subtree and shrinks back
    // after it: one path for the whole walk, however deep the tree is.
    const std::size_t here = m_prefix.size();
    m_prefix += name;
    if (!subdirectory) {
        if (!IsMissingError(subdirectory.Code())) {  // gone meanwhile: nothing to say
            events::DirectoryUnreadable unreadable;
            unreadable.Path = m_prefix;
            unreadable.Code = subdirectory.Code();
            m_visitor->Met(unreadable);
        }
        m_prefix.resize(here);
        return;
    }
    // This directory is closed while the subtree is walked, so the open
    // descriptors stay few however deep the tree is.
    listing.Handle = DirectoryHandle {};
    m_prefix += Separator(m_style);
    Listing inner = ListDirectory(std::move(subdirectory).Value(), {}, m_style);
    WalkListing(inner);
    m_prefix.resize(here);

    // Back up: through "..", when that leads to this directory (not so after
    // a link), or else by its path.
    if (inner.Handle.IsOpen() && identity) {
        if (Result<DirectoryHandle> parent = OpenParent(inner.Handle);
            parent && IdentityOf(parent.Value()) == identity) {
            listing.Handle = std::move(parent).Value();
        }
    }
}

}  // namespace reelwright
