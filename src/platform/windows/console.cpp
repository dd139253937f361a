/*
 * Fetches the command line as UTF-8 and prepares standard output and error to carry UTF-8 bytes
 * unchanged.
 */
#include "platform/console.hpp"

#include "platform/windows/native.hpp"

#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include <cstdio>

namespace reelwright {

std::vector<std::string> Utf8Arguments(int argc, char** argv)
{
    int count = 0;
    LPWSTR* wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (wide == nullptr) {
        // If the wide command line cannot be split, the arguments are passed on as the C runtime
        // gave them.
        return std::vector<std::string>(argv, argv + argc);
    }
    std::vector<std::string> arguments;
    arguments.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        arguments.push_back(windows::Narrow(wide[i]));
    }
    ::LocalFree(static_cast<HLOCAL>(wide));
    return arguments;
}

// Binary mode keeps the C runtime from writing each "\n" as "\r\n".
void PrepareStandardStreams()
{
    ::SetConsoleOutputCP(CP_UTF8);
    (void)::_setmode(::_fileno(stdout), _O_BINARY);
    (void)::_setmode(::_fileno(stderr), _O_BINARY);
}

}  // namespace reelwright
