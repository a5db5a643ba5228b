#include "support/testhome.h"
#include <QGuiApplication>

#include <QTemporaryDir>
#include <gtest/gtest.h>

// Tests run inside a Qt application (queued invocations, timers) on the
// offscreen platform, with a private home so that settings, the log and the
// default output folder never touch the real user's files.
int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    if (qEnvironmentVariableIsEmpty("MURMELO_TEST_KEEP_HOME")) {
        murmelo::testing::usePrivateHome(home.path().toUtf8());
    }
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
