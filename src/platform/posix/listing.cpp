/*
 * Lists directory entries and opens neighbouring directories on POSIX, working from an open
 * directory descriptor rather than a path. ReadEntries either looks one name up directly or scans
 * the directory, and passes the names it keeps to Describe, which turns stat results into an
 * entry. A listing reports failure through its Error field, the open calls through their Result.
 */
#include "platform/listing.hpp"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

namespace reelwright {

namespace {

// Only the mode bits count here, not whether this process may write: 0444 gives read-only, 0200
// does not. Anything but a directory or regular file gets kAttrSystem alone, even with a leading
// dot.
std::uint32_t AttributesOf(const struct stat& st, std::string_view name)
{
    std::uint32_t attributes = 0;
    if (S_ISDIR(st.st_mode)) {
        attributes = kAttrDirectory;
    } else if (S_ISREG(st.st_mode)) {
        attributes = kAttrArchive;
    } else {
        return kAttrSystem;
    }
    if ((st.st_mode & 0222) == 0) {
        attributes |= kAttrReadOnly;
    }
    if (!name.empty() && name.front() == '.') {
        attributes |= kAttrHidden;
    }
    return attributes;
}

bool IsAbsence(int error)
{
    return error == ENOENT || error == ENOTDIR;
}

// Describes one entry of directory `dirFd`. Returns false when it vanished.
bool Describe(int dirFd, const std::string& name, DirEntry& entry)
{
    struct stat st {};
    // Reads st by reference, so it describes whichever fstatat call filled it last. A time of 2 s
    // and 5 ns becomes 2000000005.
    const auto facts = [&st] {
        return FileFacts {{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)},
                          static_cast<std::uint64_t>(st.st_size),
                          S_ISREG(st.st_mode),
                          static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
    };
    if (::fstatat(dirFd, name.c_str(), &st, 0) == 0) {
        entry = {name, AttributesOf(st, name), facts()};
        return true;
    }
    if (::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        // A link that leads nowhere (dangling, or a loop of links).
        entry = {name, kAttrArchive, facts()};
        return true;
    }
    return false;
}

}  // namespace

namespace {

}  // namespace

void ReadEntries(Listing& listing, std::string_view namePattern, PathStyle style, bool exact)
{
    const int dirFd = listing.Handle.Native();
    if (exact || !HasWildcard(namePattern)) {
        DirEntry entry;
        if (Describe(dirFd, std::string(namePattern), entry)) {
            // errno still comes from the second fstatat in Describe, so no other system call may
            // come between. An absent name leaves the listing without an entry and without an
            // error.
            listing.Entries.push_back(std::move(entry));
        } else if (!IsAbsence(errno)) {
            listing.Error = errno;
        }
        return;
    }

    // The stream gets a descriptor of its own; the handle's stays open.
    const int streamFd = ::fcntl(dirFd, F_DUPFD_CLOEXEC, 0);
    DIR* dir = streamFd < 0 ? nullptr : ::fdopendir(streamFd);
    if (dir == nullptr) {
        // Saved before close, which may change errno.
        listing.Error = errno;
        if (streamFd >= 0) {
            ::close(streamFd);
        }
        return;
    }
    for (;;) {
        // readdir returns null both at the end and on failure; only a cleared errno tells them
        // apart, and Describe may have set it in the previous round.
        errno = 0;
        const dirent* raw = ::readdir(dir);
        if (raw == nullptr) {
            listing.Error = errno;  // 0 at the normal end of the directory
            break;
        }
        const std::string name = raw->d_name;
        if (!WildcardMatch(namePattern, name, style)) {
            continue;
        }
        DirEntry entry;
        if (Describe(dirFd, name, entry)) {
            listing.Entries.push_back(std::move(entry));
        }
    }
    ::closedir(dir);
    SortByName(listing.Entries);
}

Result<DirectoryHandle> OpenSubdirectory(const DirectoryHandle& parent, const std::string& name)
{
    const int fd = ::openat(parent.Native(), name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return Failure {errno};
    }
    return DirectoryHandle(UniqueFile(fd));
}

// At the root, ".." leads back to the root itself.
Result<DirectoryHandle> OpenParent(const DirectoryHandle& child)
{
    return OpenSubdirectory(child, "..");
}

std::optional<FileIdentity> IdentityOf(const DirectoryHandle& directory)
{
    struct stat st {};
    if (::fstat(directory.Native(), &st) != 0) {
        return std::nullopt;
    }
    return FileIdentity {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

}  // namespace reelwright
