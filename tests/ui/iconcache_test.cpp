/*
 * Checks how an application id is turned into an icon. The tests build data directories in
 * temporary folders, with desktop files and single-coloured images, and tell by the colour at the
 * centre which source won. An announced icon name is tried first, then the desktop file matching
 * the id, with earlier directories before later ones. Hits are kept per id and misses are not, so
 * the order of lookups on one cache matters and some tests need a second cache.
 */
#include "ui/widgets/iconcache.h"

#include <QDir>
#include <QFile>
#include <QIcon>
#include <QImage>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

using murmelo::ui::IconCache;

namespace {

// Returns the path it was given so that a call can stand inside the text of an Icon= line.
QString writePng(const QString& path, const QColor& color) {
    // QImage::save() does not create missing directories.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QImage img(32, 32, QImage::Format_ARGB32);
    img.fill(color);
    img.save(path);
    return path;
}

// ASSERT_TRUE needs a function returning void, and a failure leaves this helper, not the calling
// test. The file is closed when f goes out of scope, so the contents are on disk before a cache
// reads them.
void writeFile(const QString& path, const QByteArray& text) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
}

// A null icon gives an empty image and so an invalid colour, which equals none of the expected
// ones.
QColor centre(const QIcon& icon) {
    return icon.pixmap(32).toImage().pixelColor(16, 16);
}

} // namespace

// Every id leads to a different rule: mpv matches the file name, exampleplayer the program in
// Exec, and chromium-browser the StartupWMClass regardless of case.
TEST(IconCache, FindsTheDesktopFileByNameProgramOrWindowClass) {
    QTemporaryDir data;
    const QByteArray red = writePng(data.filePath("red.png"), Qt::red).toUtf8();
    const QString apps = data.filePath("applications/");
    writeFile(apps + "mpv.desktop", "[Desktop Entry]\nName=mpv\nIcon=" + red + "\n");
    // The program is exampleplayer: the env wrapper, the FOO=1 assignment, the quotes and the
    // directory have to be skipped. That is also why the id "env" must find nothing.
    writeFile(apps + "org.example.Player.desktop",
              "[Desktop Entry]\nExec=env FOO=1 \"/opt/player/bin/exampleplayer\" %U\nIcon=" + red +
                  "\n");
    // Lies in a subfolder, so the search has to descend below applications/.
    writeFile(apps + "vendor/chromium.desktop",
              "[Desktop Entry]\nExec=/usr/lib/chromium/chromium\nStartupWMClass=Chromium-Browser\n"
              "Icon=" +
                  red + "\n");
    writeFile(apps + "hidden.desktop", "[Desktop Entry]\nHidden=true\nIcon=" + red + "\n");
    // The icon belongs to the action's group, not to [Desktop Entry], so it must not be used for
    // the application.
    writeFile(apps + "actiononly.desktop",
              "[Desktop Entry]\nName=x\n[Desktop Action new]\nIcon=" + red + "\n");
    IconCache cache({data.path()});

    struct Case {
        const char* id;
        bool found;
    };
    for (const Case c :
         {Case{"mpv", true}, Case{"exampleplayer", true}, Case{"chromium-browser", true},
          Case{"chromium", true}, Case{"hidden", false}, Case{"actiononly", false},
          Case{"env", false}, Case{"unknown", false}, Case{"", false}}) {
        SCOPED_TRACE(c.id);
        const QIcon icon = cache.icon(QString::fromUtf8(c.id));
        EXPECT_EQ(!icon.isNull(), c.found);
        // Asked after the lookup, so it shows what that lookup left behind.
        EXPECT_EQ(cache.isCached(QString::fromUtf8(c.id)), c.found) << "misses are not kept";
        if (c.found) {
            EXPECT_EQ(centre(icon), QColor(Qt::red));
        }
    }
}

TEST(IconCache, AnnouncedIconNameComesFirst) {
    QTemporaryDir data;
    const QByteArray red = writePng(data.filePath("red.png"), Qt::red).toUtf8();
    const QString blue = writePng(data.filePath("blue.png"), Qt::blue);
    writeFile(data.filePath("applications/mpv.desktop"), "[Desktop Entry]\nIcon=" + red + "\n");
    IconCache cache({data.path()});
    EXPECT_EQ(centre(cache.icon("mpv", blue)), QColor(Qt::blue));
    // No name is passed this time. The desktop file would give red, so blue can only come from the
    // earlier hit.
    EXPECT_EQ(centre(cache.icon("mpv")), QColor(Qt::blue)) << "kept for the id";

    // An announced name that does not resolve falls back to the desktop file.
    IconCache fresh({data.path()});
    // Needs the new cache, because the first one already holds blue for mpv.
    EXPECT_EQ(centre(fresh.icon("mpv", "no-such-icon-name-anywhere")), QColor(Qt::red));
}

