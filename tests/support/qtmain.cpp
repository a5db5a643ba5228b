#include <QGuiApplication>
#include <gtest/gtest.h>

// Tests that need queued invocations or timers run inside a Qt application;
// the offscreen platform keeps them independent of any display.
int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
