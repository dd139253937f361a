#include "platform/files.hpp"

#include <algorithm>
#include <cstdio>
#include <cwchar>
#include <cwctype>
#include <vector>

#include "platform/windows/native.hpp"

#include <aclapi.h>

namespace reelwright {

using windows::AsHandle;
using windows::AsNative;
using windows::HandleFacts;
using windows::LastError;
using windows::LongPath;

namespace {

// Opens a path for what its handle tells (a directory too); 0 or the error.
int Inspect(const std::string& path, HandleFacts& facts)
{
    std::wstring full;
    if (const int error = LongPath(path, full); error != 0) {
        return error;
    }
    const HANDLE handle = windows::OpenForQuery(full);
    if (handle == INVALID_HANDLE_VALUE) {
        return LastError();
    }
    const UniqueFile owner(AsNative(handle));
    return windows::QueryHandle(handle, facts);
}

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

}  // namespace

std::optional<FileIdentity> IdentityOf(const std::string& path)
{
    HandleFacts facts;
    if (Inspect(path, facts) != 0) {
        return std::nullopt;
    }
    return facts.Facts.Identity;
}

bool IsExistingFile(const std::string& path)
{
    HandleFacts facts;
    return Inspect(path, facts) == 0 && !facts.Directory;
}

bool IsDirectory(const std::string& path)
{
    HandleFacts facts;
    return Inspect(path, facts) == 0 && facts.Directory;
}

bool IsWritableDirectory(const std::string& path)
{
    // Windows has no permission bits to read: try it, with a file that is
    // gone as soon as it is closed.
    std::wstring full;
    if (!IsDirectory(path) || LongPath(path, full) != 0) {
        return false;
    }
    const std::wstring probe = windows::Join(full, L".reelwright-probe-" + std::to_wstring(::GetCurrentProcessId()) +
                                                       L"-" + std::to_wstring(::GetTickCount64()));
    const HANDLE handle = ::CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                        FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return false;
    }
    ::CloseHandle(handle);
    return true;
}

std::string ExecutablePath()
{
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        const DWORD got = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (got == 0) {
            return {};
        }
        if (got < buffer.size()) {
            return windows::Narrow(std::wstring_view(buffer.data(), got));
        }
        if (buffer.size() >= 32768) {
            return {};
        }
        buffer.resize(buffer.size() * 2);
    }
}

bool IsExistsError(int code)
{
    return code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS;
}

bool IsNoSpaceError(int code)
{
    return code == ERROR_DISK_FULL || code == ERROR_HANDLE_DISK_FULL;
}

bool IsMissingError(int code)
{
    return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND || code == ERROR_INVALID_NAME ||
           code == ERROR_DIRECTORY;
}

PathProbe ProbePath(const std::string& path)
{
    HandleFacts facts;
    if (const int error = Inspect(path, facts); error != 0) {
        return {PathKind::Missing, error};
    }
    if (facts.Directory) {
        return {PathKind::Directory, 0};
    }
    if (!facts.Facts.Regular) {
        return {PathKind::Other, 0};
    }
    return {PathKind::File, 0, facts.Facts.Size};
}

Status MakeDirectory(const std::string& path)
{
    std::wstring full;
    if (const int error = LongPath(path, full); error != 0) {
        return Failure {error};
    }
    if (::CreateDirectoryW(full.c_str(), nullptr) != 0 || ::GetLastError() == ERROR_ALREADY_EXISTS) {
        return {};
    }
    return Failure {LastError()};
}

Result<DirectoryHandle> OpenDirectory(const std::string& path)
{
    std::wstring full;
    if (const int error = LongPath(path, full); error != 0) {
        return Failure {error};
    }
    return windows::OpenDirectoryPath(std::move(full));
}

