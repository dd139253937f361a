#include "platform/files.hpp"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace reelwright {

namespace {

FileIdentity IdentityFromStat(const struct stat& st)
{
    return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

std::int64_t ModifiedNs(const struct stat& st)
{
    return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

}  // namespace

std::optional<FileIdentity> IdentityOf(const std::string& path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        return std::nullopt;
    }
    return IdentityFromStat(st);
}

bool IsExistingFile(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool IsDirectory(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsWritableDirectory(const std::string& path)
{
    return IsDirectory(path) && ::access(path.c_str(), W_OK | X_OK) == 0;
}

std::string ExecutablePath()
{
    std::string buffer(4096, '\0');
    const ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (length <= 0 || static_cast<std::size_t>(length) >= buffer.size()) {
        return {};
    }
    buffer.resize(static_cast<std::size_t>(length));
    return buffer;
}

bool IsExistsError(int code)
{
    return code == EEXIST;
}

bool IsNoSpaceError(int code)
{
    return code == ENOSPC || code == EDQUOT;
}

bool IsMissingError(int code)
{
    return code == ENOENT || code == ENOTDIR;
}

PathProbe ProbePath(const std::string& path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        return {PathKind::Missing, errno};
    }
    if (S_ISDIR(st.st_mode)) {
        return {PathKind::Directory, 0};
    }
    if (!S_ISREG(st.st_mode)) {
        return {PathKind::Other, 0};
    }
    return {PathKind::File, 0, static_cast<std::uint64_t>(st.st_size)};
}

Status MakeDirectory(const std::string& path)
{
    if (::mkdir(path.c_str(), 0755) == 0 || errno == EEXIST) {
        return {};
    }
    return Failure {errno};
}

Result<DirectoryHandle> OpenDirectory(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return Failure {errno};
    }
    return DirectoryHandle(UniqueFile(fd));
}

Status MakeDirectories(const std::string& path)
{
    if (path.empty()) {
        return Failure {ENOENT};
    }
    for (std::size_t at = 1; at <= path.size(); ++at) {
        if (at == path.size() || path[at] == '/') {
            const std::string prefix = path.substr(0, at);
            if (::mkdir(prefix.c_str(), 0755) != 0 && errno != EEXIST) {
                return Failure {errno};
            }
        }
    }
    return Status::FromCode(IsDirectory(path) ? 0 : ENOTDIR);
}

PathKind KindIn(const DirectoryHandle& directory, const std::string& name)
{
    struct stat st {};
    if (::fstatat(directory.Native(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        return PathKind::Missing;
    }
    if (S_ISDIR(st.st_mode)) {
        return PathKind::Directory;
    }
    return S_ISREG(st.st_mode) ? PathKind::File : PathKind::Other;
}

Result<TemporaryFile> CreateTemporaryIn(const DirectoryHandle& directory, const std::string& hint)
{
    static std::atomic<std::uint64_t> tried {0};
    const std::uint64_t seed = static_cast<std::uint64_t>(::getpid()) * 0x9E3779B97F4A7C15ULL ^
                               static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    constexpr int kFlags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY;
    for (int attempt = 0; attempt < 100; ++attempt) {
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, ".part-%06llx",
                      static_cast<unsigned long long>((seed + tried++ * 0x2545F491ULL) & 0xFFFFFF));
        TemporaryFile made;
        made.Name = hint + suffix;
        int fd = -1;
        do {
            fd = ::openat(directory.Native(), made.Name.c_str(), kFlags, 0644);
        } while (fd < 0 && errno == EINTR);
        if (fd >= 0) {
            made.File = UniqueFile(fd);
            return made;
        }
        if (errno != EEXIST) {
            return Failure {errno};
        }
    }
    return Failure {EEXIST};
}

Status RenameIn(const DirectoryHandle& directory, const std::string& from, const std::string& to, bool replace)
{
    const int dir = directory.Native();
    if (replace) {
        return Status::FromCode(::renameat(dir, from.c_str(), dir, to.c_str()) == 0 ? 0 : errno);
    }
    if (::renameat2(dir, from.c_str(), dir, to.c_str(), RENAME_NOREPLACE) == 0) {
        return {};
    }
    if (errno != EINVAL && errno != ENOSYS) {
        return Failure {errno};
    }
    // A file system without that kind of rename: a new link fails on a
    // name that exists just as well.
    if (::linkat(dir, from.c_str(), dir, to.c_str(), 0) != 0) {
        return Failure {errno};
    }
    (void)::unlinkat(dir, from.c_str(), 0);
    return {};
}

void RemoveIn(const DirectoryHandle& directory, const std::string& name)
{
    (void)::unlinkat(directory.Native(), name.c_str(), 0);
}

Status ReplaceFileContent(const std::string& path, std::string_view content)
{
    std::string temporary = path + ".XXXXXX";
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0) {
        return Failure {errno};
    }
    UniqueFile file(fd);
    Status result = WriteAll(file.Get(), content.data(), content.size());
    (void)::fchmod(file.Get(), 0644);  // mkstemp makes it private; a settings file need not be
    const Status closed = file.Close();
    if (result) {
        result = closed;
    }
    if (result && ::rename(temporary.c_str(), path.c_str()) != 0) {
        result = Failure {errno};
    }
    if (!result) {
        ::unlink(temporary.c_str());
    }
    return result;
}

bool StandardErrorIsTerminal()
{
    return ::isatty(STDERR_FILENO) != 0;
}

// ------------------------------------------------------------- ReadOnlyFile

Status ReadOnlyFile::Open(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        return Failure {errno};
    }
    m_file = UniqueFile(fd);
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        return Failure {errno};
    }
    if (S_ISDIR(st.st_mode)) {
        return Failure {EISDIR};
    }
    // A pipe or a device tells no size: read as a file, it would look empty.
    if (!S_ISREG(st.st_mode)) {
        return Failure {kNotSeekable};
    }
    m_size = static_cast<std::uint64_t>(st.st_size);
    return {};
}

