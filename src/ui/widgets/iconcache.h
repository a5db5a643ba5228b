#pragma once

#include <QDateTime>
#include <QHash>
#include <QIcon>
#include <QString>
#include <QStringList>

namespace murmelo::ui {

/// The icons of capturable applications, by application id (the playback
/// stream's binary name, else its application name). An icon is looked for,
/// in order: the icon name the stream announced (`application.icon_name`,
/// a theme name or an absolute file), resolved through the icon theme; the
/// `Icon=` of the application's `.desktop` file, found by the binary name
/// (the file's name, its `Exec=` program or its `StartupWMClass`) in the XDG
/// data directories; else there is none.
///
/// Every icon found is kept, as 32-point images, for the life of the cache
/// (a later change of the icon theme does not alter it); a failed lookup is
/// not remembered, so an application installed later gets its icon. The
/// `.desktop` files are read once into an index, and read again on a miss
/// at most every 30 seconds, so repeated misses do not touch the disk.
///
/// Main thread only.
class IconCache {
public:
    /// The one instance of the application, over the XDG data directories.
    static IconCache& shared();

    /// A cache over `dataDirs` (each holding an `applications` folder); the
    /// XDG data directories when empty.
    explicit IconCache(QStringList dataDirs = {});

    /// The icon of application `id`, or a null icon when there is none.
    /// `iconName` is the icon name its stream announced, when known.
    QIcon icon(const QString& id, const QString& iconName = {});

    /// Whether `id` has an icon in the cache (tests, diagnostics).
    bool isCached(const QString& id) const { return cache_.contains(id); }

private:
    static QIcon resolve(const QString& iconName);
    void indexDesktopFiles();

    QStringList dataDirs_;
    QHash<QString, QIcon> cache_;
    /// Lower-cased binary names, desktop-file names and window classes, to
    /// the `Icon=` value of the first matching `.desktop` file.
    QHash<QString, QString> desktopIcons_;
    QDateTime indexedAt_;
};

} // namespace murmelo::ui
