// The compatibility mode with devices that are not 48 kHz stereo: every file
// of a recording is in the device's own rate and channel count, the
// microphone (always 48 kHz stereo) brought into it, with the tones at their
// pitch and level and the file as long as the take.

#include "capture/alsa/alsabackend.h"
#include "capture/alsafixture.h"
#include "capture/nativeaudio.h"
#include "capture/recordingrequest.h"
#include "recording/recorder.h"
#include "support/eventloop.h"
#include "support/tempdir.h"

#include <QDir>
#include <QElapsedTimer>
#include <gtest/gtest.h>

namespace murmelo::test {
namespace {

constexpr int kTakeMs = 1200;
constexpr double kLevel = 0.5; // every fixture tone
constexpr double kLevelSlack = 0.07;
constexpr double kSilent = 0.02;

struct Device {
    const char* name;
    int rate;
    int channels;
    double hz;
};

const Device devices[] = {
    {alsadevice::kTone44k, 44100, 2, alsadevice::kToneFormatsHz},
    {alsadevice::kTone96k, 96000, 2, alsadevice::kToneFormatsHz},
    {alsadevice::kToneMono16, 48000, 1, alsadevice::kToneMono16Hz},
    {alsadevice::kToneSixChannels, 48000, 6, alsadevice::kToneFormatsHz},
};

/// What one saved file must hold, by the name it ends in.
struct Expected {
    const char* suffix;
    bool system;
    bool mic;
};

std::vector<Expected> filesFor(MicMode mode) {
    switch (mode) {
    case MicMode::off:
        return {{".m4a", true, false}};
    case MicMode::mix:
        return {{".m4a", true, true}};
    case MicMode::separate:
        return {
            {"-系统.m4a", true, false}, {"-合成.m4a", true, true}, {"-麦克风.m4a", false, true}};
    }
    return {};
}

std::string fileEndingIn(const std::filesystem::path& dir, const std::string& suffix) {
    for (const QString& f : QDir(QString::fromStdString(dir.string())).entryList(QDir::Files))
        if (f.toStdString().ends_with(suffix))
            return (dir / f.toStdString()).string();
    return {};
}

TEST(CompatFormats, EveryFileIsInTheDevicesLayoutWithBothTonesAndTheTakesLength) {
    for (const Device& d : devices) {
        auto backend =
            std::make_shared<alsa::AlsaBackend>([name = std::string(d.name)] { return name; });
        Recorder r(backend);
        for (MicMode mode : micmode::allCases) {
            SCOPED_TRACE(std::string(d.name) + ", microphone " + std::string(micmode::raw(mode)));
            murmelo::testing::TempDir dir;
            r.start(request(dir.path(), OutputFormat::m4a, mode,
                            QString::fromLatin1(alsadevice::kMic)));
            ASSERT_TRUE(murmelo::testing::waitUntil([&] { return r.isRecording(); }))
                << r.errorMessage().toStdString();
            QElapsedTimer take;
            take.start();
            murmelo::testing::runFor(kTakeMs);
            const double tookSec = double(take.elapsed()) / 1000;
            r.stop();
            ASSERT_TRUE(murmelo::testing::waitUntil(
                [&] { return r.state() == RecorderState::idle && !r.lastSaved().isEmpty(); },
                20000));
            r.waitForTasks();
            EXPECT_EQ(r.errorMessage(), QString());

            for (const Expected& e : filesFor(mode)) {
                SCOPED_TRACE(e.suffix);
                const std::string file = fileEndingIn(dir.path(), e.suffix);
                ASSERT_FALSE(file.empty());
                const NativeAudio a = decodeNative(file);
                EXPECT_EQ(a.rate, d.rate);
                EXPECT_EQ(a.channels, d.channels);
                // The microphone starts after the system audio, and a device
                // without a clock hands over a little ahead at the start.
                EXPECT_GT(a.seconds(), kTakeMs / 1000.0 - (e.system ? 0.15 : 0.6));
                EXPECT_LT(a.seconds(), tookSec + 0.6);
                const double system = a.tone(d.hz, 0.5, 1.0);
                const double mic = a.tone(alsadevice::kMicHz, 0.6, 1.0);
                if (e.system)
                    EXPECT_NEAR(system, kLevel, kLevelSlack);
                else
                    EXPECT_LT(system, kSilent);
                if (e.mic)
                    EXPECT_NEAR(mic, kLevel, kLevelSlack);
                else
                    EXPECT_LT(mic, kSilent);
            }
        }
    }
}

} // namespace
} // namespace murmelo::test
