/*
 * Tests whether a folder can take a recording and words the failure for the window or the command
 * line. prepare creates missing folders, then makes and deletes a file there; it returns the
 * system's text on failure and nothing on success. failureText and commandLineFailureText wrap
 * such a text and end it with their own hint.
 */
#include "engine/destination.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace murmelo::destination {

namespace {

const QString kWindowHint = QStringLiteral("\n请点左下角「选择…」重新指定一个可写的文件夹。");
const QString kCommandLineHint = QStringLiteral("\n请用 --out 指定一个可写的文件夹。");

QString systemText(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace

std::optional<QString> prepare(const QString& folder) {
    if (folder.isEmpty())
        return systemText(ENOENT);
    const std::filesystem::path path(folder.toStdString());
    std::error_code ec;
    std::filesystem::create_directories(path, ec);
    if (ec)
        return QString::fromLocal8Bit(ec.message().c_str());
    if (!std::filesystem::is_directory(path, ec))
        return systemText(ec ? ec.value() : ENOTDIR);
    // Only a file actually made there proves the folder writable: permissions
    // alone miss read-only mounts, quotas and names too long for the system.
    std::string probe = (path / ".murmelo-probe-XXXXXX").string();
    // mkostemp fills in the X's in place, so afterwards probe holds the real name that unlink
    // needs.
    const int fd = ::mkostemp(probe.data(), O_CLOEXEC);
    if (fd < 0)
        return systemText(errno);
    ::close(fd);
    ::unlink(probe.c_str());
    return std::nullopt;
}

QString failureText(const QString& systemText) {
    return QStringLiteral("写文件失败：") + systemText + kWindowHint;
}

QString commandLineFailureText(const QString& systemText) {
    return QStringLiteral("写文件失败：") + systemText + kCommandLineHint;
}

// Swaps the window hint for the command-line one. It matches the exact ending, so a message
// without that hint comes back unchanged.
QString forCommandLine(const QString& message) {
    if (!message.endsWith(kWindowHint))
        return message;
    return message.left(message.size() - kWindowHint.size()) + kCommandLineHint;
}

} // namespace murmelo::destination
