/*
 * Keeps the chosen output folder as a held path in memory, backed by a path and a bookmark in the
 * settings. Choosing a folder writes both and holds it; later lookups answer from the held path
 * and turn to the bookmark only when nothing is held. The target and lost-access queries both go
 * through resolve(), so either may take hold of the folder and rewrite the settings.
 */
#include "storage/folderaccess.h"

#include "storage/folderbookmark.h"
#include "storage/settings.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace murmelo {

FolderAccess& FolderAccess::shared() {
    static auto* instance = new FolderAccess;
    return *instance;
}

void FolderAccess::remember(const QString& folder) {
    if (folder.isEmpty())
        return;
    release();
    const QString path = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    Settings::setOutputFolder(path);
    // Without a bookmark the folder is still used until the application quits.
    if (const auto bookmark = FolderBookmark::create(path))
        Settings::setOutputFolderBookmark(*bookmark);
    hold(path);
}

std::optional<QString> FolderAccess::resolve() {
    if (scopedURL_)
        return scopedURL_;
    const auto data = Settings::outputFolderBookmark();
    if (!data)
        return std::nullopt;
    const auto resolved = FolderBookmark::resolve(*data);
    if (!resolved)
        return std::nullopt;
    hold(resolved->path);
    // A folder deleted and made again keeps its path but usually gets a new inode; storing a fresh
    // bookmark lets the next launch match it again.
    if (resolved->isStale) {
        release();
        Settings::setOutputFolder(resolved->path);
        if (const auto bookmark = FolderBookmark::create(resolved->path))
            Settings::setOutputFolderBookmark(*bookmark);
        hold(resolved->path);
    }
    return resolved->path;
}

QString FolderAccess::target() {
    return resolve().value_or(defaultFolder());
}

QString FolderAccess::defaultFolder() {
    QString music = QStandardPaths::writableLocation(QStandardPaths::MusicLocation);
    if (music.isEmpty())
        music = QDir::homePath() + QStringLiteral("/Music");
    return QDir::cleanPath(music + QStringLiteral("/Murmelo"));
}

bool FolderAccess::lostAccess() {
    // The stored path, not the bookmark, tells whether a folder was ever chosen, so a user on the
    // default folder is not told of a loss.
    if (Settings::outputFolder().isEmpty())
        return false;
    return !resolve().has_value();
}

void FolderAccess::hold(const QString& folder) {
    scopedURL_ = folder;
    accessing_ = FolderBookmark::startAccess(folder);
}

void FolderAccess::release() {
    // Access on Linux is a permission check only; there is nothing to close.
    accessing_ = false;
    scopedURL_.reset();
}

} // namespace murmelo
