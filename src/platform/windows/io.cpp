/*
 * Wraps Win32 file calls so that callers work with a `NativeFile` and get failures as a `Status`,
 * a `Result` or an empty optional instead of through the thread's last-error value. One group of
 * functions reads and writes at the handle's current position, which `SeekTo` sets and `CutHere`
 * uses as the new end of the file. The `...At` functions take their own offset and loop until the
 * whole count is moved or a call fails. Queries about space and volumes come next, and
 * `SystemErrorText` turns an error code into readable text.
 */
#include "platform/io.hpp"

#include <algorithm>

#include "platform/files.hpp"
#include "platform/windows/native.hpp"

namespace reelwright {

using windows::AsHandle;
using windows::LastError;

namespace {

// One system call moves at most this much; larger counts are looped.
constexpr std::size_t kLargestTransfer = std::size_t {1} << 30;

}  // namespace

// The member is set to `kNoFile` before the result of CloseHandle is known, so a second call
// returns success and the same handle is not closed twice, even when the first close failed.
Status UniqueFile::Close()
{
    if (m_file == kNoFile) {
        return {};
    }
    return Status::FromCode(::CloseHandle(AsHandle(std::exchange(m_file, kNoFile))) != 0 ? 0 : LastError());
}

// Makes a single call at the current position, so fewer bytes than asked may arrive and the caller
// must cope with that. Zero bytes with success means end of file, provided `count` was not zero.
Result<std::size_t> ReadSome(NativeFile file, void* destination, std::size_t count)
{
    DWORD done = 0;
    // The limit is applied before the cast because a DWORD holds 32 bits: a count of exactly 4 GiB
    // would otherwise become 0, and the empty read would look like end of file.
    const auto asked = static_cast<DWORD>(std::min(count, kLargestTransfer));
    if (::ReadFile(AsHandle(file), destination, asked, &done, nullptr) == 0) {
        const DWORD error = ::GetLastError();
        // The far end of a pipe has closed: that is its end of file.
        if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF) {
            return std::size_t {0};
        }
        return Failure {LastError()};
    }
    return std::size_t {done};
}

// Fills equal-sized pieces of memory that start `Stride` bytes apart, going on only while each is
// filled completely. With a `Size` of 4096 and reads of 4096 and then 100 bytes, the total is 4196
// and later slots stay untouched. At most `kMostSlots` slots are filled per call, so a short total
// does not by itself mean end of file.
Result<std::size_t> ReadSlots(NativeFile file, const ByteSlots& places)
{
    std::size_t total = 0;
    for (std::size_t i = 0; i < std::min(places.Count, kMostSlots); ++i) {
        const Result<std::size_t> read = ReadSome(file, places.First + i * places.Stride, places.Size);
        if (!read) {
            if (total > 0) {
                break;  // what was read stands; the failure shows at the next read
            }
            return read;
        }
        total += read.Value();
        if (read.Value() < places.Size) {
            break;
        }
    }
    return total;
}

// Either fills the whole of `destination` or fails; after a failure the front of the buffer may
// already hold new data. A count of 0 succeeds without touching the file.
Status ReadAllAt(NativeFile file, std::uint64_t offset, void* destination, std::size_t count)
{
    auto* bytes = static_cast<char*>(destination);
    while (count > 0) {
        OVERLAPPED at {};
        // The offset travels as two 32-bit halves: 0x100000010 gives `Offset` 0x10 and
        // `OffsetHigh` 1.
        at.Offset = static_cast<DWORD>(offset);
        at.OffsetHigh = static_cast<DWORD>(offset >> 32);
        DWORD done = 0;
        const auto asked = static_cast<DWORD>(std::min(count, kLargestTransfer));
        if (::ReadFile(AsHandle(file), bytes, asked, &done, &at) == 0) {
            // With an explicit offset, reading at or past the end fails with ERROR_HANDLE_EOF
            // instead of succeeding with 0 bytes, so both forms are turned into `kShortRead`.
            return Failure {::GetLastError() == ERROR_HANDLE_EOF ? kShortRead : LastError()};
        }
        if (done == 0) {
            return Failure {kShortRead};
        }
        bytes += done;
        offset += done;
        count -= done;
    }
    return {};
}