Status ReadOnlyFile::OpenStandardInput()
{
    const int fd = ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) {
        return Failure {errno};
    }
    m_file = UniqueFile(fd);
    m_size = 0;
    return {};
}

// ---------------------------------------------------------------- InputFile

Status InputFile::Open(const std::string& path, const ListedFile* listed)
{
    if (m_file.IsOpen()) {
        (void)Close();  // the writer closes every source itself; this is a safety net
    }
    // Opened without waiting: what the walk listed as a file may be a FIFO
    // by now, whose opening would wait for a writer for ever. Only a
    // regular file is read.
    constexpr int kFlags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    int fd = -1;
    do {
        fd = listed != nullptr && listed->Directory != nullptr && listed->Directory->IsOpen()
                 ? ::openat(listed->Directory->Native(), listed->Name.c_str(), kFlags)
                 : ::open(path.c_str(), kFlags);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        return Failure {errno};
    }
    UniqueFile file(fd);
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        return Failure {errno};
    }
    if (!S_ISREG(st.st_mode)) {
        return Failure {S_ISDIR(st.st_mode) ? EISDIR : kNotAFile};
    }
    // O_NONBLOCK stays: it has no effect on the reads of a regular file.
    // The listing's facts, when there are some: a change since the listing
    // shows as a change while the file was read.
    // The identity is the opened file's: the one read, whatever the name
    // leads to by now (a tape that has taken the name of the image listed).
    FileFacts facts = listed != nullptr ? listed->Facts
                                        : FileFacts {IdentityFromStat(st), static_cast<std::uint64_t>(st.st_size), true,
                                                     ModifiedNs(st)};
    facts.Identity = IdentityFromStat(st);
    Adopt(std::move(file), facts);
    if (m_sizeKnown && m_size > m_capacity) {
        (void)::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);  // a hint only
    }
    return {};
}

bool InputFile::ChangedSinceOpen() const
{
    if (m_held) {
        return m_heldChanged;
    }
    struct stat st {};
    if (!m_file.IsOpen() || !m_sizeKnown || ::fstat(m_file.Get(), &st) != 0) {
        return false;  // nothing to compare with (not a regular file)
    }
    return static_cast<std::uint64_t>(st.st_size) != m_size || ModifiedNs(st) != m_modifiedNs;
}