Result<DirectoryHandle> windows::OpenDirectoryPath(std::wstring full)
{
    // "\\?\D:" is the volume; its root directory is "\\?\D:\".
    if (full.size() >= 2 && full.back() == L':') {
        full.push_back(L'\\');
    }
    const HANDLE handle = OpenForQuery(full);
    if (handle == INVALID_HANDLE_VALUE) {
        return Failure {LastError()};
    }
    UniqueFile owner(AsNative(handle));
    HandleFacts facts;
    if (const int error = QueryHandle(handle, facts); error != 0) {
        return Failure {error};
    }
    if (!facts.Directory) {
        return Failure {ERROR_DIRECTORY};
    }
    return DirectoryHandle(std::move(owner), std::move(full));
}

Status MakeDirectories(const std::string& path)
{
    std::wstring full;
    if (const int error = LongPath(path, full); error != 0) {
        return Failure {error};
    }
    // Past the root: "\\?\D:\" or "\\?\UNC\server\share\".
    std::size_t at = 4;
    if (full.rfind(L"\\\\?\\UNC\\", 0) == 0) {
        at = full.find(L'\\', full.find(L'\\', 8) + 1);
        at = at == std::wstring::npos ? full.size() : at + 1;
    } else if (full.size() >= 7 && full[5] == L':') {
        at = 7;
    }
    for (; at <= full.size(); ++at) {
        if (at == full.size() || full[at] == L'\\') {
            const std::wstring prefix = full.substr(0, at);
            if (::CreateDirectoryW(prefix.c_str(), nullptr) == 0 && ::GetLastError() != ERROR_ALREADY_EXISTS) {
                return Failure {LastError()};
            }
        }
    }
    return Status::FromCode(IsDirectory(path) ? 0 : static_cast<int>(ERROR_DIRECTORY));
}

PathKind KindIn(const DirectoryHandle& directory, const std::string& name)
{
    std::wstring wideName;
    if (!windows::Widen(name, wideName)) {
        return PathKind::Other;
    }
    const DWORD attributes = ::GetFileAttributesW(windows::Join(directory.Path(), wideName).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        return PathKind::Missing;
    }
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        return PathKind::Other;  // a link: never written through
    }
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? PathKind::Directory : PathKind::File;
}

Result<TemporaryFile> CreateTemporaryIn(const DirectoryHandle& directory, const std::string& hint)
{
    static std::uint64_t tried = 0;
    const std::uint64_t seed = (std::uint64_t {::GetCurrentProcessId()} << 32) ^ ::GetTickCount64();
    for (int attempt = 0; attempt < 100; ++attempt) {
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, ".part-%06llx",
                      static_cast<unsigned long long>((seed + tried++ * 0x2545F491ULL) & 0xFFFFFF));
        TemporaryFile made;
        made.Name = hint + suffix;
        std::wstring wideName;
        if (!windows::Widen(made.Name, wideName)) {
            return Failure {ERROR_NO_UNICODE_TRANSLATION};
        }
        const std::wstring path = windows::Join(directory.Path(), wideName);
        const HANDLE handle = ::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                            CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle != INVALID_HANDLE_VALUE) {
            made.File = UniqueFile(AsNative(handle));
            return made;
        }
        if (::GetLastError() != ERROR_FILE_EXISTS) {
            return Failure {LastError()};
        }
    }
    return Failure {ERROR_FILE_EXISTS};
}

Status RenameIn(const DirectoryHandle& directory, const std::string& from, const std::string& to, bool replace)
{
    std::wstring wideFrom;
    std::wstring wideTo;
    if (!windows::Widen(from, wideFrom) || !windows::Widen(to, wideTo)) {
        return Failure {ERROR_NO_UNICODE_TRANSLATION};
    }
    const std::wstring source = windows::Join(directory.Path(), wideFrom);
    const std::wstring target = windows::Join(directory.Path(), wideTo);
    if (::MoveFileExW(source.c_str(), target.c_str(), replace ? MOVEFILE_REPLACE_EXISTING : 0) == 0) {
        return Failure {LastError()};
    }
    return {};
}

