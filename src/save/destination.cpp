/*
 * Tests whether a folder can take a recording and words the failure for the window or the command
 * line. `prepare` returns the bare system text, which the two wording functions put between a
 * shared opening and their own hint on a last line. `forCommandLine` relies on that layout to swap
 * one hint for the other.
 */
#include "save/destination.h"

#include <QCoreApplication>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace murmelo::destination {

namespace {

// Looked up at each use: the catalogue is installed after static initialisation.
QString windowHint() {
    return QLatin1Char('\n') +
           QCoreApplication::translate("murmelo::destination",
                                       "请点左下角「选择…」重新指定一个可写的文件夹。");
}

QString commandLineHint() {
    return QLatin1Char('\n') +
           QCoreApplication::translate("murmelo::destination", "请用 --out 指定一个可写的文件夹。");
}

QString writeFailed(const QString& systemText) {
    return QCoreApplication::translate("murmelo::destination", "写文件失败：%1").arg(systemText);
}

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
    // Without an error code the path exists but is something else, hence ENOTDIR.
    if (!std::filesystem::is_directory(path, ec))
        return systemText(ec ? ec.value() : ENOTDIR);
    // Only a file actually made there proves the folder writable: permissions
    // alone miss read-only mounts, quotas and names too long for the system.
    std::string probe = (path / ".murmelo-probe-XXXXXX").string();
    // Fills in the X's inside `probe` itself, so the `unlink` below removes the file really made.
    const int fd = ::mkostemp(probe.data(), O_CLOEXEC);
    if (fd < 0)
        return systemText(errno);
    ::close(fd);
    ::unlink(probe.c_str());
    return std::nullopt;
}

QString failureText(const QString& systemText) {
    return writeFailed(systemText) + windowHint();
}

QString commandLineFailureText(const QString& systemText) {
    return writeFailed(systemText) + commandLineHint();
}

QString forCommandLine(const QString& message) {
    // Built in the current language, so it matches only messages worded in that language.
    const QString hint = windowHint();
    if (!message.endsWith(hint))
        return message;
    // Cuts the hint with its leading line break; the command line's hint brings its own.
    return message.left(message.size() - hint.size()) + commandLineHint();
}

} // namespace murmelo::destination
