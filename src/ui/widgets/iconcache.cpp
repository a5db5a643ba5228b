#include "ui/widgets/iconcache.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QProcess>
#include <QStandardPaths>

namespace murmelo::ui {

namespace {

constexpr qint64 kReindexAfterMs = 30'000;
constexpr qint64 kMaxIconFileBytes = 4 * 1024 * 1024;

struct DesktopEntry {
    QString icon;
    QString exec;
    QString windowClass;
    bool hidden = false;
};

// Reads the keys of the [Desktop Entry] group; other groups (actions) are
// skipped, localized keys are ignored.
DesktopEntry readDesktopFile(const QString& path) {
    DesktopEntry entry;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        return entry;
    bool inMain = false;
    while (!f.atEnd()) {
        const QString line = QString::fromUtf8(f.readLine()).trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            inMain = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        if (!inMain || line.startsWith(QLatin1Char('#')))
            continue;
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq <= 0)
            continue;
        const QString key = line.first(eq).trimmed();
        const QString value = line.mid(eq + 1).trimmed();
        if (key == QLatin1String("Icon"))
            entry.icon = value;
        else if (key == QLatin1String("Exec"))
            entry.exec = value;
        else if (key == QLatin1String("StartupWMClass"))
            entry.windowClass = value;
        else if (key == QLatin1String("Hidden"))
            entry.hidden = value == QLatin1String("true");
    }
    return entry;
}

// The program an Exec= line starts: its first word without quotes, past an
// `env` prefix and its variable assignments.
QString execProgram(const QString& exec) {
    const QStringList words = QProcess::splitCommand(exec);
    for (qsizetype i = 0; i < words.size(); ++i) {
        const QString base = QFileInfo(words[i]).fileName();
        if (i == 0 && base == QLatin1String("env"))
            continue;
        if (i > 0 && QFileInfo(words[0]).fileName() == QLatin1String("env") &&
            words[i].contains(QLatin1Char('=')))
            continue;
        return base;
    }
    return {};
}

} // namespace

IconCache& IconCache::shared() {
    static IconCache cache;
    return cache;
}

IconCache::IconCache(QStringList dataDirs)
    : dataDirs_(dataDirs.isEmpty()
                    ? QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation)
                    : std::move(dataDirs)) {}

QIcon IconCache::icon(const QString& id, const QString& iconName) {
    if (const auto it = cache_.constFind(id); it != cache_.constEnd())
        return *it;
    if (id.isEmpty())
        return {};
    QIcon found = resolve(iconName);
    if (found.isNull()) {
        const QString key = id.toLower();
        if (!desktopIcons_.contains(key) &&
            (!indexedAt_.isValid() ||
             indexedAt_.msecsTo(QDateTime::currentDateTimeUtc()) > kReindexAfterMs))
            indexDesktopFiles();
        found = resolve(desktopIcons_.value(key));
    }
    if (found.isNull())
        return {};
    // Kept as 32-point images (and their double-density form), so a cached
    // icon stays as found even if the icon theme changes later.
    QIcon sized;
    for (const int px : {32, 64}) {
        const QPixmap pm = found.pixmap(QSize(px, px));
        if (!pm.isNull())
            sized.addPixmap(pm.width() == px
                                ? pm
                                : pm.scaled(px, px, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    }
    if (sized.isNull())
        return {};
    cache_.insert(id, sized);
    return sized;
}

QIcon IconCache::resolve(const QString& iconName) {
    if (iconName.isEmpty())
        return {};
    // The name comes from any client of the sound server: a path is read only
    // when it is a regular image-sized file (never a device, a pipe or a huge
    // file that would stall the window), and a theme name never reaches
    // outside the theme's folders.
    const QFileInfo file(iconName);
    if (file.isAbsolute()) {
        if (!file.isFile() || file.size() > kMaxIconFileBytes)
            return {};
        QImageReader reader(iconName);
        reader.setScaledSize(QSize(64, 64));
        const QImage image = reader.read();
        return image.isNull() ? QIcon() : QIcon(QPixmap::fromImage(image));
    }
    if (iconName.contains(QLatin1Char('/')) || iconName.startsWith(QLatin1Char('.')))
        return {};
    return QIcon::hasThemeIcon(iconName) ? QIcon::fromTheme(iconName) : QIcon();
}

void IconCache::indexDesktopFiles() {
    indexedAt_ = QDateTime::currentDateTimeUtc();
    desktopIcons_.clear();
    // Earlier directories (the user's own first) win, as in the XDG lookup.
    for (const QString& dir : dataDirs_) {
        QDirIterator it(dir + QStringLiteral("/applications"), {QStringLiteral("*.desktop")},
                        QDir::Files | QDir::Readable, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            const DesktopEntry entry = readDesktopFile(path);
            if (entry.hidden || entry.icon.isEmpty())
                continue;
            for (const QString& key :
                 {QFileInfo(path).completeBaseName(), execProgram(entry.exec), entry.windowClass})
                if (!key.isEmpty() && !desktopIcons_.contains(key.toLower()))
                    desktopIcons_.insert(key.toLower(), entry.icon);
        }
    }
}

} // namespace murmelo::ui
