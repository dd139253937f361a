#include "platform/listing.hpp"

#include "platform/windows/native.hpp"

namespace reelwright {

using windows::AsNative;
using windows::HandleFacts;
using windows::LastError;

namespace {

bool IsAbsence(int error)
{
    return IsMissingError(error);
}

// The same words as on POSIX systems: 0x10 for a directory, 0x20 for a
// regular file, 0x04 alone for anything else (a device), plus the file's
// own read-only, hidden and system bits.
std::uint32_t AttributesOf(const HandleFacts& facts)
{
    std::uint32_t attributes = 0;
    if (facts.Directory) {
        attributes = kAttrDirectory;
    } else if (facts.Facts.Regular) {
        attributes = kAttrArchive;
    } else {
        return kAttrSystem;
    }
    return attributes | (facts.Attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM));
}

// Describes one entry of `directory`, following a link to what it names.
// 0, or why it could not be looked at; a link that leads nowhere is
// described as a file (`found` holds what the directory listing said).
int Describe(const DirectoryHandle& directory, const std::wstring& name, const WIN32_FIND_DATAW* found, DirEntry& entry)
{
    const HANDLE handle = windows::OpenForQuery(windows::Join(directory.Path(), name));
    int error = 0;
    HandleFacts facts;
    if (handle == INVALID_HANDLE_VALUE) {
        error = LastError();
    } else {
        const UniqueFile owner(AsNative(handle));
        error = windows::QueryHandle(handle, facts);
    }
    if (error == 0) {
        entry = {windows::Narrow(name), AttributesOf(facts), facts.Facts};
        return 0;
    }
    if (found != nullptr && (found->dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        FileFacts linkFacts;
        linkFacts.Size = (static_cast<std::uint64_t>(found->nFileSizeHigh) << 32) | found->nFileSizeLow;
        linkFacts.ModifiedNs = windows::NanosecondsSince1970(found->ftLastWriteTime);
        entry = {windows::Narrow(name), kAttrArchive, linkFacts};
        return 0;
    }
    return error;
}

}  // namespace

void ReadEntries(Listing& listing, std::string_view namePattern, PathStyle style, bool exact)
{
    if (exact || !HasWildcard(namePattern)) {
        std::wstring name;
        if (!windows::Widen(namePattern, name)) {
            return;  // no such name can exist on Windows
        }
        DirEntry entry;
        // The directory's own record of the name tells whether it is a link
        // (a name with '*' or '?' would be taken as a pattern, and no file
        // on Windows has one).
        WIN32_FIND_DATAW found {};
        const HANDLE search = HasWildcard(namePattern)
                                  ? INVALID_HANDLE_VALUE
                                  : ::FindFirstFileExW(windows::Join(listing.Handle.Path(), name).c_str(),
                                                       FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0);
        const bool listed = search != INVALID_HANDLE_VALUE;
        if (listed) {
            ::FindClose(search);
            name = found.cFileName;  // as the directory spells it, which may differ in case
        }
        const int error = Describe(listing.Handle, name, listed ? &found : nullptr, entry);
        if (error == 0) {
            listing.Entries.push_back(std::move(entry));
        } else if (!IsAbsence(error)) {
            listing.Error = error;
        }
        return;
    }

    WIN32_FIND_DATAW found {};
    const HANDLE search = ::FindFirstFileExW(windows::Join(listing.Handle.Path(), L"*").c_str(), FindExInfoBasic,
                                             &found, FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
    if (search == INVALID_HANDLE_VALUE) {
        const int error = LastError();
        if (error != ERROR_FILE_NOT_FOUND) {  // an empty root directory
            listing.Error = error;
        }
        return;
    }
    for (;;) {
        // "." and ".." are left out: some Windows file systems list them
        // and some do not.
        const std::wstring name = found.cFileName;
        if (name != L"." && name != L".." && WildcardMatch(namePattern, windows::Narrow(name), style)) {
            DirEntry entry;
            if (Describe(listing.Handle, name, &found, entry) == 0) {
                listing.Entries.push_back(std::move(entry));
            }
        }
        if (::FindNextFileW(search, &found) == 0) {
            const int error = LastError();
            if (error != ERROR_NO_MORE_FILES) {
                listing.Error = error;
            }
            break;
        }
    }
    ::FindClose(search);
    SortByName(listing.Entries);
}

Result<DirectoryHandle> OpenSubdirectory(const DirectoryHandle& parent, const std::string& name)
{
    std::wstring wideName;
    if (!windows::Widen(name, wideName)) {
        return Failure {ERROR_NO_UNICODE_TRANSLATION};
    }
    return windows::OpenDirectoryPath(windows::Join(parent.Path(), wideName));
}

Result<DirectoryHandle> OpenParent(const DirectoryHandle& child)
{
    // By its path: "\\?\D:\a\b" -> "\\?\D:\a", "\\?\D:\a" -> "\\?\D:\".
    std::wstring path = child.Path();
    while (!path.empty() && path.back() == L'\\') {
        path.pop_back();
    }
    const std::size_t cut = path.rfind(L'\\');
    if (cut == std::wstring::npos || cut < 4) {
        return Failure {ERROR_PATH_NOT_FOUND};  // a root has no parent
    }
    path.resize(cut);
    if (!path.empty() && path.back() == L':') {
        path.push_back(L'\\');
    }
    return windows::OpenDirectoryPath(std::move(path));
}

std::optional<FileIdentity> IdentityOf(const DirectoryHandle& directory)
{
    HandleFacts facts;
    if (!directory.IsOpen() || windows::QueryHandle(windows::AsHandle(directory.Native()), facts) != 0) {
        return std::nullopt;
    }
    return facts.Facts.Identity;
}

}  // namespace reelwright
