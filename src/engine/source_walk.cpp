// The source walk: a source becomes a series of labelled files, depth
// first, with the extension filter and the output image passed over.

#include <algorithm>

#include "engine/tape_engine.hpp"
#include "platform/listing.hpp"
#include "platform/paths.hpp"
#include "platform/text.hpp"

namespace reelwright {

bool TapeEngine::IsOutputImage(const std::string& path, const FileFacts& facts) const
{
    if (m_outputOpen && SamePathName(path, m_outputName, m_options.Style)) {
        return true;
    }
    return m_image.IsImage(facts.Identity);
}

bool TapeEngine::ExtensionSelected(std::string_view name) const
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
    return std::any_of(m_options.Extensions.begin(), m_options.Extensions.end(), [&](const std::string& row) {
        const std::string_view text = Trim(row);
        return !text.empty() && (same(text, extension) || text == ".*");
    });
}

SourceResult TapeEngine::WriteSource(const std::string& source, SourceForm form)
{
    SourceResult result;
    m_walkPath.clear();
    if (form == SourceForm::Literal) {
        WriteLiteral(source, result);
    } else {
        WalkLevel(source, 0, result);
    }
    return result;
}

void TapeEngine::WriteLiteral(const std::string& path, SourceResult& result)
{
    if (m_token.StopRequested) {
        return;
    }
    JobEvent event;
    event.Path = path;
    const PathProbe probe = ProbePath(path);
    if (probe.Kind == PathKind::Missing || probe.Kind == PathKind::Other) {
        event.Kind = EventKind::SourceUnreadable;
        event.Code = probe.Kind == PathKind::Missing ? probe.Error : kNotAFile;
        Report(event);
        return;
    }
    result.ListedAny = true;
    if (probe.Kind == PathKind::Directory) {
        WalkLevel(AllEntriesPattern(path, m_options.Style), 0, result);
        return;
    }
    // A file named on its own is written whatever its extension.
    const Listing listing = ListExact(path, m_options.Style);
    if (listing.Entries.empty()) {
        WriteFile(path);  // gone or changed since: opening it says why
        return;
    }
    const DirEntry& entry = listing.Entries.front();
    if (IsOutputImage(path, entry.Facts)) {
        event.Kind = EventKind::OutputPassedInWalk;
        event.Path = m_outputName;
        Report(event);
        return;
    }
    const ListedFile listed {&listing.Handle, entry.Name, entry.Facts};
    WriteFile(path, &listed);
}

void TapeEngine::WalkLevel(const std::string& pattern, int depth, SourceResult& result)
{
    if (m_token.StopRequested) {
        return;
    }
    Listing listing = ListMatching(pattern, m_options.Style);
    m_walkPrefix = DirectoryPrefix(pattern, m_options.Style);
    WalkListing(listing, depth, result);
}

std::string TapeEngine::WalkedDirectory(const Listing& listing) const
{
    if (!listing.Directory.empty()) {
        return listing.Directory;  // the top of the walk, named as its pattern names it
    }
    std::string directory = m_walkPrefix;
    if (directory.size() > 1) {
        directory.pop_back();  // its separator
    }
    return directory;
}

void TapeEngine::WalkListing(Listing& listing, int depth, SourceResult& result)
{
    // The directory goes on the walk's path, unless it is already being
    // walked further up (reached again through a link).
    const auto identity = listing.Handle.IsOpen() ? IdentityOf(listing.Handle) : std::nullopt;
    if (identity) {
        if (std::find(m_walkPath.begin(), m_walkPath.end(), *identity) != m_walkPath.end()) {
            const std::string directory = WalkedDirectory(Listing {});
            JobEvent event;
            event.Kind = EventKind::LinkLoopSkipped;
            event.Path = directory;
            Report(event);
            return;
        }
        m_walkPath.push_back(*identity);
    }

    if (listing.Error != 0) {
        // A directory that exists but cannot be read would leave the tape
        // short without a word; say so.
        const std::string directory = WalkedDirectory(listing);
        JobEvent event;
        event.Kind = EventKind::DirectoryUnreadable;
        event.Path = directory;
        event.Code = listing.Error;
        Report(event);
    }
    result.ListedAny = result.ListedAny || !listing.Entries.empty();

    for (std::size_t index = 0; index < listing.Entries.size(); ++index) {
        const DirEntry& entry = listing.Entries[index];
        if ((entry.Attributes & kAttrDirectory) != 0) {
            if (entry.Name != "." && entry.Name != "..") {
                m_readAhead.Stop();  // its files are in this directory, which is closed meanwhile
                WalkSubdirectory(listing, identity, entry.Name, depth, result);
            }
        } else if (Writable(entry)) {
            const std::string path = m_walkPrefix + entry.Name;
            if (IsOutputImage(path, entry.Facts)) {
                JobEvent event;
                event.Kind = EventKind::OutputPassedInWalk;
                event.Path = m_outputName;
                Report(event);
            } else if (ExtensionSelected(entry.Name)) {
                if (!listing.Handle.IsOpen()) {
                    (void)OpenDirectory(WalkedDirectory(listing), listing.Handle);  // failing that, files open by path
                }
                if (!m_readAhead.Active()) {
                    PlanReadAhead(listing, index);
                }
                const ListedFile listed {&listing.Handle, entry.Name, entry.Facts};
                WriteFile(path, &listed);
            }
        }
        // Between files too, so Stop and Abort are seen on runs of small files.
        EventPoint();
        if (m_token.StopRequested) {
            break;
        }
    }
    m_readAhead.Stop();

    if (identity) {
        m_walkPath.pop_back();
    }
}

