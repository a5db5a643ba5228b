/*
 * Starts programs with posix_spawnp and boils their wait status down to one number. run() sends
 * both outputs to temp files, waits for the child and then reads them back, so a chatty child
 * can't stall on a full pipe. spawn() returns at once and leaves its caller to pass the pid to
 * waitFor().
 */
#include "support/process.h"

#include "support/files.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <spawn.h>

extern char** environ;

namespace murmelo::testing {
namespace {

int spawnWith(const std::vector<std::string>& argv, const std::string& out,
              const std::string& err) {
    std::vector<char*> args;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    // posix_spawnp finds the end of the arguments by this null.
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // An empty path leaves that stream shared with the test program.
    if (!out.empty())
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
    if (!err.empty())
        posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

} // namespace

int spawn(const std::vector<std::string>& argv, const std::string& stdoutFile) {
    return spawnWith(argv, stdoutFile, {});
}

int waitFor(int pid) {
    int status = 0;
    // Stops the -1 of a failed start, since waitpid(-1) would wait for any child.
    if (pid <= 0)
        return -1;
    while (::waitpid(pid, &status, 0) < 0)
        if (errno != EINTR)
            return -1;
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    // A child killed by signal 9 gives 137.
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
}

ProcessResult run(const std::vector<std::string>& argv) {
    const std::string out = tempPath(".out"), err = tempPath(".err");
    ProcessResult r;
    r.status = waitFor(spawnWith(argv, out, err));
    r.out = textOf(out);
    r.err = textOf(err);
    std::remove(out.c_str());
    std::remove(err.c_str());
    return r;
}

} // namespace murmelo::testing
