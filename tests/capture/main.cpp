// The capture suite's entry: a Qt application around GoogleTest, and the
// child scenarios that run inside a nested private server of their own (the
// ones that kill or strip that server).

#include "capture/childscenarios.h"

#include <QCoreApplication>
#include <cstring>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc >= 3 && std::strcmp(argv[1], "--child") == 0)
        return murmelo::test::runChildScenario(argv[2]);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
