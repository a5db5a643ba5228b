/*
 * Keeps a text record of changes to undo, a lock file and one holder file per addHolder() call
 * together in one folder. Liveness rests on flock(2), not on file contents: a holder is live while
 * its lock is held, and pruneHolders() finds out by trying to take that lock. The record reaches
 * the disk through formatRecord() and comes back through parseRecord(). The record and holder
 * calls do not take lock() themselves, so a caller that needs several of them as one step keeps
 * the returned Lock alive around them.
 */
#include "capture/pulse/route/routestate.h"

#include "base/posixfile.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sstream>
#include <sys/file.h>
#include <unistd.h>

namespace murmelo::pulse {

namespace {

constexpr const char* kRecordName = "record";
// Neither erase() nor pruneHolders() unlinks this file: a flock belongs to the opened file, so a
// recreated one could be locked by a second process at the same time.
constexpr const char* kLockName = "lock";
constexpr const char* kHolderPrefix = "holder-";

int openFile(const std::filesystem::path& path, int flags) {
    int fd = -1;
    do {
        // O_CLOEXEC keeps the descriptor, and any flock on it, out of programs started with exec;
        // a plain fork still shares both.
        fd = ::open(path.c_str(), flags | O_CLOEXEC, 0600);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

bool flockRetrying(int fd, int operation) {
    while (::flock(fd, operation) != 0)
        if (errno != EINTR)
            return false;
    return true;
}

} // namespace

std::filesystem::path RouteState::defaultDirectory() {
    const char* state = std::getenv("XDG_STATE_HOME");
    std::filesystem::path base;
    // A relative XDG_STATE_HOME is ignored, since it would make the folder depend on the working
    // directory.
    if (state && *state == '/') {
        base = state;
    } else {
        const char* home = std::getenv("HOME");
        base = std::filesystem::path(home && *home ? home : "/tmp") / ".local" / "state";
    }
    return base / "Murmelo" / "route";
}

RouteState::RouteState(std::filesystem::path directory)
    : directory_(std::move(directory)) {}

RouteState::Lock::~Lock() {
    if (fd_ >= 0)
        ::close(fd_); // closing the only descriptor drops the flock
}

RouteState::Lock RouteState::lock() {
    std::error_code ec;
    // The error code overload does not throw; a folder that could not be made shows up as the
    // failed open below.
    std::filesystem::create_directories(directory_, ec);
    const int fd = openFile(directory_ / kLockName, O_RDWR | O_CREAT);
    if (fd < 0)
        return Lock(-1);
    if (!flockRetrying(fd, LOCK_EX)) {
        ::close(fd);
        return Lock(-1);
    }
    return Lock(fd);
}

std::optional<RouteRecord> RouteState::read() const {
    const int fd = openFile(directory_ / kRecordName, O_RDONLY);
    if (fd < 0)
        return std::nullopt;
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return parseRecord(text);
}

std::optional<std::string> RouteState::write(const RouteRecord& record) {
    std::error_code ec;
    std::filesystem::create_directories(directory_, ec);
    // On disk before the change it describes is made, even if the machine stops.
    auto written = posixfile::replaceAtomically(directory_ / kRecordName, formatRecord(record));
    // An empty result means success here, the reverse of read().
    if (written)
        return std::nullopt;
    return written.error().message;
}

void RouteState::erase() {
    ::unlink((directory_ / kRecordName).c_str());
}

std::optional<RouteState::Holder> RouteState::addHolder() {
    static std::atomic<unsigned> counter = 0;
    std::error_code ec;
    std::filesystem::create_directories(directory_, ec);
    Holder holder;
    // The pid separates processes and the counter separates holders within one, across all
    // RouteState objects: process 4711 makes holder-4711-0, then holder-4711-1.
    holder.path = directory_ / (std::string(kHolderPrefix) + std::to_string(::getpid()) + "-" +
                                std::to_string(counter.fetch_add(1)));
    holder.fd = openFile(holder.path, O_RDWR | O_CREAT | O_TRUNC);
    if (holder.fd < 0)
        return std::nullopt;
    if (!flockRetrying(holder.fd, LOCK_EX)) {
        ::close(holder.fd);
        ::unlink(holder.path.c_str());
        return std::nullopt;
    }
    return holder;
}

// Unlinks before closing, so the file is never visible unlocked under its name. Setting fd to -1
// makes a second release a no-op.
void RouteState::release(Holder& holder) {
    if (holder.fd < 0)
        return;
    ::unlink(holder.path.c_str());
    ::close(holder.fd);
    holder.fd = -1;
}

bool RouteState::pruneHolders() {
    bool live = false;
    std::error_code ec;
    // A missing folder sets ec and gives an empty range, so the answer is false.
    for (const auto& entry : std::filesystem::directory_iterator(directory_, ec)) {
        const std::string name = entry.path().filename().string();
        if (!name.starts_with(kHolderPrefix))
            continue;
        // A fresh open has its own flock state, so a holder of this same process also refuses the
        // lock and counts as live.
        const int fd = openFile(entry.path(), O_RDONLY);
        if (fd < 0)
            continue;
        // A lock we can take is one nobody holds any more.
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
            ::unlink(entry.path().c_str());
        else
            live = true;
        ::close(fd);
    }
    return live;
}

std::string formatRecord(const RouteRecord& record) {
    std::ostringstream out;
    // Written even when empty, so that a record with nothing else in it still parses back as a
    // record and not as nullopt.
    out << "default=" << record.previousDefault << '\n';
    if (record.createdModule)
        out << "module=" << *record.createdModule << '\n';
    for (const auto& [input, sink] : record.moved)
        out << "moved=" << input << ' ' << sink << '\n';
    return out.str();
}

std::optional<RouteRecord> parseRecord(const std::string& text) {
    RouteRecord record;
    std::istringstream in(text);
    bool any = false;
    for (std::string line; std::getline(in, line);) {
        // Splits at the first '=', so a sink name may contain more of them.
        const auto eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        const std::string key = line.substr(0, eq);
        const std::string value = line.substr(eq + 1);
        char* end = nullptr;
        if (key == "default") {
            record.previousDefault = value;
            any = true;
        } else if (key == "module") {
            const unsigned long module = std::strtoul(value.c_str(), &end, 10);
            // Refuses empty text, trailing characters ("7x" stops at the x) and values from
            // 0xffffffff up, which covers strtoul's overflow result.
            if (end != value.c_str() && *end == '\0' && module < 0xffffffffUL)
                record.createdModule = static_cast<std::uint32_t>(module);
            // A known key counts even when its number is refused: "module=x" alone gives a record
            // without a module.
            any = true;
        } else if (key == "moved") {
            const auto space = value.find(' ');
            if (space == std::string::npos)
                continue;
            const std::string number = value.substr(0, space);
            const unsigned long input = std::strtoul(number.c_str(), &end, 10);
            // "moved=12 my sink" stores "my sink" under 12, as only the first space separates; a
            // repeated index keeps the last line.
            if (end != number.c_str() && *end == '\0' && input < 0xffffffffUL)
                record.moved[static_cast<std::uint32_t>(input)] = value.substr(space + 1);
            any = true;
        }
    }
    if (!any)
        return std::nullopt;
    return record;
}

} // namespace murmelo::pulse
