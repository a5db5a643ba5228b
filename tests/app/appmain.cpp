#include "support/testhome.h"

#include <QApplication>
#include <QStyleFactory>
#include <QTemporaryDir>
#include <gtest/gtest.h>

// The shell tests and the window-process tests need a QApplication; Fusion
// is the style the window runs with, so renders do not depend on the
// installed theme. The settings, the log and the Music folder live in a
// private home for the whole run: QSettings fixes its folder at first use,
// and no test may touch the user's own.
int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    if (home.isValid())
        murmelo::testing::usePrivateHome(home.path().toLocal8Bit());
    QApplication app(argc, argv);
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
