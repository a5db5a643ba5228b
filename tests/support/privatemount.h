#pragma once

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sched.h>
#include <spawn.h>
#include <string>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace murmelo::testing {

/// File systems that fail the way a user's disk does, made in a mount
/// namespace of the calling process's own (call it in a forked child: the
/// mounts vanish with it and no one else ever sees them). Needs root; every
/// function returns false when the machine does not allow it, and the test
/// then skips.

/// Gives this process a private mount namespace.
inline bool privateMounts() {
    if (::geteuid() != 0 || ::unshare(CLONE_NEWNS) != 0)
        return false;
    return ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

/// Mounts a tmpfs of `bytes` at the existing folder `at`: writes past that
/// fail with ENOSPC.
inline bool mountSmallTmpfs(const std::filesystem::path& at, std::uint64_t bytes) {
    const std::string options = "size=" + std::to_string(bytes);
    return ::mount("murmelo-test", at.c_str(), "tmpfs", 0, options.c_str()) == 0;
}

inline bool runTool(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int spawned = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return false;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0)
        if (errno != EINTR)
            return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

/// Mounts at `at` an ext4 file system that believes it has megabytes free
/// but whose device (a loop device over a file on a tmpfs in `work`) has
/// only `room` bytes left: writes land in the page cache and succeed, and
/// the error shows only when they are flushed, as on a failing disk.
inline bool mountDelayedFailure(const std::filesystem::path& work, const std::filesystem::path& at,
                                std::uint64_t room) {
    const std::filesystem::path backing = work / "backing";
    std::error_code ec;
    std::filesystem::create_directories(backing, ec);
    std::filesystem::create_directories(at, ec);
    if (!mountSmallTmpfs(backing, 4 << 20))
        return false;
    const std::string image = (backing / "disk.img").string();
    if (::truncate(image.c_str(), 0) != 0 && errno != ENOENT)
        return false;
    std::ofstream{image};
    if (::truncate(image.c_str(), 32 << 20) != 0)
        return false;
    if (!runTool({"mkfs.ext4", "-q", "-F", "-E", "nodiscard,lazy_itable_init=1,lazy_journal_init=1",
                  image}) ||
        !runTool({"mount", "-o", "loop", image, at.string()}))
        return false;
    // Everything on the tmpfs but `room` goes to a filler file.
    struct statvfs vfs {};
    if (::statvfs(backing.c_str(), &vfs) != 0)
        return false;
    const std::uint64_t free = std::uint64_t(vfs.f_bavail) * vfs.f_frsize;
    if (free <= room)
        return true;
    std::ofstream filler((backing / "filler").string(), std::ios::binary);
    const std::vector<char> block(64 * 1024, 'f');
    for (std::uint64_t left = free - room; left > 0;) {
        const auto n = std::min<std::uint64_t>(left, block.size());
        filler.write(block.data(), std::streamsize(n));
        left -= n;
    }
    filler.flush();
    return bool(filler);
}

} // namespace murmelo::testing
