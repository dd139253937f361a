#pragma once

// A child process with a mount namespace of its own (POSIX, root only), for
// tests that mount small file systems: what it mounts is gone when it ends.

#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

namespace reelwright::test {

// Runs `body` in the child; its exit status is what `body` returns, 77 when
// the namespace cannot be had.
inline int InMountNamespace(const std::function<int()>& body)
{
    const pid_t child = ::fork();
    if (child == 0) {
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            ::_exit(77);
        }
        ::_exit(body());
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

}  // namespace reelwright::test
