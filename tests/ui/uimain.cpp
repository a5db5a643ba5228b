#include "support/testhome.h"
#include <QApplication>
#include <QStyleFactory>

#include <QTemporaryDir>
#include <gtest/gtest.h>

// Views need a QApplication; Fusion is the style the window runs with, so
// renders do not depend on the installed theme. A private home keeps the
// settings the views write away from the real user's files.
int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    if (qEnvironmentVariableIsEmpty("MURMELO_TEST_KEEP_HOME")) {
        murmelo::testing::usePrivateHome(home.path().toUtf8());
    }
    QApplication app(argc, argv);
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
