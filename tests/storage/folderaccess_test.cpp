/*
 * Checks how the chosen output folder is remembered, held and found again at the next launch.
 * Remembering a folder stores its path and a bookmark in the settings, and a new FolderAccess
 * works from those two values. When a path is stored but the bookmark leads to no folder, the
 * target falls back to the default music folder and lostAccess reports it. A next launch is played
 * either by a second FolderAccess in this process or by relaunch, which starts the test program
 * again as a child.
 */
#include "privatehome.h"
#include "storage/folderaccess.h"
#include "storage/folderbookmark.h"
#include "storage/settings.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace murmelo;

namespace {

// The settings store is shared by the whole process, so it is emptied before each test; otherwise
// a folder remembered by one test would be the stored choice in the next.
class FolderAccessTest : public ::testing::Test {
protected:
    void SetUp() override {
        murmelo::testing::resetSettings();
        ASSERT_TRUE(root.isValid());
    }

    // Uses EXPECT because the ASSERT macros return without a value and so only work in functions
    // returning void. A failure is recorded and the path is returned anyway.
    QString makeFolder(const QString& name) {
        const QString path = root.path() + QLatin1Char('/') + name;
        EXPECT_TRUE(QDir().mkpath(path));
        return path;
    }

    // Holds only while no user-dirs.dirs file names another music directory, so the test that
    // writes such a file removes it again.
    static QString musicDefault() {
        return murmelo::testing::privateHome() + QStringLiteral("/Music/Murmelo");
    }