// Writes at the current position and reports progress along with the outcome: `Stored` counts the
// bytes of the calls that succeeded, so after a failure the caller knows how much went out before
// it.
PartialWrite WriteAllCounted(NativeFile file, const void* data, std::size_t count)
{
    PartialWrite written;
    const auto* bytes = static_cast<const char*>(data);
    while (count > 0) {
        DWORD done = 0;
        const auto asked = static_cast<DWORD>(std::min(count, kLargestTransfer));
        if (::WriteFile(AsHandle(file), bytes, asked, &done, nullptr) == 0) {
            written.Outcome = Failure {LastError()};
            return written;
        }
        // A successful call that moved nothing would leave `count` unchanged and the loop running
        // forever, so it ends as an error.
        if (done == 0) {
            written.Outcome = Failure {kShortWrite};
            return written;
        }
        bytes += done;
        count -= done;
        written.Stored += done;
    }
    return written;
}

Status WriteAllAt(NativeFile file, std::uint64_t offset, const void* data, std::size_t count)
{
    // A write at an offset moves the position of a handle opened for
    // ordinary (not overlapped) use: put it back afterwards.
    const HANDLE handle = AsHandle(file);
    LARGE_INTEGER none {};
    // Moving by zero from FILE_CURRENT changes nothing but yields the present position. A handle
    // that cannot seek fails here, before anything is written.
    LARGE_INTEGER here {};
    if (::SetFilePointerEx(handle, none, &here, FILE_CURRENT) == 0) {
        return Failure {LastError()};
    }
    const auto* bytes = static_cast<const char*>(data);
    int result = 0;
    while (count > 0 && result == 0) {
        OVERLAPPED at {};
        at.Offset = static_cast<DWORD>(offset);
        at.OffsetHigh = static_cast<DWORD>(offset >> 32);
        DWORD done = 0;
        const auto asked = static_cast<DWORD>(std::min(count, kLargestTransfer));
        if (::WriteFile(handle, bytes, asked, &done, &at) == 0) {
            result = LastError();
        } else if (done == 0) {
            result = kShortWrite;
        }
        bytes += done;
        offset += done;
        count -= done;
    }
    // Runs after a failed write too, so the position is restored on both paths. The first error
    // wins: a failed restore is reported only if the writes themselves succeeded.
    if (::SetFilePointerEx(handle, here, nullptr, FILE_BEGIN) == 0 && result == 0) {
        result = LastError();
    }
    return Status::FromCode(result);
}

// Counts from the start of the file. Moving past the end does not lengthen the file by itself; an
// offset above the signed 64-bit range turns negative and the system refuses it.
Status SeekTo(NativeFile file, std::uint64_t offset)
{
    LARGE_INTEGER to {};
    to.QuadPart = static_cast<LONGLONG>(offset);
    return Status::FromCode(::SetFilePointerEx(AsHandle(file), to, nullptr, FILE_BEGIN) != 0 ? 0 : LastError());
}

// Ends the file at the handle's current position, so `SeekTo` normally comes first. A position
// beyond the present end extends the file instead of cutting it.
Status CutHere(NativeFile file)
{
    return Status::FromCode(::SetEndOfFile(AsHandle(file)) != 0 ? 0 : LastError());
}

Result<std::size_t> ReadSomeUnlessEnded(NativeFile file, void* destination, std::size_t count)
{
    // A console event does not break a read that waits here; the reads
    // after it see the event, as the run asks after it.
    return ReadSome(file, destination, count);
}

