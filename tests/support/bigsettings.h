#pragma once

#include <cerrno>
#include <climits>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/inotify.h>
#include <unistd.h>

// A settings file grown to tens of megabytes by keys no version of the program
// reads (left by a misbehaving tool or a hand edit gone wrong), and a count of
// how often a file is read, to show that reading settings does not go back to
// such a file.
namespace murmelo::testing {

/// INI text holding `general` (whole lines, the program's own keys) under
/// [General], then junk keys there too until the text is `bytes` long. In the
/// program's own section they are parsed with its keys; QSettings would leave
/// a section of their own unparsed.
inline std::string bigSettingsText(const std::string& general, std::size_t bytes) {
    std::string text = "[General]\n" + general;
    text.reserve(bytes + 256);
    char line[160];
    for (unsigned i = 0; text.size() < bytes; ++i) {
        const int n = std::snprintf(line, sizeof line,
                                    "key%08u=a value no version of Murmelo reads, number %u\n", i,
                                    i * 2654435761u);
        text.append(line, static_cast<std::size_t>(n));
    }
    return text;
}

/// Writes bigSettingsText() to `file`, creating its folder.
inline bool writeBigSettingsFile(const std::filesystem::path& file, const std::string& general,
                                 std::size_t bytes) {
    std::error_code ec;
    std::filesystem::create_directories(file.parent_path(), ec);
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << bigSettingsText(general, bytes);
    return static_cast<bool>(out.flush());
}

/// Counts how often `file` is read: opened without write access (by this
/// process or any other) and closed again, from construction on. It watches
/// the file's folder rather than the file, so a file replaced by a rename (as
/// QSettings writes it) is still seen; a write opens the file for writing (to
/// check that it may) and uses temporary and lock files of other names. Opens
/// are watched too: the kernel merges an event into an identical one still
/// unread, so reads in a row would count as one.
class FileReads {
public:
    explicit FileReads(const std::filesystem::path& file)
        : name_(file.filename().string()) {
        fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (fd_ >= 0 &&
            ::inotify_add_watch(fd_, file.parent_path().c_str(), IN_OPEN | IN_CLOSE) < 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    ~FileReads() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    FileReads(const FileReads&) = delete;
    FileReads& operator=(const FileReads&) = delete;

    /// The reads since construction or the last call; -1 when the watch could
    /// not be set up or the kernel dropped events. Events are queued as they
    /// happen, so the reads of a child that has exited are all counted.
    int take() {
        if (fd_ < 0)
            return -1;
        int reads = 0;
        alignas(inotify_event) char buf[64 * (sizeof(inotify_event) + NAME_MAX + 1)];
        for (;;) {
            const ssize_t n = ::read(fd_, buf, sizeof buf);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return reads;
            for (ssize_t at = 0; at < n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(buf + at);
                if (e->mask & IN_Q_OVERFLOW)
                    return -1;
                if ((e->mask & IN_CLOSE_NOWRITE) && e->len > 0 && name_ == e->name)
                    ++reads;
                at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
            }
        }
    }

private:
    std::string name_;
    int fd_ = -1;
};

} // namespace murmelo::testing
