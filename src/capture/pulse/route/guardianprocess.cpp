#include "capture/pulse/route/guardianprocess.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <mutex>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>

extern char** environ;

namespace murmelo::pulse {

namespace {

std::mutex guardianMutex;
std::vector<std::string>& guardianCommand() {
    static std::vector<std::string> command;
    return command;
}

} // namespace

void GuardianProcess::setCommand(std::vector<std::string> command) {
    std::lock_guard guard(guardianMutex);
    guardianCommand() = std::move(command);
}

void GuardianProcess::start(const RouteState::Holder& holder) {
    std::vector<std::string> command;
    {
        std::lock_guard guard(guardianMutex);
        command = guardianCommand();
    }
    if (command.empty())
        return;
    command.push_back(holder.path.string());
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return;
    // Out of the way of the descriptors the child is given.
    const int readEnd = ::fcntl(fds[0], F_DUPFD_CLOEXEC, 10);
    const int holderFd = ::fcntl(holder.fd, F_DUPFD_CLOEXEC, 10);
    ::close(fds[0]);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, readEnd, 3);
    posix_spawn_file_actions_adddup2(&actions, holderFd, 4);
    posix_spawn_file_actions_addclosefrom_np(&actions, 5);
    // Holding no folder of the recorder's busy (an unmount must not wait for it).
    posix_spawn_file_actions_addchdir_np(&actions, "/");
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // Its own session: a Ctrl+C meant for the recorder does not end it.
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK);
    std::vector<char*> argv;
    for (std::string& a : command)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int spawned = ::posix_spawn(&pid, argv[0], &actions, &attr, argv.data(), environ);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    if (readEnd >= 0)
        ::close(readEnd);
    if (holderFd >= 0)
        ::close(holderFd);
    if (spawned != 0 || readEnd < 0 || holderFd < 0) {
        ::close(fds[1]);
        return;
    }
    pipe_ = fds[1];
    pid_ = pid;
}

void GuardianProcess::stop() {
    if (pipe_ < 0)
        return;
    // The pipe closing wakes it; it finds the holder gone (removed before
    // this) and ends without waiting for the state's lock.
    ::close(pipe_);
    pipe_ = -1;
    const pid_t pid = std::exchange(pid_, -1);
    for (int i = 0; i < 100; ++i) {
        if (::waitpid(pid, nullptr, WNOHANG) != 0)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Slow to end (a loaded machine): reaped whenever it does, so no zombie
    // is left for the rest of the run.
    std::thread([pid] {
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
    }).detach();
}

} // namespace murmelo::pulse