std::optional<std::uint64_t> FreeRoom(NativeFile file)
{
    // The volume is named by the file's own path ("\\?\D:\dir\file").
    std::wstring path(MAX_PATH, L'\0');
    DWORD length = ::GetFinalPathNameByHandleW(AsHandle(file), path.data(), static_cast<DWORD>(path.size()), 0);
    // On success the length excludes the terminating null and is below the buffer size; when the
    // buffer is too small, it is the size needed. One retry is made, and if the path still does
    // not fit the answer is empty.
    if (length >= path.size()) {
        path.resize(length + 1);
        length = ::GetFinalPathNameByHandleW(AsHandle(file), path.data(), static_cast<DWORD>(path.size()), 0);
    }
    if (length == 0 || length >= path.size()) {
        return std::nullopt;
    }
    path.resize(length);
    const std::size_t slash = path.find_last_of(L'\\');
    if (slash == std::wstring::npos) {
        return std::nullopt;
    }
    // Keeps the trailing backslash, so the path above becomes "\\?\D:\dir\". Asking about the
    // directory rather than the drive also gives the right answer where another volume is mounted
    // in a folder.
    path.resize(slash + 1);
    ULARGE_INTEGER available {};
    // The first output is the space available to the calling user, which quotas can make smaller
    // than the volume's total free space.
    if (::GetDiskFreeSpaceExW(path.c_str(), &available, nullptr, nullptr) == 0) {
        return std::nullopt;
    }
    return available.QuadPart;
}

// Reports the space allocated on disk, which can differ from the file's length: larger through
// rounding to clusters, smaller for sparse or compressed files.
std::optional<std::uint64_t> RoomTaken(NativeFile file)
{
    FILE_STANDARD_INFO info {};
    if (::GetFileInformationByHandleEx(AsHandle(file), FileStandardInfo, &info, sizeof info) == 0) {
        return std::nullopt;
    }
    return static_cast<std::uint64_t>(info.AllocationSize.QuadPart);
}

// Answers false as well when either handle cannot be queried, so false does not prove that the
// volumes differ.
bool OnSameVolume(NativeFile a, NativeFile b)
{
    BY_HANDLE_FILE_INFORMATION first {};
    BY_HANDLE_FILE_INFORMATION second {};
    return ::GetFileInformationByHandle(AsHandle(a), &first) != 0 &&
           ::GetFileInformationByHandle(AsHandle(b), &second) != 0 &&
           first.dwVolumeSerialNumber == second.dwVolumeSerialNumber;
}

bool FreeRange(NativeFile /*file*/, std::uint64_t /*offset*/, std::uint64_t /*count*/)
{
    return false;  // a file would have to be made sparse first: the copy takes the room twice instead
}

Result<std::size_t> CopyBetween(NativeFile /*from*/, std::uint64_t /*fromOffset*/, NativeFile /*to*/,
                                std::uint64_t /*toOffset*/, std::size_t /*count*/)
{
    return std::size_t {0};  // copied through the caller's buffer
}

std::string SystemErrorText(int code)
{
    // With FORMAT_MESSAGE_ALLOCATE_BUFFER the system allocates the text and stores its address
    // here, hence the cast below and the LocalFree. Inserts are ignored because no arguments are
    // passed to fill them.
    LPWSTR buffer = nullptr;
    const DWORD length =
        ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                         nullptr, static_cast<DWORD>(code), MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US),
                         reinterpret_cast<LPWSTR>(&buffer), 0, nullptr);
    std::string text;
    if (length > 0 && buffer != nullptr) {
        text = windows::Narrow(std::wstring_view(buffer, length));
    }
    if (buffer != nullptr) {
        ::LocalFree(buffer);
    }
    // Covers codes the system has no message for as well as a failed conversion, so the caller
    // gets a non-empty text.
    if (text.empty()) {
        text = "Windows error " + std::to_string(code);
    }
    return text;
}

}  // namespace reelwright
