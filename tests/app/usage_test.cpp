#include "support/tempdir.h"

#include <QProcess>
#include <gtest/gtest.h>

using namespace murmelo::testing;

// An option nobody takes is a usage error on the terminal, never a window
// that opens and ignores it. The window could start here (offscreen), so a
// regression shows as a process that does not end by itself.
TEST(UsageError, UnknownOptionWithoutCommandFailsWithTheHint) {
    TempDir tmp;
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    const QString root = QString::fromStdString(tmp.path().string());
    env.insert(QStringLiteral("HOME"), root + QStringLiteral("/home"));
    env.insert(QStringLiteral("XDG_STATE_HOME"), root + QStringLiteral("/state"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), root + QStringLiteral("/config"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(MURMELO_EXECUTABLE), {QStringLiteral("--bogus")});
    const bool finished = p.waitForFinished(120000);
    if (!finished) {
        p.kill();
        p.waitForFinished();
    }
    ASSERT_TRUE(finished) << "the window opened instead";
    const QString err = QString::fromUtf8(p.readAllStandardError());
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 2) << err.toStdString();
    EXPECT_TRUE(p.readAllStandardOutput().isEmpty());
    EXPECT_TRUE(err.contains(QStringLiteral("--bogus"))) << err.toStdString();
    EXPECT_TRUE(err.contains(QStringLiteral("murmelo --help"))) << err.toStdString();
}
