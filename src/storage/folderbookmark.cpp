/*
 * Turns a directory into a short text record and back, using stat to tell whether the same
 * directory is still at the path. Making and resolving a bookmark read the identity through one
 * helper, so the stored and current numbers compare directly.
 */
#include "storage/folderbookmark.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <sys/stat.h>
#include <unistd.h>

namespace murmelo {

namespace {

// Text, so the settings file stays readable: a tag line, the device and the
// inode in decimal, then the path in UTF-8 up to the end (a path may hold
// line feeds, so it comes last).
constexpr QByteArrayView tag = "murmelo-bookmark-1";

struct Identity {
    quint64 device = 0;
    quint64 inode = 0;
};

// stat follows symbolic links, so a link to a directory gives the identity of its target. A failed
// stat, for whatever reason, counts as no directory.
std::optional<Identity> directoryIdentity(const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISDIR(st.st_mode))
        return std::nullopt;
    return Identity{static_cast<quint64>(st.st_dev), static_cast<quint64>(st.st_ino)};
}

} // namespace

std::optional<QByteArray> FolderBookmark::create(const QString& path) {
    if (path.isEmpty())
        return std::nullopt;
    const QString absolute = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    const auto id = directoryIdentity(absolute);
    if (!id)
        return std::nullopt;
    QByteArray data = tag.toByteArray();
    data += '\n' + QByteArray::number(id->device) + '\n' + QByteArray::number(id->inode) + '\n';
    data += absolute.toUtf8();
    return data;
}

std::optional<FolderBookmark::Resolved> FolderBookmark::resolve(const QByteArray& data) {
    // A missing line feed passes -1 down the chain, so testing c alone covers all three. For
    // "murmelo-bookmark-1\n5\n77\n/a" they are at 18, 20 and 23, and the path starts at 24.
    const qsizetype a = data.indexOf('\n');
    const qsizetype b = a < 0 ? -1 : data.indexOf('\n', a + 1);
    const qsizetype c = b < 0 ? -1 : data.indexOf('\n', b + 1);
    if (c < 0 || QByteArrayView(data).first(a) != tag)
        return std::nullopt;
    bool okDevice = false;
    bool okInode = false;
    const quint64 device = data.mid(a + 1, b - a - 1).toULongLong(&okDevice, 10);
    const quint64 inode = data.mid(b + 1, c - b - 1).toULongLong(&okInode, 10);
    const QString path = QString::fromUtf8(data.mid(c + 1));
    if (!okDevice || !okInode || !QDir::isAbsolutePath(path))
        return std::nullopt;
    const auto now = directoryIdentity(path);
    if (!now)
        return std::nullopt;
    return Resolved{path, now->device != device || now->inode != inode};
}

bool FolderBookmark::startAccess(const QString& path) {
    // Creating a file in a directory takes search permission as well as write permission.
    return !path.isEmpty() && directoryIdentity(path).has_value() &&
           ::access(QFile::encodeName(path).constData(), W_OK | X_OK) == 0;
}

} // namespace murmelo
