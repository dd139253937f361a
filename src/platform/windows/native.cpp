/*
 * Helpers that stand between the program's UTF-8 strings and plain integers and the wide strings,
 * handles and structures of Win32. `LongPath` widens a path and puts it in the "\\?\" form, `Join`
 * extends such a path by a name, and `OpenForQuery` opens the result so that `QueryHandle` can
 * collect its facts. Functions returning `int` give 0 for success and otherwise a Windows error
 * code.
 */
#include "platform/windows/native.hpp"

#include <algorithm>
#include <climits>
#include <vector>

namespace reelwright::windows {

// Invalid UTF-8 is refused rather than replaced, so a damaged name cannot silently turn into a
// different one. Empty input is answered early because MultiByteToWideChar treats a length of 0 as
// an error.
bool Widen(std::string_view utf8, std::wstring& wide)
{
    wide.clear();
    if (utf8.empty()) {
        return true;
    }
    if (utf8.size() > static_cast<std::size_t>(INT_MAX)) {
        return false;
    }
    const int length = static_cast<int>(utf8.size());
    const int needed = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), length, nullptr, 0);
    if (needed <= 0) {
        return false;
    }
    wide.resize(static_cast<std::size_t>(needed));
    return ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), length, wide.data(), needed) == needed;
}

std::string Narrow(std::wstring_view wide)
{
    std::string utf8;
    // One UTF-16 unit needs at most three UTF-8 bytes, so this limit keeps the result's size
    // within an `int`. Too long an input gives an empty string, as a failed conversion does.
    if (wide.empty() || wide.size() > static_cast<std::size_t>(INT_MAX / 3)) {
        return utf8;
    }
    const int length = static_cast<int>(wide.size());
    const int needed = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), length, nullptr, 0, nullptr, nullptr);
    if (needed <= 0) {
        return utf8;
    }
    utf8.resize(static_cast<std::size_t>(needed));
    ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), length, utf8.data(), needed, nullptr, nullptr);
    return utf8;
}

int LongPath(const std::string& path, std::wstring& full)
{
    std::wstring wide;
    if (!Widen(path, wide)) {
        return ERROR_NO_UNICODE_TRANSLATION;
    }
    if (wide.empty()) {
        return ERROR_PATH_NOT_FOUND;
    }
    // Paths already in these forms are passed on as they stand.
    if (wide.rfind(L"\\\\?\\", 0) == 0 || wide.rfind(L"\\\\.\\", 0) == 0) {
        full = std::move(wide);
        return 0;
    }
    // GetFullPathNameW makes the path absolute, turns '/' into '\' and
    // resolves "." and ".."; it takes paths of any length.
    std::vector<wchar_t> buffer(MAX_PATH + 1);
    for (;;) {
        const DWORD got = ::GetFullPathNameW(wide.c_str(), static_cast<DWORD>(buffer.size()), buffer.data(), nullptr);
        if (got == 0) {
            return LastError();
        }
        // A result that fits is returned without its null, so it is below the buffer size;
        // otherwise `got` is the size required. The loop asks again because the current directory
        // may change between calls.
        if (got < buffer.size()) {
            full.assign(buffer.data(), got);
            break;
        }
        buffer.resize(got + 1);
    }
    // A device name such as "NUL" can come back as "\\.\NUL", which must not get a second prefix.
    if (full.rfind(L"\\\\?\\", 0) == 0 || full.rfind(L"\\\\.\\", 0) == 0) {
        return 0;
    }
    // "\\server\share\x" loses its two leading backslashes and becomes "\\?\UNC\server\share\x";
    // "D:\a" becomes "\\?\D:\a".
    if (full.rfind(L"\\\\", 0) == 0) {
        full = L"\\\\?\\UNC\\" + full.substr(2);
    } else {
        full = L"\\\\?\\" + full;
    }
    return 0;
}

// Adds a separator only where needed, since Windows does not tidy doubled backslashes in "\\?\"
// paths: "\\?\D:\" and "a" give "\\?\D:\a".
std::wstring Join(const std::wstring& directory, std::wstring_view name)
{
    std::wstring path = directory;
    if (!path.empty() && path.back() != L'\\') {
        path.push_back(L'\\');
    }
    path.append(name);
    return path;
}

// Asks for attributes only, not for the data. FILE_FLAG_BACKUP_SEMANTICS is what lets directories
// be opened, and links are followed to their target. The caller must close the handle.
HANDLE OpenForQuery(const std::wstring& path)
{
    return ::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

std::int64_t NanosecondsSince1970(const FILETIME& time)
{
    constexpr std::int64_t kTicksFrom1601To1970 = 116444736000000000;
    const std::int64_t ticks =
        static_cast<std::int64_t>((static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime);
    // A FILETIME counts steps of 100 ns from 1601: 116444736010000000 is 10000000 steps past 1970,
    // giving 1000000000 ns, or one second.
    return (ticks - kTicksFrom1601To1970) * 100;
}

// `facts` is left unchanged when the query fails.
int QueryHandle(HANDLE handle, HandleFacts& facts)
{
    BY_HANDLE_FILE_INFORMATION info {};
    if (::GetFileInformationByHandle(handle, &info) == 0) {
        return LastError();
    }
    const DWORD type = ::GetFileType(handle);
    facts.Attributes = info.dwFileAttributes;
    facts.Links = info.nNumberOfLinks;
    facts.Directory = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    facts.Facts.Identity = {info.dwVolumeSerialNumber,
                            (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
    facts.Facts.Size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    facts.Facts.Regular = type == FILE_TYPE_DISK && !facts.Directory;
    facts.Facts.ModifiedNs = NanosecondsSince1970(info.ftLastWriteTime);
    return 0;
}

// Zero means success to the callers, so a failure that left no code becomes ERROR_GEN_FAILURE.
// Call it straight after the failing function, before another system call can overwrite the value.
int LastError()
{
    const DWORD error = ::GetLastError();
    return error == 0 ? static_cast<int>(ERROR_GEN_FAILURE) : static_cast<int>(error);
}

}  // namespace reelwright::windows
