#pragma once

#include <QString>
#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace murmelo::testing {

/// The bytes of the file at `p`; empty when it cannot be read. Read with
/// read(2), not a stream: libstdc++'s file streams throw on a read error,
/// which a /proc file of a process that has just ended gives (ESRCH).
inline std::vector<char> bytesOf(const std::filesystem::path& p) {
    std::vector<char> out;
    const int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return out;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            out.clear();
            break;
        }
        if (n == 0)
            break;
        out.insert(out.end(), buffer, buffer + n);
    }
    ::close(fd);
    return out;
}
inline std::vector<char> bytesOf(const QString& p) {
    return bytesOf(std::filesystem::path(p.toStdString()));
}

/// The file at `p` as text; empty when it cannot be read.
inline std::string textOf(const std::filesystem::path& p) {
    const std::vector<char> bytes = bytesOf(p);
    return {bytes.begin(), bytes.end()};
}

/// A fresh name for a file in the system temp folder, ending in `tag`.
inline std::string tempPath(const char* tag) {
    static std::atomic<int> counter = 0;
    return (std::filesystem::temp_directory_path() /
            ("murmelo-test-" + std::to_string(::getpid()) + "-" + std::to_string(++counter) + tag))
        .string();
}

/// `text` split at its newlines (no empty last line for a final newline).
inline std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

} // namespace murmelo::testing
