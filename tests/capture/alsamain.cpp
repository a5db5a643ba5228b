// The compatibility-mode suite's entry. It runs where no sound server can be
// reached: the server address points nowhere, and ALSA reads a configuration
// of the suite's own. Settings live in a private folder.

#include "capture/alsafixture.h"
#include "support/tempdir.h"

#include <QCoreApplication>
#include <cstdlib>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    murmelo::testing::TempDir dir;
    const std::string root = dir.path().string();
    // Inside a private server of its own (see devicegone_test.cpp) the suite
    // keeps that server's address.
    if (!std::getenv("MURMELO_SOUND_SERVER_PIDS"))
        setenv("PULSE_SERVER", (root + "/no-server/native").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
    setenv("XDG_STATE_HOME", (root + "/state").c_str(), 1);
    setenv("XDG_MUSIC_DIR", (root + "/music").c_str(), 1);
    murmelo::test::installAlsaConfiguration(root);

    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Murmelo"));
    QCoreApplication::setApplicationName(QStringLiteral("Murmelo"));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
