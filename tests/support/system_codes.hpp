#pragma once

// The codes and texts the system gives for a missing file and for a path
// whose folder is missing: one code and one text on POSIX systems, two
// codes on Windows, whose texts vary between Windows and Wine.

#include <cerrno>
#include <string>

#include "platform/files.hpp"

namespace reelwright::test {

#ifdef _WIN32
inline constexpr int kNoSuchFile = 2;       // ERROR_FILE_NOT_FOUND
inline constexpr int kNoSuchDirectory = 3;  // ERROR_PATH_NOT_FOUND
inline std::string SystemText(int code)
{
    return ErrorText(code);
}
#else
inline constexpr int kNoSuchFile = ENOENT;
inline constexpr int kNoSuchDirectory = ENOENT;
inline std::string SystemText(int code)
{
    return code == ENOENT ? "No such file or directory" : ErrorText(code);
}
#endif

}  // namespace reelwright::test