// --------------------------------------------------------------- OutputFile

namespace {

// Opens `path` for writing without waiting for a reader or a device, then
// lets writes wait as usual.
Result<UniqueFile> OpenForWriting(const std::string& path, int flags)
{
    int fd = -1;
    do {
        fd = ::open(path.c_str(), flags | O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        return Failure {errno};
    }
    const int status = ::fcntl(fd, F_GETFL);
    if (status >= 0) {
        (void)::fcntl(fd, F_SETFL, status & ~O_NONBLOCK);
    }
    return UniqueFile(fd);
}

// One run at a time: a second writer is refused before it changes a byte.
Status Lock(const UniqueFile& file)
{
    if (::flock(file.Get(), LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
        return Failure {kImageInUse};
    }
    return {};
}

// The file a path leads to, symbolic links followed, or the path itself.
std::string RealPath(const std::string& path)
{
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (resolved == nullptr) {
        return path;
    }
    std::string real = resolved;
    std::free(resolved);  // NOLINT(cppcoreguidelines-no-malloc): realpath's own allocation
    return real;
}

}  // namespace

namespace {

// The names of a file's extended attributes, each ended by a zero byte;
// nothing when they cannot be listed (empty where the file system has none).
std::optional<std::string> AttributeNames(int fd)
{
    const ssize_t listed = ::flistxattr(fd, nullptr, 0);
    if (listed < 0) {
        return errno == ENOTSUP ? std::optional<std::string>(std::string()) : std::nullopt;
    }
    std::string names(static_cast<std::size_t>(listed), '\0');
    const ssize_t got = listed == 0 ? 0 : ::flistxattr(fd, names.data(), names.size());
    if (got < 0) {
        return std::nullopt;  // changed meanwhile: not worth a second try
    }
    names.resize(static_cast<std::size_t>(got));
    return names;
}

bool Listed(const std::string& names, const char* name)
{
    for (std::size_t at = 0; at < names.size();) {
        const char* here = names.c_str() + at;
        if (std::strcmp(here, name) == 0) {
            return true;
        }
        at += std::strlen(here) + 1;
    }
    return false;
}

// Gives the new file `to` exactly the extended attributes of `from` (the
// POSIX ACL among them, as system.posix_acl_access): those it has of its
// own are taken off first, such as the ACL a directory's default ACL gave
// it when it was made. False when one cannot be read, given or taken off:
// the new file would not be all the old one was, and no more.
bool CopyAttributes(int from, int to)
{
    const std::optional<std::string> own = AttributeNames(to);
    const std::optional<std::string> wanted = AttributeNames(from);
    if (!own || !wanted) {
        return false;
    }
    for (std::size_t at = 0; at < own->size();) {
        const char* name = own->c_str() + at;
        at += std::strlen(name) + 1;
        if (!Listed(*wanted, name) && ::fremovexattr(to, name) != 0 && errno != ENODATA) {
            return false;
        }
    }
    const std::string& names = *wanted;
    std::string value;
    for (std::size_t at = 0; at < names.size();) {
        const char* name = names.c_str() + at;
        at += std::strlen(name) + 1;
        const ssize_t size = ::fgetxattr(from, name, nullptr, 0);
        if (size < 0) {
            return false;
        }
        value.resize(static_cast<std::size_t>(size));
        const ssize_t read = ::fgetxattr(from, name, value.data(), value.size());
        if (read < 0 || ::fsetxattr(to, name, value.data(), static_cast<std::size_t>(read), 0) != 0) {
            return false;
        }
    }
    return true;
}

// Why the image `st` names (open as `image`) cannot be replaced by the new
// file `made` under its name, after giving `made` what it can of the
// image: its permission bits, owner and attributes.
InPlaceReason ReasonToWriteInPlace(int image, const struct stat& st, int made)
{
    if (st.st_nlink > 1) {
        return InPlaceReason::HardLinks;
    }
    // The owner first: a change of owner may clear the permission bits.
    if (::fchown(made, st.st_uid, st.st_gid) != 0) {
        return InPlaceReason::OwnerNotKept;
    }
    if (::fchmod(made, st.st_mode & 07777) != 0) {
        return InPlaceReason::OwnerNotKept;
    }
    if (!CopyAttributes(image, made)) {
        return InPlaceReason::AttributesNotKept;
    }
    // Again, now that the ACL is the image's: taking an inherited ACL off
    // leaves the group bits at the mask it had.
    if (::fchmod(made, st.st_mode & 07777) != 0) {
        return InPlaceReason::OwnerNotKept;
    }
    return InPlaceReason::None;
}

// The directory for files of our own that need not be beside anything.
std::string TemporaryDirectory()
{
    const char* named = std::getenv("TMPDIR");
    return named != nullptr && *named != '\0' ? named : "/tmp";
}

}  // namespace

// ------------------------------------------------------------- KeptStream

bool IsReadOnce(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode);
}

void KeptStream::Remove()
{
    if (!m_path.empty()) {
        (void)::unlink(m_path.c_str());
        m_path.clear();
    }
}

Result<KeptStream> KeepStream(const std::string& path, const std::function<bool()>& stop,
                              const std::function<void(std::uint64_t)>& progress)
{
    // Opened without waiting for a writer; then each read waits a tenth of
    // a second at most before `stop` is asked again.
    int fd = -1;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        return Failure {errno};
    }
    const UniqueFile from(fd);
    std::string made = TemporaryDirectory() + "/reelwright-pipe-XXXXXX";
    const int madeFd = ::mkstemp(made.data());
    if (madeFd < 0) {
        return Failure {errno};
    }
    // Removed again unless the copy is whole.
    struct Unlinked {
        std::string Path;
        ~Unlinked()
        {
            if (!Path.empty()) {
                (void)::unlink(Path.c_str());
            }
        }
    } unlinked {made};
    const UniqueFile to(madeFd);
    std::vector<std::uint8_t> buffer(1 << 20);
    std::uint64_t copied = 0;
    for (;;) {
        if (stop && stop()) {
            return Failure {EINTR};
        }
        pollfd waiting {fd, POLLIN, 0};
        const int ready = ::poll(&waiting, 1, 100);
        if (ready < 0 && errno != EINTR) {
            return Failure {errno};
        }
        if (ready <= 0) {
            continue;  // nothing yet (a FIFO no one has opened to write counts so too)
        }
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
                continue;
            }
            return Failure {errno};
        }
        if (n == 0) {
            break;  // every writer has closed it: the end
        }
        if (const Status written = WriteAll(madeFd, buffer.data(), static_cast<std::size_t>(n)); !written) {
            return Failure {written.Code()};
        }
        copied += static_cast<std::uint64_t>(n);
        if (progress) {
            progress(copied);
        }
    }
    unlinked.Path.clear();
    return KeptStream(made, copied);
}

