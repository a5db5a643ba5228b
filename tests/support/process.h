#pragma once

#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace murmelo::testing {

struct ProcessResult {
    int status = -1; // exit status, or 128 + signal
    std::string out;
    std::string err;
};

/// Runs `argv` (never through a shell) and waits for it; its output is kept.
ProcessResult run(const std::vector<std::string>& argv);
/// Starts `argv` in the background (stdout to `stdoutFile` when given);
/// returns its pid, or -1 when it could not be started.
int spawn(const std::vector<std::string>& argv, const std::string& stdoutFile = {});
/// Waits for `pid`; returns its exit status (128 + signal when killed, -1
/// when there is no such child).
int waitFor(int pid);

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
