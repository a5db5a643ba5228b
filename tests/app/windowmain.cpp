#include <QApplication>
#include <QDir>
#include <QStyleFactory>
#include <QTemporaryDir>
#include <gtest/gtest.h>

// The shell tests need a QApplication; Fusion is the style the window runs with, so
// renders do not depend on the installed theme. The settings, the log and
// the Music folder live in a private home for the whole run: QSettings fixes
// its folder at first use, and no test may touch the user's own.
int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    if (home.isValid()) {
        const QByteArray root = home.path().toLocal8Bit();
        qputenv("HOME", root);
        qputenv("XDG_CONFIG_HOME", root + "/config");
        qputenv("XDG_STATE_HOME", root + "/state");
        qputenv("XDG_DATA_HOME", root + "/data");
    }
    QApplication app(argc, argv);
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