Status LockAsNamed(const std::string& path, const UniqueFile& file)
{
    if (const Status locked = Lock(file); !locked) {
        return locked;
    }
    // The lock holds only for the file opened. Another run may have put a
    // new tape under the name between the opening and the lock: the file
    // locked is then nameless, and what the name leads to is not locked.
    struct stat opened {};
    struct stat named {};
    if (::fstat(file.Get(), &opened) != 0) {
        return Failure {errno};
    }
    if (::stat(path.c_str(), &named) != 0 || !(IdentityFromStat(named) == IdentityFromStat(opened))) {
        (void)::flock(file.Get(), LOCK_UN);
        return Failure {kImageMoved};
    }
    return {};
}

Status OutputFile::OpenExisting(const std::string& path, std::uint64_t& size)
{
    struct stat st {};
    UniqueFile file;
    constexpr int kTries = 8;  // as in Open
    for (int tried = 1;; ++tried) {
        if (::stat(path.c_str(), &st) != 0) {
            return Failure {errno};
        }
        if (!S_ISREG(st.st_mode)) {
            return Failure {kNotAFile};
        }
        Result<UniqueFile> opened = OpenForWriting(path, 0);
        if (!opened) {
            return Failure {opened.Code()};
        }
        file = std::move(opened).Value();
        if (::fstat(file.Get(), &st) != 0) {
            return Failure {errno};
        }
        if (!S_ISREG(st.st_mode)) {
            return Failure {kNotAFile};
        }
        const Status locked = LockAsNamed(path, file);
        if (locked) {
            break;
        }
        if (locked.Code() != kImageMoved || tried == kTries) {
            return Failure {locked.Code() == kImageMoved ? kImageInUse : locked.Code()};
        }
    }
    size = static_cast<std::uint64_t>(st.st_size);
    Adopt(std::move(file), IdentityFromStat(st), true);
    return {};
}

