#include "base/posixfile.h"
#include "support/privatemount.h"
#include "support/process.h"
#include "support/tempdir.h"

#include <atomic>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <iterator>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace murmelo;
using namespace murmelo::testing;

namespace {

constexpr int kSkip = 77;

std::string contents(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

std::vector<char> pattern(std::size_t n) {
    std::vector<char> bytes(n);
    for (std::size_t i = 0; i < n; ++i)
        bytes[i] = char(i * 7 + i / 251);
    return bytes;
}

std::atomic<int> alarms = 0;
extern "C" void onAlarm(int) {
    ++alarms;
}

// Writes into a pipe that is full until a few timer signals have landed: the
// first interrupts a write part-way (a short write), the next ones before
// anything was taken (EINTR). The reader then takes it all.
int shortWritesAndInterruptions() {
    int fds[2];
    if (::pipe(fds) != 0)
        return 20;
    struct sigaction action {};
    action.sa_handler = onAlarm; // no SA_RESTART: the write returns early
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGALRM, &action, nullptr);
    sigset_t alarm;
    sigemptyset(&alarm);
    sigaddset(&alarm, SIGALRM);
    ::pthread_sigmask(SIG_BLOCK, &alarm, nullptr); // the reader never takes them
    std::string got;
    std::thread reader([&] {
        while (alarms < 4)
            std::this_thread::yield();
        char buffer[8192];
        for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;)
            got.append(buffer, std::size_t(n));
    });
    ::pthread_sigmask(SIG_UNBLOCK, &alarm, nullptr);
    const itimerval every{{0, 2000}, {0, 2000}};
    ::setitimer(ITIMER_REAL, &every, nullptr);
    const std::vector<char> bytes = pattern(1 << 20);
    std::size_t written = 0;
    const auto done = posixfile::writeAll(fds[1], bytes.data(), bytes.size(), written);
    const itimerval off{};
    ::setitimer(ITIMER_REAL, &off, nullptr);
    ::close(fds[1]);
    reader.join();
    if (!done)
        return 21;
    if (written != bytes.size() || got != std::string(bytes.begin(), bytes.end()))
        return 22;
    return alarms >= 4 ? 0 : 23;
}

// A size limit takes part of a write and refuses the rest: what landed is
// reported, and the error is the limit's.
int aSizeLimit(const std::filesystem::path& dir) {
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit small{64 * 1024, RLIM_INFINITY};
    if (::setrlimit(RLIMIT_FSIZE, &small) != 0)
        return 30;
    const auto fd = posixfile::openNoFollow(dir / "f", O_WRONLY | O_CREAT);
    if (!fd)
        return 31;
    const std::vector<char> bytes = pattern(100 * 1024);
    std::size_t written = 0;
    const auto done = posixfile::writeAll(*fd, bytes.data(), bytes.size(), written);
    (void)posixfile::closeFd(*fd);
    if (done || done.error().code != EFBIG)
        return 32;
    return written == 64 * 1024 && std::filesystem::file_size(dir / "f") == written ? 0 : 33;
}

// A full file system: ENOSPC, and again what landed is reported.
int aFullFileSystem(const std::filesystem::path& dir) {
    if (!privateMounts() || !mountSmallTmpfs(dir, 64 * 1024))
        return kSkip;
    const auto fd = posixfile::openNoFollow(dir / "f", O_WRONLY | O_CREAT);
    if (!fd)
        return 40;
    const std::vector<char> bytes = pattern(256 * 1024);
    std::size_t written = 0;
    const auto done = posixfile::writeAll(*fd, bytes.data(), bytes.size(), written);
    (void)posixfile::closeFd(*fd);
    if (done || done.error().code != ENOSPC)
        return 41;
    return written < bytes.size() && std::filesystem::file_size(dir / "f") == written ? 0 : 42;
}

// Written into the page cache without complaint, lost on the way to the
// device: only the flush says so, and the atomic replace does not report a
// file that is not on the disk.
int aDelayedWriteError(const std::filesystem::path& dir) {
    if (!privateMounts() || !mountDelayedFailure(dir / "work", dir / "disk", 64 * 1024))
        return kSkip;
    const auto fd = posixfile::openNoFollow(dir / "disk" / "f", O_WRONLY | O_CREAT);
    if (!fd)
        return 50;
    const std::vector<char> bytes = pattern(4 << 20);
    if (!posixfile::writeAll(*fd, bytes.data(), bytes.size()))
        return 51;
    const auto synced = posixfile::syncData(*fd);
    (void)posixfile::closeFd(*fd);
    if (synced)
        return 52;
    const auto replaced = posixfile::replaceAtomically(
        dir / "disk" / "g", std::string_view(bytes.data(), bytes.size()));
    return replaced ? 53 : 0;
}

int anExistingName(const std::filesystem::path& dir) {
    std::ofstream(dir / "from") << "new";
    std::ofstream(dir / "to") << "earlier";
    const auto renamed = posixfile::renameNoReplace(dir / "from", dir / "to");
    if (renamed || renamed.error().code != EEXIST)
        return 60;
    if (contents(dir / "from") != "new" || contents(dir / "to") != "earlier")
        return 61;
    return posixfile::renameNoReplace(dir / "from", dir / "free") && contents(dir / "free") == "new"
               ? 0
               : 62;
}

// A link planted where a file or folder is opened is refused, and what it
// points to is never written.
int aSymlink(const std::filesystem::path& dir) {
    std::ofstream(dir / "victim") << "theirs";
    std::filesystem::create_directory(dir / "theirs");
    std::filesystem::create_symlink(dir / "victim", dir / "link");
    std::filesystem::create_directory_symlink(dir / "theirs", dir / "folderlink");
    const auto opened = posixfile::openNoFollow(dir / "link", O_WRONLY | O_CREAT | O_TRUNC);
    if (opened || opened.error().code != ELOOP)
        return 70;
    const auto folder = posixfile::openFolder(dir / "folderlink");
    if (folder || folder.error().code != ELOOP)
        return 71;
    // The replace's temporary name, planted as a link.
    std::filesystem::create_symlink(dir / "victim", dir / "record.tmp");
    if (!posixfile::replaceAtomically(dir / "record", "mine"))
        return 72;
    if (contents(dir / "record") != "mine" || contents(dir / "victim") != "theirs")
        return 73;
    return std::filesystem::is_empty(dir / "theirs") ? 0 : 74;
}

} // namespace

// Every fault a write can meet, in a child each (signals, limits and mounts
// stay there). The mounted ones need root and skip without it.
TEST(PosixFile, ReportsEveryFaultAndLosesNothingItWasGiven) {
    struct Case {
        const char* what;
        std::function<int(const std::filesystem::path&)> body;
    };
    const Case cases[] = {
        {"short writes and EINTR", [](const auto&) { return shortWritesAndInterruptions(); }},
        {"a size limit (EFBIG)", aSizeLimit},
        {"an existing name", anExistingName},
        {"a symlink", aSymlink},
        {"a full file system (ENOSPC)", aFullFileSystem},
        {"a delayed write error on flush", aDelayedWriteError},
    };
    std::vector<std::string> skipped;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir tmp;
        const int code = runInChild([&] { return c.body(tmp.path()); });
        if (code == kSkip)
            skipped.push_back(c.what);
        else
            EXPECT_EQ(code, 0);
    }
    if (!skipped.empty())
        GTEST_SKIP() << "needs root and a private mount namespace: " << skipped.front()
                     << (skipped.size() > 1 ? " and more" : "");
}
