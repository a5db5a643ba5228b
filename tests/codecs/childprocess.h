#pragma once

#include <sys/wait.h>
#include <unistd.h>

namespace murmelo::testing {

/// Runs `body` (returning an exit code 0..255) in a forked child, so limits
/// and identities set there leave the test process alone. Returns the child's
/// exit code, or -1 when it did not exit normally (a signal killed it).
template <typename F> int runInChild(F&& body) {
    const pid_t pid = ::fork();
    if (pid < 0)
        return -2;
    if (pid == 0)
        ::_exit(body());
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid)
        return -2;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace murmelo::testing