Status OutputFile::Open(const std::string& path)
{
    // A pipe or socket would take bytes until it is full and then hang the
    // run; only files and devices can hold a tape image.
    struct stat st {};
    UniqueFile file;
    // Opened again while the name moves on to another file under the lock
    // (another run publishing its tape), a few times at most.
    constexpr int kTries = 8;
    for (int tried = 1;; ++tried) {
        const bool exists = ::stat(path.c_str(), &st) == 0;
        if (exists && (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode))) {
            return Failure {kNotAnImage};
        }
        Result<UniqueFile> opened = OpenForWriting(path, exists ? 0 : O_CREAT);
        if (!opened) {
            return Failure {opened.Code()};
        }
        file = std::move(opened).Value();
        if (::fstat(file.Get(), &st) != 0) {
            return Failure {errno};
        }
        if (!S_ISREG(st.st_mode) && !S_ISCHR(st.st_mode) && !S_ISBLK(st.st_mode)) {
            return Failure {kNotAnImage};
        }
        const Status locked = LockAsNamed(path, file);
        if (locked) {
            break;
        }
        if (locked.Code() != kImageMoved || tried == kTries) {
            return Failure {locked.Code() == kImageMoved ? kImageInUse : locked.Code()};
        }
    }
    const FileIdentity identity = IdentityFromStat(st);
    if (!S_ISREG(st.st_mode) || st.st_size == 0) {
        Adopt(std::move(file), identity, S_ISREG(st.st_mode));  // nothing there to keep
        return {};
    }

    // An image with content: the new tape goes into a file beside it, or,
    // where none can be made, into the temporary directory.
    const std::string image = RealPath(path);
    std::string made = image + ".new-XXXXXX";
    int fd = ::mkostemp(made.data(), O_CLOEXEC);
    InPlace way;
    if (fd < 0) {
        way = {InPlaceReason::NoFileBeside, errno};
        made = TemporaryDirectory() + "/reelwright-tape-XXXXXX";
        fd = ::mkostemp(made.data(), O_CLOEXEC);
        if (fd < 0) {
            return Failure {way.Code};  // the new tape can wait nowhere: the old one stays as it is
        }
    }
    UniqueFile beside(fd);
    struct stat madeStat {};
    if (::fstat(fd, &madeStat) != 0) {
        const int error = errno;
        ::unlink(made.c_str());
        return Failure {error};
    }
    (void)Lock(beside);  // a file just made cannot be in use; locked for the runs after its publication
    if (way.Reason == InPlaceReason::None) {
        way.Reason = ReasonToWriteInPlace(file.Get(), st, fd);
    }
    Adopt(std::move(beside), IdentityFromStat(madeStat), true);
    m_replacing = true;
    m_inPlace = way;
    m_replaced = std::move(file);
    m_replacedIdentity = identity;
    m_imagePath = image;
    m_newPath = std::move(made);
    return {};
}

Status OutputFile::Rename()
{
    return Status::FromCode(::rename(m_newPath.c_str(), m_imagePath.c_str()) == 0 ? 0 : errno);
}

void OutputFile::Remove()
{
    (void)::unlink(m_newPath.c_str());  // a leftover file would only take room
}

}  // namespace reelwright