TEST(IconCache, ThemeNamesResolveThroughTheIconTheme) {
    QTemporaryDir data;
    // Qt needs index.theme to learn the theme's directories; the image's file name without its
    // suffix is the icon name.
    writeFile(data.filePath("icons/hicolor/index.theme"),
              "[Icon Theme]\nName=Hicolor\nDirectories=32x32/apps\n\n[32x32/apps]\nSize=32\n"
              "Type=Fixed\n");
    writePng(data.filePath("icons/hicolor/32x32/apps/murmelo-test-player.png"), Qt::green);
    writeFile(data.filePath("applications/themed.desktop"),
              "[Desktop Entry]\nIcon=murmelo-test-player\n");
    // The theme settings hold for the whole process. They are put back before the first ASSERT,
    // since a failing one returns at once and would leave the test theme to later tests.
    const QStringList oldPaths = QIcon::themeSearchPaths();
    const QString oldTheme = QIcon::themeName();
    QIcon::setThemeSearchPaths({data.filePath("icons")});
    QIcon::setThemeName("hicolor");
    IconCache cache({data.path()});
    const QIcon announced = cache.icon("player", "murmelo-test-player");
    const QIcon viaDesktop = cache.icon("themed");
    QIcon::setThemeSearchPaths(oldPaths);
    QIcon::setThemeName(oldTheme);
    // Checked after the theme is gone again: what was found stays as found.
    ASSERT_FALSE(announced.isNull());
    ASSERT_FALSE(viaDesktop.isNull());
    // An icon that looked its name up again when drawn would no longer find the theme, so green
    // shows that the result does not depend on it.
    EXPECT_EQ(centre(announced), QColor(Qt::green));
}

// A miss is not remembered: the same id resolves once an icon is known.
TEST(IconCache, MissesAreRetriedAndHitsKept) {
    QTemporaryDir data;
    IconCache cache({data.path()});
    EXPECT_TRUE(cache.icon("player").isNull());
    const QString png = writePng(data.filePath("p.png"), Qt::red);
    EXPECT_FALSE(cache.icon("player", png).isNull());
    // With no name passed, no desktop file and the image deleted, the kept entry is the one source
    // left.
    QFile::remove(png);
    EXPECT_FALSE(cache.icon("player").isNull()) << "kept for the life of the cache";
}

TEST(IconCache, EarlierDataDirectoriesWin) {
    QTemporaryDir user, system;
    writeFile(user.filePath("applications/mpv.desktop"),
              "[Desktop Entry]\nIcon=" + writePng(user.filePath("u.png"), Qt::blue).toUtf8() +
                  "\n");
    writeFile(system.filePath("applications/mpv.desktop"),
              "[Desktop Entry]\nIcon=" + writePng(system.filePath("s.png"), Qt::red).toUtf8() +
                  "\n");
    // The order of this list decides: both directories have an mpv.desktop, and the blue one comes
    // first.
    IconCache cache({user.path(), system.path()});
    EXPECT_EQ(centre(cache.icon("mpv")), QColor(Qt::blue));
}

// Icon names come from any client of the sound server: devices, pipes, huge
// files and names that climb out of the theme are refused, quickly.
TEST(IconCache, RefusesIconNamesThatAreNoImageFile) {
    QTemporaryDir data;
    const QString fifo = data.filePath("pipe.png");
    // Opening a pipe for reading blocks until a writer appears, so a cache that simply opened the
    // name would hang here. /dev/zero is the opposite case: it opens but never ends.
    ASSERT_EQ(::mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
    QFile big(data.filePath("big.png"));
    ASSERT_TRUE(big.open(QIODevice::WriteOnly));
    // Gives the file a length of 8 MiB without the test having to write the data.
    big.resize(8 * 1024 * 1024);
    big.close();
    writePng(data.filePath("icons/hicolor/32x32/apps/ok.png"), Qt::red);
    IconCache cache({data.path()});
    for (const QString& name :
         {QString("/dev/zero"), fifo, big.fileName(), data.path(),
          QString("../../../icons/hicolor/32x32/apps/ok"), QString("hicolor/32x32/apps/ok")}) {
        SCOPED_TRACE(name.toStdString());
        // There is no desktop file for "player", so a refused name has no fallback and gives a
        // null icon. As misses are not kept, the same id can serve for every name.
        EXPECT_TRUE(cache.icon("player", name).isNull());
    }
    // The counter-check: the image that the two relative names point at is accepted under its
    // absolute path, so it was the form of the name that was refused.
    EXPECT_FALSE(cache.icon("player", data.filePath("icons/hicolor/32x32/apps/ok.png")).isNull());
}