bool TapeEngine::Writable(const DirEntry& entry)
{
    // Entries with no attribute but system or volume label are passed over.
    return (entry.Attributes & ~(kAttrSystem | kAttrVolumeLabel)) != 0;
}

void TapeEngine::PlanReadAhead(const Listing& listing, std::size_t from)
{
    if (!ReadFilesAhead || m_counting != nullptr || !listing.Handle.IsOpen()) {
        return;
    }
    // The files the walk writes next, up to the next directory or the
    // first file that is not small and regular, which the engine reads
    // itself. At least two, or there is nothing to gain.
    constexpr std::size_t kBatch = 256;
    std::vector<ReadAhead::Planned> files;
    for (std::size_t index = from; index < listing.Entries.size() && files.size() < kBatch; ++index) {
        const DirEntry& entry = listing.Entries[index];
        if ((entry.Attributes & kAttrDirectory) != 0) {
            break;
        }
        if (!Writable(entry)) {
            continue;
        }
        std::string path = m_walkPrefix + entry.Name;
        if (IsOutputImage(path, entry.Facts) || !entry.Facts.Regular || entry.Facts.Size > ReadAhead::kLargestFile) {
            break;
        }
        if (!ExtensionSelected(entry.Name)) {
            continue;
        }
        files.push_back({std::move(path), ListedFile {&listing.Handle, entry.Name, entry.Facts}});
    }
    if (files.size() >= 2) {
        m_readAhead.Start(std::move(files));
    }
}

void TapeEngine::WalkSubdirectory(Listing& listing, const std::optional<FileIdentity>& identity,
                                  const std::string& name, int depth, SourceResult& result)
{
    if (m_token.StopRequested) {
        return;
    }
    if (!listing.Handle.IsOpen()) {
        (void)OpenDirectory(WalkedDirectory(listing), listing.Handle);
    }
    // Opened relative to this directory, so a path of any length is walked.
    DirectoryHandle subdirectory;
    const int opened = OpenSubdirectory(listing.Handle, name, subdirectory);
    // The walk's path grows by the name for the subtree and shrinks back
    // after it: one path for the whole walk, however deep the tree is.
    const std::size_t here = m_walkPrefix.size();
    m_walkPrefix += name;
    if (opened != 0) {
        if (!IsMissingError(opened)) {  // gone meanwhile: nothing to say
            JobEvent event;
            event.Kind = EventKind::DirectoryUnreadable;
            event.Path = m_walkPrefix;
            event.Code = opened;
            Report(event);
        }
        m_walkPrefix.resize(here);
        return;
    }
    // This directory is closed while the subtree is walked, so the open
    // descriptors stay few however deep the tree is.
    listing.Handle = DirectoryHandle {};
    m_walkPrefix += Separator(m_options.Style);
    Listing inner = ListDirectory(std::move(subdirectory), {}, m_options.Style);
    WalkListing(inner, depth + 1, result);
    m_walkPrefix.resize(here);

    // Back up: through "..", when that leads to this directory (not so after
    // a link), or else by its path.
    DirectoryHandle parent;
    if (inner.Handle.IsOpen() && OpenParent(inner.Handle, parent) == 0 && identity && IdentityOf(parent) == identity) {
        listing.Handle = std::move(parent);
    }
}

}  // namespace reelwright
