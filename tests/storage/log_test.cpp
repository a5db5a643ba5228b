/*
 * Checks the form of a log line, where the log file lies and how writes reach it. The path follows
 * XDG_STATE_HOME as it is at the time of the call, so a test can move the log by changing that
 * variable and must put it back afterwards.
 */
#include "storage/log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using murmelo::Log;

namespace {

// Points the log at a fresh state folder for one test.
struct PrivateState {
    // Members are set up in the order they are declared, so the folder exists and the old value is
    // saved before the variable is overwritten.
    PrivateState()
        : previous(qgetenv("XDG_STATE_HOME")) {
        qputenv("XDG_STATE_HOME", dir.path().toUtf8());
    }
    ~PrivateState() { qputenv("XDG_STATE_HOME", previous); }
    QByteArray readLog() const {
        QFile f(Log::path());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    QTemporaryDir dir;
    QByteArray previous;
};

} // namespace

TEST(Log, LineIsUtcTimeTwoSpacesMessageAndLineFeed) {
    const QByteArray line = Log::line(QStringLiteral("启动 版本=1.0 (1) 声音服务=true"));
    const QRegularExpression shape(QStringLiteral(
        "^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ  启动 版本=1\\.0 \\(1\\) 声音服务=true\n$"));
    EXPECT_TRUE(shape.match(QString::fromUtf8(line)).hasMatch()) << line.toStdString();
}

TEST(Log, FirstWriteCreatesTheFolderAndLaterWritesAppend) {
    PrivateState state;
    EXPECT_EQ(Log::path(), state.dir.path() + "/Murmelo/Murmelo.log");
    Log::write(QStringLiteral("rec: 达到 1 分钟上限，自动停止"));
    QList<QByteArray> lines = state.readLog().split('\n');
    // One entry gives two parts, because the line feed at its end leaves an empty part after it.
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].endsWith("  rec: 达到 1 分钟上限，自动停止"));

    Log::write(QStringLiteral("two\nlines"));
    lines = state.readLog().split('\n');
    // The line feed inside the message is kept, so the second entry fills two lines and only the
    // first of them carries a time: three lines and the empty end.
    ASSERT_EQ(lines.size(), 4);
    EXPECT_TRUE(lines[0].endsWith("  rec: 达到 1 分钟上限，自动停止")); // never rewritten
    EXPECT_TRUE(lines[1].endsWith("  two"));
    EXPECT_EQ(lines[2], "lines");
}

TEST(Log, RelativeStateHomeIsIgnored) {
    const QByteArray previous = qgetenv("XDG_STATE_HOME");
    // The XDG rules accept only absolute paths here, so the default below the home directory is
    // used instead.
    qputenv("XDG_STATE_HOME", "relative/state");
    EXPECT_EQ(Log::path(), QDir::homePath() + "/.local/state/Murmelo/Murmelo.log");
    qputenv("XDG_STATE_HOME", previous);
}

TEST(Log, AnUnwritableLogIsDroppedSilently) {
    PrivateState state;
    // A folder where the file should be: it cannot be opened, even by root.
    ASSERT_TRUE(QDir().mkpath(Log::path()));
    Log::write(QStringLiteral("lost"));
    EXPECT_TRUE(QFileInfo(Log::path()).isDir());
}