void RemoveIn(const DirectoryHandle& directory, const std::string& name)
{
    std::wstring wideName;
    if (windows::Widen(name, wideName)) {
        (void)::DeleteFileW(windows::Join(directory.Path(), wideName).c_str());
    }
}

Status ReplaceFileContent(const std::string& path, std::string_view content)
{
    std::wstring full;
    if (const int error = LongPath(path, full); error != 0) {
        return Failure {error};
    }
    const std::wstring temporary =
        full + L".tmp-" + std::to_wstring(::GetCurrentProcessId()) + L"-" + std::to_wstring(::GetTickCount64());
    const HANDLE handle =
        ::CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return Failure {LastError()};
    }
    UniqueFile file(AsNative(handle));
    Status result = WriteAll(file.Get(), content.data(), content.size());
    const Status closed = file.Close();
    if (result) {
        result = closed;
    }
    if (result &&
        ::MoveFileExW(temporary.c_str(), full.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) == 0) {
        result = Failure {LastError()};
    }
    if (!result) {
        ::DeleteFileW(temporary.c_str());
    }
    return result;
}

bool StandardErrorIsTerminal()
{
    DWORD mode = 0;
    return ::GetConsoleMode(::GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

// ------------------------------------------------------------- ReadOnlyFile

Status ReadOnlyFile::Open(const std::string& path)
{
    std::wstring full;
    if (const int error = LongPath(path, full); error != 0) {
        return Failure {error};
    }
    const HANDLE handle = ::CreateFileW(full.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                                        FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_RANDOM_ACCESS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return Failure {LastError()};
    }
    m_file = UniqueFile(AsNative(handle));
    // A pipe or a device tells no size: read as a file, it would look empty.
    if (::GetFileType(handle) != FILE_TYPE_DISK) {
        return Failure {kNotSeekable};
    }
    HandleFacts facts;
    if (const int error = windows::QueryHandle(handle, facts); error != 0) {
        return Failure {error};
    }
    if (facts.Directory) {
        return Failure {ERROR_ACCESS_DENIED};  // what Windows says when a directory is opened as a file
    }
    m_size = facts.Facts.Size;
    return {};
}

Status ReadOnlyFile::OpenStandardInput()
{
    HANDLE copy = nullptr;
    const HANDLE process = ::GetCurrentProcess();
    if (::DuplicateHandle(process, ::GetStdHandle(STD_INPUT_HANDLE), process, &copy, 0, FALSE, DUPLICATE_SAME_ACCESS) ==
        0) {
        return Failure {LastError()};
    }
    m_file = UniqueFile(AsNative(copy));
    m_size = 0;
    return {};
}

// ---------------------------------------------------------------- InputFile

Status InputFile::Open(const std::string& path, const ListedFile* listed)
{
    if (m_file.IsOpen()) {
        (void)Close();  // the writer closes every source itself; this is a safety net
    }
    std::wstring full;
    if (listed != nullptr && listed->Directory != nullptr && listed->Directory->IsOpen()) {
        std::wstring name;
        if (!windows::Widen(listed->Name, name)) {
            return Failure {ERROR_NO_UNICODE_TRANSLATION};
        }
        full = windows::Join(listed->Directory->Path(), name);
    } else if (const int error = LongPath(path, full); error != 0) {
        return Failure {error};
    }
    const HANDLE handle = ::CreateFileW(full.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                                        FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return Failure {LastError()};
    }
    if (::GetFileType(handle) != FILE_TYPE_DISK) {
        ::CloseHandle(handle);
        return Failure {kNotAFile};  // a pipe or a device: only files are read
    }
    // The listing's size and time, to show a change since; the identity
    // of the file opened, which is the one read whatever the name leads
    // to by now.
    std::optional<FileFacts> facts;
    HandleFacts queried;
    const bool known = windows::QueryHandle(handle, queried) == 0;
    if (listed != nullptr) {
        facts = listed->Facts;
        if (known) {
            facts->Identity = queried.Facts.Identity;
        }
    } else if (known) {
        facts = queried.Facts;
    }
    Adopt(UniqueFile(AsNative(handle)), facts);
    return {};
}

bool InputFile::ChangedSinceOpen() const
{
    if (m_held) {
        return m_heldChanged;
    }
    HandleFacts facts;
    if (!m_file.IsOpen() || !m_sizeKnown || windows::QueryHandle(AsHandle(m_file.Get()), facts) != 0) {
        return false;  // nothing to compare with (not a regular file)
    }
    return facts.Facts.Size != m_size || facts.Facts.ModifiedNs != m_modifiedNs;
}

// --------------------------------------------------------------- OutputFile

namespace {

// One run at a time: a second writer of ours is refused before it changes a
// byte. The lock is on a byte far past any tape's end, so that it keeps
// other runs off without keeping a simulator that holds the image open
// from reading and writing it.
constexpr DWORD kLockOffsetHigh = 0x7FFFFFFF;
constexpr DWORD kLockOffsetLow = 0xFFFFFFF0;

int LockImage(HANDLE handle)
{
    OVERLAPPED at {};
    at.Offset = kLockOffsetLow;
    at.OffsetHigh = kLockOffsetHigh;
    if (::LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at) == 0) {
        const DWORD error = ::GetLastError();
        return error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING ? kImageInUse : 0;
    }
    return 0;
}

// Opens the image for writing, shared with every other opener: a simulator
// with the tape attached holds it open for reading and writing.
HANDLE OpenImage(const std::wstring& full, DWORD disposition)
{
    return ::CreateFileW(full.c_str(), GENERIC_READ | GENERIC_WRITE, kShareAll, nullptr, disposition,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
}

// A new file `base` and a suffix of its own, or INVALID_HANDLE_VALUE (the
// error in GetLastError).
HANDLE CreateNewBeside(const std::wstring& base, std::wstring& madePath)
{
    const std::uint64_t seed = (std::uint64_t {::GetCurrentProcessId()} << 32) ^ ::GetTickCount64();
    for (std::uint64_t attempt = 0; attempt < 100; ++attempt) {
        wchar_t suffix[32];
        (void)std::swprintf(suffix, 32, L".new-%06llx",
                            static_cast<unsigned long long>((seed + attempt * 7919) & 0xFFFFFF));
        madePath = base + suffix;
        // Shared as the image is, and locked as it is: once it has the
        // image's name, another run meets it as it would meet the image.
        const HANDLE made = ::CreateFileW(madePath.c_str(), GENERIC_READ | GENERIC_WRITE, kShareAll, nullptr,
                                          CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (made != INVALID_HANDLE_VALUE) {
            (void)LockImage(made);  // a file just made cannot be in use
            return made;
        }
        if (::GetLastError() != ERROR_FILE_EXISTS) {
            return made;
        }
    }
    ::SetLastError(ERROR_FILE_EXISTS);
    return INVALID_HANDLE_VALUE;
}

// Gives the new file `madePath` the owner, group and access list of the
// image (open as `image`), so that the renamed file is what the image was
// to whoever opens it: a file made in a directory takes the directory's
// inheritable entries, not the image's. Why it cannot, if it cannot: the
// image is then written in place, and keeps its own.
InPlaceReason KeepSecurity(HANDLE image, const std::wstring& madePath)
{
    PSID owner = nullptr;
    PSID group = nullptr;
    PACL access = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (::GetSecurityInfo(image, SE_FILE_OBJECT,
                          OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner,
                          &group, &access, nullptr, &descriptor) != ERROR_SUCCESS) {
        return InPlaceReason::AttributesNotKept;
    }
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    const bool known = ::GetSecurityDescriptorControl(descriptor, &control, &revision) != 0;
    const HANDLE made = ::CreateFileW(madePath.c_str(), READ_CONTROL | WRITE_DAC | WRITE_OWNER, kShareAll, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    InPlaceReason reason = InPlaceReason::None;
    if (!known || made == INVALID_HANDLE_VALUE) {
        reason = InPlaceReason::AttributesNotKept;
    } else if (::SetSecurityInfo(made, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION, owner,
                                 group, nullptr, nullptr) != ERROR_SUCCESS) {
        reason = InPlaceReason::OwnerNotKept;  // another user's image: only they (or an administrator) may
    } else {
        // A list protected from inheritance stays so; one that inherits
        // takes the same entries from the same directory.
        const SECURITY_INFORMATION what =
            DACL_SECURITY_INFORMATION | ((control & SE_DACL_PROTECTED) != 0 ? PROTECTED_DACL_SECURITY_INFORMATION
                                                                            : UNPROTECTED_DACL_SECURITY_INFORMATION);
        if (::SetSecurityInfo(made, SE_FILE_OBJECT, what, nullptr, nullptr, access, nullptr) != ERROR_SUCCESS) {
            reason = InPlaceReason::AttributesNotKept;
        }
    }
    if (made != INVALID_HANDLE_VALUE) {
        ::CloseHandle(made);
    }
    ::LocalFree(descriptor);
    return reason;
}

// The temporary directory in the long form, or an empty text.
std::wstring TemporaryBase()
{
    wchar_t buffer[MAX_PATH + 1];
    const DWORD length = ::GetTempPathW(MAX_PATH + 1, buffer);
    if (length == 0 || length > MAX_PATH) {
        return {};
    }
    std::wstring full;
    if (LongPath(windows::Narrow(std::wstring(buffer, length)), full) != 0) {
        return {};
    }
    if (!full.empty() && full.back() != L'\\') {
        full.push_back(L'\\');
    }
    return full + L"reelwright-tape";
}

}  // namespace

// ------------------------------------------------------------- KeptStream

bool IsReadOnce(const std::string& path)
{
    std::wstring full;
    if (LongPath(path, full) != 0) {
        return false;
    }
    // A named pipe is not opened to be asked: its opening would take the
    // writer's connection, and the reading after it would find none.
    std::wstring lower = full;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](wchar_t c) { return static_cast<wchar_t>(towlower(c)); });
    if (lower.rfind(L"\\\\.\\pipe\\", 0) == 0 || lower.rfind(L"\\\\?\\pipe\\", 0) == 0) {
        return true;
    }
    const HANDLE handle = ::CreateFileW(full.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                                        FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return false;
    }
    const DWORD type = ::GetFileType(handle);
    ::CloseHandle(handle);
    return type == FILE_TYPE_PIPE || type == FILE_TYPE_CHAR;
}

void KeptStream::Remove()
{
    if (!m_path.empty()) {
        std::wstring full;
        if (LongPath(m_path, full) == 0) {
            (void)::DeleteFileW(full.c_str());
        }
        m_path.clear();
    }
}

Result<KeptStream> KeepStream(const std::string& path, const std::function<bool()>& stop,
                              const std::function<void(std::uint64_t)>& progress)
{
    std::wstring full;
    if (const int error = LongPath(path, full); error != 0) {
        return Failure {error};
    }
    const HANDLE handle = ::CreateFileW(full.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return Failure {LastError()};
    }
    const UniqueFile from(AsNative(handle));
    const std::wstring base = TemporaryBase();
    std::wstring madePath;
    const HANDLE made = base.empty() ? INVALID_HANDLE_VALUE : CreateNewBeside(base + L"-pipe", madePath);
    if (made == INVALID_HANDLE_VALUE) {
        return Failure {base.empty() ? ERROR_PATH_NOT_FOUND : LastError()};
    }
    // Removed again unless the copy is whole (once closed: `to` goes first).
    struct Deleted {
        std::wstring Path;
        ~Deleted()
        {
            if (!Path.empty()) {
                (void)::DeleteFileW(Path.c_str());
            }
        }
    } deleted {madePath};
    const UniqueFile to(AsNative(made));
    const bool pipe = ::GetFileType(handle) == FILE_TYPE_PIPE;
    std::vector<std::uint8_t> buffer(1 << 20);
    std::uint64_t copied = 0;
    for (;;) {
        if (stop && stop()) {
            return Failure {ERROR_OPERATION_ABORTED};
        }
        DWORD wanted = static_cast<DWORD>(buffer.size());
        if (pipe) {
            // A pipe is asked what it holds, so that no read waits on it.
            DWORD waiting = 0;
            if (::PeekNamedPipe(handle, nullptr, 0, nullptr, &waiting, nullptr) == 0) {
                const int error = LastError();
                if (error == ERROR_BROKEN_PIPE || error == ERROR_PIPE_NOT_CONNECTED) {
                    break;  // the writer has closed it (or let it go): the end
                }
                return Failure {error};
            }
            if (waiting == 0) {
                ::Sleep(50);
                continue;
            }
            wanted = std::min(wanted, waiting);
        }
        DWORD got = 0;
        if (::ReadFile(handle, buffer.data(), wanted, &got, nullptr) == 0) {
            const int error = LastError();
            if (error == ERROR_BROKEN_PIPE || error == ERROR_PIPE_NOT_CONNECTED || error == ERROR_HANDLE_EOF) {
                break;
            }
            return Failure {error};
        }
        if (got == 0) {
            break;
        }
        if (const Status written = WriteAll(to.Get(), buffer.data(), got); !written) {
            return Failure {written.Code()};
        }
        copied += got;
        if (progress) {
            progress(copied);
        }
    }
    deleted.Path.clear();
    return KeptStream(windows::Narrow(madePath), copied);
}

Status LockAsNamed(const std::string& path, const UniqueFile& file)
{
    const HANDLE handle = AsHandle(file.Get());
    if (const int locked = LockImage(handle); locked != 0) {
        return Failure {locked};
    }
    // The lock holds only for the file opened: the name must still lead to it.
    HandleFacts facts;
    const std::optional<FileIdentity> named = IdentityOf(path);
    if (windows::QueryHandle(handle, facts) != 0 || !named || !(*named == facts.Facts.Identity)) {
        OVERLAPPED at {};
        at.Offset = kLockOffsetLow;
        at.OffsetHigh = kLockOffsetHigh;
        (void)::UnlockFileEx(handle, 0, 1, 0, &at);
        return Failure {kImageMoved};
    }
    return {};
}

Status OutputFile::OpenExisting(const std::string& path, std::uint64_t& size)
{
    std::wstring full;
    if (const int error = LongPath(path, full); error != 0) {
        return Failure {error};
    }
    UniqueFile file;
    HandleFacts facts;
    constexpr int kTries = 8;  // as in Open
    for (int tried = 1;; ++tried) {
        const HANDLE handle = OpenImage(full, OPEN_EXISTING);
        if (handle == INVALID_HANDLE_VALUE) {
            const int error = LastError();
            return Failure {error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION ? kHeldElsewhere : error};
        }
        file = UniqueFile(AsNative(handle));
        if (::GetFileType(handle) != FILE_TYPE_DISK) {
            return Failure {kNotAFile};
        }
        if (const int error = windows::QueryHandle(handle, facts); error != 0) {
            return Failure {error};
        }
        if (facts.Directory) {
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
    size = facts.Facts.Size;
    Adopt(std::move(file), facts.Facts.Identity, true);
    return {};
}

Status OutputFile::Open(const std::string& path)
{
    std::wstring full;
    if (const int error = LongPath(path, full); error != 0) {
        return Failure {error};
    }
    HANDLE handle = INVALID_HANDLE_VALUE;
    UniqueFile file;
    HandleFacts facts;
    // Opened again while the name moves on to another file under the lock
    // (another run publishing its tape), a few times at most.
    constexpr int kTries = 8;
    for (int tried = 1;; ++tried) {
        handle = OpenImage(full, OPEN_ALWAYS);
        if (handle == INVALID_HANDLE_VALUE) {
            // Runs of ours share the image with everyone (and lock a byte of
            // it): a refusal to share comes from another program.
            const int error = LastError();
            return Failure {error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION ? kHeldElsewhere : error};
        }
        file = UniqueFile(AsNative(handle));
        // A pipe would take bytes until it is full and then hang the run; only
        // files and devices can hold a tape image.
        const DWORD type = ::GetFileType(handle);
        if (type != FILE_TYPE_DISK && type != FILE_TYPE_CHAR) {
            return Failure {kNotAnImage};
        }
        if (type != FILE_TYPE_DISK) {
            Adopt(std::move(file), std::nullopt, false);
            return {};
        }
        if (const int error = windows::QueryHandle(handle, facts); error != 0) {
            return Failure {error};
        }
        if (facts.Directory) {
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
    if (facts.Facts.Size == 0) {
        Adopt(std::move(file), facts.Facts.Identity, true);  // nothing there to keep
        return {};
    }

    // An image with content: the new tape goes into a file beside it, or,
    // where none can be made, into the temporary directory.
    InPlace way;
    if (facts.Links > 1) {
        way.Reason = InPlaceReason::HardLinks;
    }
    std::wstring madePath;
    HANDLE made = CreateNewBeside(full, madePath);
    if (made == INVALID_HANDLE_VALUE) {
        way = {InPlaceReason::NoFileBeside, LastError()};
        const std::wstring temporary = TemporaryBase();
        if (!temporary.empty()) {
            made = CreateNewBeside(temporary, madePath);
        }
        if (made == INVALID_HANDLE_VALUE) {
            return Failure {way.Code};  // the new tape can wait nowhere: the old one stays as it is
        }
    }
    UniqueFile beside(AsNative(made));
    if (way.Reason == InPlaceReason::None) {
        way.Reason = KeepSecurity(handle, madePath);
    }
    HandleFacts madeFacts;
    if (const int error = windows::QueryHandle(made, madeFacts); error != 0) {
        ::DeleteFileW(madePath.c_str());
        return Failure {error};
    }
    Adopt(std::move(beside), madeFacts.Facts.Identity, true);
    m_replacing = true;
    m_inPlace = way;
    m_replaced = std::move(file);
    m_replacedIdentity = facts.Facts.Identity;
    m_imagePath = windows::Narrow(full);
    m_newPath = windows::Narrow(madePath);
    return {};
}

Status OutputFile::Rename()
{
    std::wstring image;
    std::wstring made;
    if (!windows::Widen(m_imagePath, image) || !windows::Widen(m_newPath, made)) {
        return Failure {ERROR_NO_UNICODE_TRANSLATION};
    }
    // A file cannot be replaced while it is open: the old image is let go
    // first (the new file, open here, keeps a second writer off its name).
    (void)m_replaced.Close();
    if (::MoveFileExW(made.c_str(), image.c_str(), MOVEFILE_REPLACE_EXISTING) != 0) {
        return {};
    }
    const int error = LastError();
    // Another program holds the image open (a simulator with the tape
    // attached): it is taken up again, to be written in place.
    const HANDLE again = OpenImage(image, OPEN_EXISTING);
    if (again != INVALID_HANDLE_VALUE) {
        m_replaced = UniqueFile(AsNative(again));
        if (LockImage(again) != 0) {
            (void)m_replaced.Close();  // another run of ours took it meanwhile: it is not written
        }
    }
    return Failure {error};
}

void OutputFile::Remove()
{
    std::wstring made;
    if (windows::Widen(m_newPath, made)) {
        (void)::DeleteFileW(made.c_str());  // gone once its handle closes; a leftover would only take room
    }
}

}  // namespace reelwright
