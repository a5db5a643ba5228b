#pragma once

#include <QString>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace murmelo::testing {

/// The bytes of the file at `p`; empty when it cannot be read.
inline std::vector<char> bytesOf(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}
inline std::vector<char> bytesOf(const QString& p) {
    return bytesOf(std::filesystem::path(p.toStdString()));
}

/// The file at `p` as text; empty when it cannot be read.
inline std::string textOf(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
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
