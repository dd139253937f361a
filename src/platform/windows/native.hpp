#pragma once

// What the Windows implementation of the platform layer shares: texts
// converted between UTF-8 (everywhere in the program) and UTF-16 (the
// system's wide API), paths in the long form, and file facts.

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/files.hpp"

namespace reelwright::windows {

inline HANDLE AsHandle(NativeFile file)
{
    return reinterpret_cast<HANDLE>(file);  // NOLINT(performance-no-int-to-ptr): a HANDLE kept as its value
}
inline NativeFile AsNative(HANDLE handle)
{
    return reinterpret_cast<NativeFile>(handle);
}

// UTF-8 to UTF-16; false for bytes that are not UTF-8.
[[nodiscard]] bool Widen(std::string_view utf8, std::wstring& wide);
// UTF-16 to UTF-8 (an unpaired surrogate becomes U+FFFD).
[[nodiscard]] std::string Narrow(std::wstring_view wide);

// The full path in the long form the wide API takes without the 260
// character limit: "\\?\D:\dir\name", "\\?\UNC\server\share\name". A path
// already in that form, or a device path ("\\.\TAPE0"), is kept as it is.
// 0, or why the path cannot be formed.
[[nodiscard]] int LongPath(const std::string& path, std::wstring& full);

// `directory` (long form) joined with one name.
[[nodiscard]] std::wstring Join(const std::wstring& directory, std::wstring_view name);

// Opens `path` for its attributes only (a directory too), following links.
[[nodiscard]] HANDLE OpenForQuery(const std::wstring& path);

// What an open handle tells: identity, size, kind, modification time,
// attribute bits.
struct HandleFacts {
    FileFacts Facts;
    DWORD Attributes = 0;
    DWORD Links = 1;  // names the file has
    bool Directory = false;
};
// 0, or the error code.
[[nodiscard]] int QueryHandle(HANDLE handle, HandleFacts& facts);

// Nanoseconds since 1970 for a FILETIME (100 ns units since 1601).
[[nodiscard]] std::int64_t NanosecondsSince1970(const FILETIME& time);

// Opens the directory at a full path in the long form.
[[nodiscard]] Result<DirectoryHandle> OpenDirectoryPath(std::wstring full);

// The error of the last failed call, never 0.
[[nodiscard]] int LastError();

}  // namespace reelwright::windows
