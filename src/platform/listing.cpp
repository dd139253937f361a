// The parts of directory listing that are the same on every system.

#include "platform/listing.hpp"

#include <algorithm>

namespace reelwright {

namespace {

// Matches names against wildcard patterns and builds directory listings, from a pattern or from a
// directory already open. List splits a pattern into directory and name, opens the directory and
// stores its handle in the listing before ReadEntries, which reads through that handle. The path
// style is passed along throughout; in the matcher, the Windows style folds a to z into capitals
// and leaves other bytes as they are.
char Fold(char c, PathStyle style)
{
    if (style == PathStyle::Windows && c >= 'a' && c <= 'z') {
        return static_cast<char>(c - 'a' + 'A');
    }
    return c;
}

}  // namespace

bool HasWildcard(std::string_view name)
{
    return name.find_first_of("*?") != std::string_view::npos;
}

bool WildcardMatch(std::string_view pattern, std::string_view name, PathStyle style)
{
    // "*.*" needs this shortcut: the loop below would insist on a dot and refuse "README".
    if (pattern == "*.*" || pattern == "*") {
        return true;
    }
    // Iterative matcher with one backtrack point for the last '*'.
    std::size_t p = 0;
    std::size_t n = 0;
    std::size_t starP = std::string_view::npos;
    std::size_t starN = 0;
    while (n < name.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || Fold(pattern[p], style) == Fold(name[n], style))) {
            ++p;
            ++n;
        } else if (p < pattern.size() && pattern[p] == '*') {
            // The star first takes no characters; its place and the name position are kept for a
            // retry.
            starP = p++;
            starN = n;
        } else if (starP != std::string_view::npos) {
            // On a mismatch the last star takes one more character. "a*bc" against "abbc" fails at
            // the second 'b', restarts with starN at 2 and then matches.
            p = starP + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    // Stars left over can stand for nothing, so "ab*" matches "ab" while "ab?" does not.
    while (p < pattern.size() && pattern[p] == '*') {
        ++p;
    }
    return p == pattern.size();
}

void SortByName(std::vector<DirEntry>& entries)
{
    std::sort(entries.begin(), entries.end(), [](const DirEntry& a, const DirEntry& b) { return a.Name < b.Name; });
}

std::string ListedDirectory(std::string_view pattern, PathStyle style)
{
    std::string directory = DirectoryPrefix(pattern, style);
    // Stopping at one character keeps the root "/" from becoming empty, which would turn it into
    // "." below.
    while (directory.size() > 1 && IsSeparator(directory.back(), style)) {
        directory.pop_back();
    }
    if (directory.empty()) {
        directory.assign(1, '.');  // assign(1, c): GCC 12 misreports operator=("."), -Wrestrict
    }
    return directory;
}

namespace {

Listing List(std::string_view pattern, PathStyle style, bool exact)
{
    Listing listing;
    const std::string_view namePattern = NamePart(pattern, style);
    listing.Directory = ListedDirectory(pattern, style);
    // Without a name part there is nothing to match: the directory is not opened and Error stays
    // 0.
    if (namePattern.empty()) {
        return listing;
    }
    // A directory that is not there lists nothing; one that cannot be read
    // says why.
    Result<DirectoryHandle> opened = OpenDirectory(listing.Directory);
    if (!opened) {
        if (!IsMissingError(opened.Code())) {
            listing.Error = opened.Code();
        }
        return listing;
    }
    listing.Handle = std::move(opened).Value();
    ReadEntries(listing, namePattern, style, exact);
    return listing;
}

}  // namespace

Listing ListMatching(std::string_view pattern, PathStyle style)
{
    return List(pattern, style, false);
}

Listing ListExact(std::string_view path, PathStyle style)
{
    return List(path, style, true);
}

Listing ListDirectory(DirectoryHandle directory, std::string directoryText, PathStyle style)
{
    Listing listing;
    listing.Directory = std::move(directoryText);
    listing.Handle = std::move(directory);
    // The last argument must be false, since an exact lookup would seek an entry literally named
    // "*.*".
    ReadEntries(listing, "*.*", style, false);
    return listing;
}

}  // namespace reelwright
