#pragma once

// Directory listing in the form the source walk expects: the entries of a
// directory that match the last part of a pattern ("dir/*.*", "dir/NAME",
// "dir/*.TXT"), each with a 32-bit attribute word.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.hpp"
#include "platform/paths.hpp"

namespace reelwright {

inline constexpr std::uint32_t kAttrReadOnly = 0x01;
inline constexpr std::uint32_t kAttrHidden = 0x02;
inline constexpr std::uint32_t kAttrSystem = 0x04;
inline constexpr std::uint32_t kAttrVolumeLabel = 0x08;
inline constexpr std::uint32_t kAttrDirectory = 0x10;
inline constexpr std::uint32_t kAttrArchive = 0x20;

struct DirEntry {
    std::string Name;
    // 0x10 for a directory, 0x20 for a regular file, plus 0x01 when it has
    // no write permission and 0x02 for a name starting with a dot. Any other
    // kind of entry (FIFO, socket, device) gets 0x04 alone, so the walk never
    // opens it and never blocks on it. A symbolic link is described by what
    // it points to; one that points nowhere is described as a file, so that
    // opening it reports why it cannot be read.
    std::uint32_t Attributes = 0;
    FileFacts Facts;
};

struct Listing {
    // Sorted by name, byte for byte, so tapes are reproducible.
    std::vector<DirEntry> Entries;
    // 0, or the error number when the directory exists but cannot be read.
    // A directory or name that does not exist is no error: it lists nothing.
    int Error = 0;
    // The directory that was read, as a path usable for messages.
    std::string Directory;
    // The directory itself, kept open while the entries are used.
    DirectoryHandle Handle;
};

[[nodiscard]] Listing ListMatching(std::string_view pattern, PathStyle style = kNativePathStyle);

// Every entry of an open directory; `directoryText` names it in messages.
[[nodiscard]] Listing ListDirectory(DirectoryHandle directory, std::string directoryText,
                                    PathStyle style = kNativePathStyle);

// Reads the entries of `listing.Handle` that match `namePattern` (or, when
// `exact`, the one entry of that name) into `listing`, sorted by name.
void ReadEntries(Listing& listing, std::string_view namePattern, PathStyle style, bool exact);

// Opens the directory `name` inside `parent` (a link to a directory is
// followed), however long the whole path has grown.
[[nodiscard]] Result<DirectoryHandle> OpenSubdirectory(const DirectoryHandle& parent, const std::string& name);
// Opens the directory that holds `child` ("..").
[[nodiscard]] Result<DirectoryHandle> OpenParent(const DirectoryHandle& child);
// Which directory an open handle is.
[[nodiscard]] std::optional<FileIdentity> IdentityOf(const DirectoryHandle& directory);

// The one entry `path` names, its last part taken byte for byte ('*' and
// '?' included); nothing when it does not exist.
[[nodiscard]] Listing ListExact(std::string_view path, PathStyle style = kNativePathStyle);

// Wildcard match of one name: '*' any run of characters, '?' one character.
// "*.*" matches every name, with or without a dot. Case-insensitive in the
// Windows form.
[[nodiscard]] bool WildcardMatch(std::string_view pattern, std::string_view name, PathStyle style);

// Whether a name holds '*' or '?'.
[[nodiscard]] bool HasWildcard(std::string_view name);

// Sorts entries by name, byte for byte (UTF-8 names in code point order).
void SortByName(std::vector<DirEntry>& entries);

// The directory a listing pattern reads, as its messages name it: the
// directory part without its trailing separator, "." for none.
[[nodiscard]] std::string ListedDirectory(std::string_view pattern, PathStyle style);

}  // namespace reelwright
