#pragma once

// The separator rules of the two path forms the tool knows: the POSIX form
// ("/dir/name") and the Windows form ("D:\dir\name"). Everything that splits
// or joins paths goes through here so the two forms stay in one place.

#include <string>
#include <string_view>

namespace reelwright {

enum class PathStyle { Posix, Windows };

#ifdef _WIN32
inline constexpr PathStyle kNativePathStyle = PathStyle::Windows;
#else
inline constexpr PathStyle kNativePathStyle = PathStyle::Posix;
#endif

[[nodiscard]] char Separator(PathStyle style);

// True for a character that separates the parts of a path: '/' in the
// POSIX form; '\' and '/' in the Windows form.
[[nodiscard]] bool IsSeparator(char c, PathStyle style);

// True for a character after which a file name starts: a separator, and
// in the Windows form also the drive colon.
[[nodiscard]] bool IsNameBoundary(char c, PathStyle style);

// The part of `path` after its last name boundary; the whole path if none.
[[nodiscard]] std::string_view NamePart(std::string_view path, PathStyle style);

// The directory part of a listing pattern, ending in a separator, to which
// the listed names are joined. Windows: "D:\SRC\*.*" -> "D:\SRC\",
// "D:A.TXT" -> "D:\", "src/a.txt" -> "src/". POSIX: "/src/*.*" -> "/src/".
// A pattern without a directory part gives "" (the current directory).
[[nodiscard]] std::string DirectoryPrefix(std::string_view pattern, PathStyle style);

// The pattern that lists every entry of a directory: "dir" -> "dir/*.*".
// Trailing separators of `directory` are dropped first (a root keeps its own).
[[nodiscard]] std::string AllEntriesPattern(std::string_view directory, PathStyle style);

// Whether two path texts name the same file by spelling. Windows names are
// compared with the ASCII letters folded to upper case, as its file systems
// ignore that case; POSIX names are compared byte for byte.
[[nodiscard]] bool SamePathName(std::string_view a, std::string_view b, PathStyle style);

// The form in which an output name is remembered and compared: trimmed, and
// upper-cased in the Windows form.
[[nodiscard]] std::string OutputNameKey(std::string_view text, PathStyle style);

}  // namespace reelwright
