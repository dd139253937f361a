#pragma once

// Runs a program as a child process with its standard output and error
// going to files, and waits for it with a time limit: posix_spawn and
// waitpid on POSIX systems, CreateProcessW on Windows.

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
extern char** environ;
#endif

namespace reelwright::test {

#ifdef _WIN32
using ProcessId = HANDLE;

inline std::wstring Wide(const std::string& utf8)
{
    if (utf8.empty()) {
        return {};
    }
    const int needed = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(needed), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), needed);
    return wide;
}

// One argument quoted as the C runtime's command-line parser reads it back.
inline std::wstring Quoted(const std::wstring& argument)
{
    if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        return argument;
    }
    std::wstring quoted = L"\"";
    std::size_t backslashes = 0;
    for (const wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        quoted.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        quoted.push_back(c);
    }
    quoted.append(backslashes * 2, L'\\');
    quoted.push_back(L'"');
    return quoted;
}

inline HANDLE OpenForChild(const std::string& path, bool output)
{
    SECURITY_ATTRIBUTES inherit {sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    return ::CreateFileW(Wide(path).c_str(), output ? GENERIC_WRITE : GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                         &inherit, output ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Starts `argv` (the program first) with the environment less `dropped`
// plus `extraEnv`; its output goes to the files `out` and `err`. It gets a
// process group of its own, so that a Ctrl-Break can be sent to it alone.
inline ProcessId StartChild(const std::vector<std::string>& argv, const std::string& dropped,
                            const std::vector<std::string>& extraEnv, const std::string& out, const std::string& err)
{
    std::wstring commandLine;
    for (const std::string& argument : argv) {
        commandLine += (commandLine.empty() ? L"" : L" ") + Quoted(Wide(argument));
    }
    std::wstring environment;
    wchar_t* block = ::GetEnvironmentStringsW();
    for (const wchar_t* entry = block; *entry != L'\0'; entry += std::wcslen(entry) + 1) {
        if (std::wstring(entry).rfind(Wide(dropped), 0) != 0) {
            environment.append(entry).push_back(L'\0');
        }
    }
    ::FreeEnvironmentStringsW(block);
    for (const std::string& entry : extraEnv) {
        environment.append(Wide(entry)).push_back(L'\0');
    }
    environment.push_back(L'\0');

    STARTUPINFOW startup {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = OpenForChild("NUL", false);
    startup.hStdOutput = OpenForChild(out, true);
    startup.hStdError = OpenForChild(err, true);
    PROCESS_INFORMATION process {};
    const BOOL started = ::CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE,
                                          CREATE_UNICODE_ENVIRONMENT | CREATE_NEW_PROCESS_GROUP, environment.data(),
                                          nullptr, &startup, &process);
    ::CloseHandle(startup.hStdInput);
    ::CloseHandle(startup.hStdOutput);
    ::CloseHandle(startup.hStdError);
    EXPECT_TRUE(started) << "CreateProcessW failed: " << ::GetLastError();
    if (!started) {
        return nullptr;
    }
    ::CloseHandle(process.hThread);
    return process.hProcess;
}

// The exit status, or -1 when it had to be ended after `limit`.
inline int WaitForChild(ProcessId child, std::chrono::seconds limit)
{
    if (child == nullptr) {
        return -1;
    }
    int status = -1;
    if (::WaitForSingleObject(child, static_cast<DWORD>(limit.count() * 1000)) != WAIT_OBJECT_0) {
        ::TerminateProcess(child, 255);
        ::WaitForSingleObject(child, INFINITE);
        if (limit.count() > 0) {
            ADD_FAILURE() << "the program did not end in time";
        }
    } else {
        DWORD code = 0;
        ::GetExitCodeProcess(child, &code);
        status = static_cast<int>(code);
    }
    ::CloseHandle(child);
    return status;
}
#else
using ProcessId = pid_t;

inline ProcessId StartChild(const std::vector<std::string>& argvIn, const std::string& dropped,
                            const std::vector<std::string>& extraEnv, const std::string& out, const std::string& err)
{
    std::vector<std::string> argv = argvIn;
    std::vector<char*> rawArgs;
    for (std::string& arg : argv) {
        rawArgs.push_back(arg.data());
    }
    rawArgs.push_back(nullptr);

    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        if (std::string(*e).rfind(dropped, 0) != 0) {
            env.emplace_back(*e);
        }
    }
    env.insert(env.end(), extraEnv.begin(), extraEnv.end());
    std::vector<char*> rawEnv;
    for (std::string& e : env) {
        rawEnv.push_back(e.data());
    }
    rawEnv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, rawArgs[0], &actions, nullptr, rawArgs.data(), rawEnv.data());
    posix_spawn_file_actions_destroy(&actions);
    EXPECT_EQ(spawned, 0);
    return pid;
}

// The exit status, or -1 when it was ended by a signal or had to be killed
// after `limit`, so a failing test cannot leave it filling the disk.
inline int WaitForChild(ProcessId pid, std::chrono::seconds limit)
{
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    pid_t done = 0;
    while ((done = ::waitpid(pid, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (done == 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        ADD_FAILURE() << "the program did not end in time";
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
#endif

}  // namespace reelwright::test