    // Each test gets its own directory under the private home, deleted with its contents when the
    // fixture is destroyed.
    QTemporaryDir root{QDir::homePath() + QStringLiteral("/folders-XXXXXX")};
};

TEST_F(FolderAccessTest, FreshStartUsesMusicFolderAndStoresNothing) {
    FolderAccess access;
    EXPECT_EQ(FolderAccess::defaultFolder(), musicDefault());
    EXPECT_EQ(access.target(), musicDefault());
    // resolve answers only for a folder that was chosen, while target always has the default to
    // fall back on.
    EXPECT_EQ(access.resolve(), std::nullopt);
    EXPECT_FALSE(access.lostAccess());
    EXPECT_TRUE(Settings::open()->allKeys().isEmpty());
    // Nothing here creates folders.
    EXPECT_FALSE(QFileInfo::exists(musicDefault()));
}

TEST_F(FolderAccessTest, DefaultFolderFollowsTheXdgMusicDirectory) {
    const QString dirs = qEnvironmentVariable("XDG_CONFIG_HOME") + "/user-dirs.dirs";
    QDir().mkpath(QFileInfo(dirs).absolutePath());
    QFile f(dirs);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("XDG_MUSIC_DIR=\"$HOME/Musik\"\n");
    // QFile buffers what is written, so the file must be closed before defaultFolder reads it.
    f.close();
    EXPECT_EQ(FolderAccess::defaultFolder(), QDir::homePath() + "/Musik/Murmelo");
    QFile::remove(dirs);
    EXPECT_EQ(FolderAccess::defaultFolder(), musicDefault());
}

TEST_F(FolderAccessTest, RememberStoresPathAndBookmarkAndHoldsTheFolder) {
    const QString x = makeFolder("X");
    FolderAccess access;
    // The folder "sub" does not exist, so the path has to be cleaned as text: X/sub/..// becomes
    // X.
    access.remember(x + "/sub/..//");
    EXPECT_EQ(Settings::outputFolder(), x);
    const auto bookmark = Settings::outputFolderBookmark();
    ASSERT_TRUE(bookmark);
    const auto resolved = FolderBookmark::resolve(*bookmark);
    ASSERT_TRUE(resolved);
    EXPECT_EQ(resolved->path, x);
    EXPECT_FALSE(resolved->isStale);
    EXPECT_TRUE(access.isAccessing());

    // The held folder is answered without reading the store again.
    Settings::setOutputFolderBookmark("junk");
    Settings::setOutputFolder(QString());
    EXPECT_EQ(access.target(), x);
    EXPECT_EQ(access.resolve(), x);
}

TEST_F(FolderAccessTest, RememberingAnotherFolderReplacesTheFirst) {
    const QString x = makeFolder("X");
    const QString y = makeFolder("Y");
    ASSERT_EQ(::chmod(QFile::encodeName(y).constData(), 0555), 0);
    FolderAccess access;
    access.remember(x);
    ASSERT_TRUE(access.isAccessing());
    access.remember(y);
    EXPECT_EQ(access.target(), y);
    EXPECT_EQ(Settings::outputFolder(), y);
    EXPECT_EQ(FolderBookmark::resolve(*Settings::outputFolderBookmark())->path, y);
    // A read-only folder is still held; the save then reports the failed write.
    // Root may write anywhere, so the check passes for it.
    EXPECT_EQ(access.isAccessing(), ::geteuid() == 0);
    ::chmod(QFile::encodeName(y).constData(), 0755);
}

TEST_F(FolderAccessTest, NextLaunchWithValidBookmarkResolvesAndHolds) {
    const QString x = makeFolder("X");
    // The temporary object is gone at the end of this statement, as at the end of a run, so only
    // the stored path and bookmark are left for the next one.
    FolderAccess().remember(x);
    const QByteArray stored = *Settings::outputFolderBookmark();

    FolderAccess relaunched;
    EXPECT_EQ(relaunched.target(), x);
    EXPECT_TRUE(relaunched.isAccessing());
    EXPECT_FALSE(relaunched.lostAccess());
    // A bookmark that is still valid is not written again; only a stale one is renewed.
    EXPECT_EQ(*Settings::outputFolderBookmark(), stored);
    Settings::setOutputFolderBookmark("junk");
    EXPECT_EQ(relaunched.target(), x);

    // The same through a real new process reading the file.
    Settings::setOutputFolderBookmark(stored);
    // relaunch flushes the store before starting the child, so the good bookmark had to be put
    // back first or the child would read the junk one.
    const auto report = murmelo::testing::relaunch(QStringLiteral("folder"));
    EXPECT_EQ(report.value("target"), x);
    EXPECT_EQ(report.value("accessing"), "1");
    EXPECT_EQ(report.value("lostAccess"), "0");
    EXPECT_EQ(report.value("targetAgain"), x);
}

TEST_F(FolderAccessTest, FolderNameThatNeedsQuotingInTheFileSurvivesRelaunch) {
    // The comma, semicolon, equals sign and quotes have a meaning of their own in an INI file, and
    // the name also holds characters outside ASCII.
    const QString odd = makeFolder(QStringLiteral("录音, #1; a=b \"q\" @x"));
    FolderAccess().remember(odd);
    const auto report = murmelo::testing::relaunch(QStringLiteral("folder"));
    EXPECT_EQ(report.value("target"), odd);
    EXPECT_EQ(report.value("outputFolder"), odd);
}

TEST_F(FolderAccessTest, StaleBookmarkStillResolvesAndIsRenewed) {
    const QString x = makeFolder("X");
    FolderAccess().remember(x);
    const QByteArray old = *Settings::outputFolderBookmark();
    // Another directory now stands at the same path; the old one is kept so
    // its inode cannot be reused.
    ASSERT_TRUE(QDir().rename(x, x + ".old"));
    makeFolder("X");
    // Stale means that the path still leads to a directory, but not to the one the bookmark was
    // made for. The check makes sure the renewal below has a reason to happen.
    ASSERT_TRUE(FolderBookmark::resolve(old)->isStale);

    FolderAccess relaunched;
    EXPECT_EQ(relaunched.target(), x);
    EXPECT_TRUE(relaunched.isAccessing());
    // Read only after target has been asked, since by then the renewal must have reached the
    // store.
    const QByteArray renewed = *Settings::outputFolderBookmark();
    EXPECT_NE(renewed, old);
    EXPECT_FALSE(FolderBookmark::resolve(renewed)->isStale);
    EXPECT_EQ(Settings::outputFolder(), x);
}

TEST_F(FolderAccessTest, DeletedFolderFallsBackUntilThePathIsCleared) {
    const QString x = makeFolder("X");
    FolderAccess().remember(x);
    ASSERT_TRUE(QDir(x).removeRecursively());

    FolderAccess relaunched;
    EXPECT_EQ(relaunched.target(), musicDefault());
    EXPECT_TRUE(relaunched.lostAccess());
    // Asked twice because the first answer must not use up the lost state.
    EXPECT_TRUE(relaunched.lostAccess());
    // Nothing is rewritten behind the window's back.
    EXPECT_EQ(Settings::outputFolder(), x);
    EXPECT_TRUE(Settings::outputFolderBookmark());
    // The window clears the stored folder at start-up.
    Settings::setOutputFolder(QString());
    // The old bookmark is still stored here, so the empty path alone ends the lost state. The same
    // object notices it, which means the stored path is looked at again on each question.
    EXPECT_FALSE(relaunched.lostAccess());
    EXPECT_EQ(relaunched.target(), musicDefault());
}

TEST_F(FolderAccessTest, FolderReplacedByAFileDoesNotResolve) {
    const QString x = makeFolder("X");
    FolderAccess().remember(x);
    // The path still exists afterwards, but as a file; existence alone must not be enough to
    // resolve.
    ASSERT_TRUE(QDir().rmdir(x));
    QFile file(x);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    FolderAccess relaunched;
    EXPECT_EQ(relaunched.target(), musicDefault());
    EXPECT_TRUE(relaunched.lostAccess());
}

TEST_F(FolderAccessTest, PathWithoutBookmarkIsLostAccess) {
    // The folder exists and is usable, yet without a bookmark the stored path is not trusted on
    // its own.
    Settings::setOutputFolder(makeFolder("X"));
    FolderAccess access;
    EXPECT_TRUE(access.lostAccess());
    EXPECT_EQ(access.target(), musicDefault());
}

TEST_F(FolderAccessTest, DamagedBookmarkDataIsLostAccess) {
    const QString x = makeFolder("X");
    // Covers missing fields, a field that is no number, a negative one, a relative path, an
    // unknown version mark and bytes that are no text. Three entries end in the path of a folder
    // that does exist, so a lenient reader could accept them. The last one needs its length of 6
    // given because it contains a zero byte.
    const QByteArray damaged[] = {
        "",
        "murmelo-bookmark-1",
        "murmelo-bookmark-1\n1\n2",
        "murmelo-bookmark-1\nx\n2\n" + x.toUtf8(),
        "murmelo-bookmark-1\n1\n-2\n" + x.toUtf8(),
        "murmelo-bookmark-1\n1\n2\nrelative/path",
        "murmelo-bookmark-9\n1\n2\n" + x.toUtf8(),
        QByteArray("\xff\xfe\0\n\n\n", 6),
    };
    // With no path stored, lostAccess would be false whatever the bookmark holds, as on a fresh
    // start.
    Settings::setOutputFolder(x);
    for (const QByteArray& data : damaged) {
        SCOPED_TRACE(data.toStdString());
        Settings::setOutputFolderBookmark(data);
        FolderAccess access;
        EXPECT_TRUE(access.lostAccess());
        EXPECT_EQ(access.target(), musicDefault());
    }
}

TEST_F(FolderAccessTest, EmptyOrMissingFolderChoice) {
    const QString x = makeFolder("X");
    FolderAccess access;
    access.remember(x);
    const QByteArray bookmarkX = *Settings::outputFolderBookmark();

    // An empty choice is ignored: it neither clears the store nor lets go of the held folder.
    access.remember(QString());
    EXPECT_EQ(access.target(), x);
    EXPECT_EQ(Settings::outputFolder(), x);

    // No bookmark can be made for a folder that is not there: the previous
    // bookmark stays stored and the folder is used for this run.
    const QString missing = root.path() + "/missing";
    access.remember(missing);
    EXPECT_EQ(access.target(), missing);
    EXPECT_FALSE(access.isAccessing());
    // From here the stored path and the stored bookmark name different folders.
    EXPECT_EQ(Settings::outputFolder(), missing);
    EXPECT_EQ(*Settings::outputFolderBookmark(), bookmarkX);
}

} // namespace
