// A capture device that goes away in the middle of a recording. The device
// reaches a sound server through ALSA's pulse plugin, and the test kills that
// server; it runs in a private server of its own, started for it.

#include "capture/alsa/alsabackend.h"
#include "capture/alsafixture.h"
#include "capture/audiocheck.h"
#include "capture/recordingrequest.h"
#include "recording/recorder.h"
#include "support/eventloop.h"
#include "support/tempdir.h"

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <sstream>

namespace murmelo::test {
namespace {

bool insidePrivateServer() {
    return std::getenv("MURMELO_SOUND_SERVER_PIDS") != nullptr;
}

/// Runs this one test again inside a private server; returns whether it held.
void expectInPrivateServer(const std::string& test) {
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    const ProcessResult r = run({std::string(MURMELO_SOURCE_DIR) + "/scripts/sound-server",
                                 "pulseaudio", "--", self, "--gtest_filter=" + test});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
}

void killServer() {
    std::istringstream pids(std::getenv("MURMELO_SOUND_SERVER_PIDS"));
    for (int pid = 0; pids >> pid;)
        ::kill(pid, SIGKILL);
}

/// Records from the device through the private server, kills the server
/// (during a pause, when `paused`), and checks that the recording ends as
/// interrupted and keeps what it captured.
void expectInterruptedAndSaved(bool paused) {
    murmelo::testing::TempDir dir;
    auto backend = std::make_shared<alsa::AlsaBackend>([] { return alsadevice::kViaServer; });
    Recorder r(backend);
    // A microphone that does not depend on the server, to see that it stays
    // off once the recording has ended.
    r.start(request(dir.path(), OutputFormat::m4a, MicMode::mix,
                    QString::fromLatin1(alsadevice::kSilence)));
    ASSERT_TRUE(murmelo::testing::waitUntil([&] { return r.isRecording(); }))
        << r.errorMessage().toStdString();
    murmelo::testing::runFor(1000);
    if (paused) {
        r.pause();
        r.waitForTasks();
        killServer();
        murmelo::testing::runFor(300);
        r.resume();
    } else {
        killServer();
    }

    ASSERT_TRUE(murmelo::testing::waitUntil(
        [&] { return r.state() == RecorderState::idle && !r.lastSaved().isEmpty(); }));
    EXPECT_TRUE(r.errorMessage().startsWith(QStringLiteral("采集中断：")))
        << r.errorMessage().toStdString();
    EXPECT_TRUE(r.errorMessage().contains(QLatin1String(alsadevice::kViaServer)))
        << r.errorMessage().toStdString();
    EXPECT_GT(seconds(decode(r.lastSaved().toStdString())), 0.7);

    int micMeterUpdates = 0;
    QObject::connect(&r, &Recorder::micLevelsChanged, [&] { ++micMeterUpdates; });
    murmelo::testing::runFor(500);
    EXPECT_EQ(micMeterUpdates, 0) << "the microphone runs after the recording ended";
}

TEST(AlsaDeviceGone, RecorderReportsTheInterruptionAndSavesWhatItCaptured) {
    if (!insidePrivateServer())
        return expectInPrivateServer(
            "AlsaDeviceGone.RecorderReportsTheInterruptionAndSavesWhatItCaptured");
    expectInterruptedAndSaved(false);
}

TEST(AlsaDeviceGone, AResumeThatCannotRestartTheDeviceEndsTheRecording) {
    if (!insidePrivateServer())
        return expectInPrivateServer(
            "AlsaDeviceGone.AResumeThatCannotRestartTheDeviceEndsTheRecording");
    expectInterruptedAndSaved(true);
}

} // namespace
} // namespace murmelo::test
