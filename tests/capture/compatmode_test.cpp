// The compatibility mode as a user meets it: no sound server at launch, the
// recorder and `murmelo record` capturing the ALSA device the settings name.

#include "app/capturebackends.h"
#include "capture/alsa/alsabackend.h"
#include "capture/alsafixture.h"
#include "capture/audiocheck.h"
#include "capture/recordingrequest.h"
#include "recording/recorder.h"
#include "storage/settings.h"
#include "support/eventloop.h"
#include "support/fakebackend.h"
#include "support/tempdir.h"

#include <cmath>
#include <filesystem>
#include <gtest/gtest.h>

namespace murmelo::test {
namespace {

const QString kNoCard = QStringLiteral("兼容模式需要先加载 ALSA 回环声卡（snd-aloop）。");

struct Format {
    int rate = 0;
    int channels = 0;
};

Format probe(const std::string& file) {
    const ProcessResult r =
        run({"ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries",
             "stream=sample_rate,channels", "-of", "default=noprint_wrappers=1", file});
    Format f;
    for (const auto& key : {std::string("sample_rate="), std::string("channels=")}) {
        const auto at = r.out.find(key);
        if (at == std::string::npos)
            continue;
        const int v = std::atoi(r.out.c_str() + at + key.size());
        (key[0] == 's' ? f.rate : f.channels) = v;
    }
    return f;
}

class CompatModeTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto s = Settings::open();
        s->clear();
        s->sync();
    }

    /// Starts a recording into the temporary folder and waits until it runs.
    void startRecording(Recorder& r, bool muteSpeaker = false) {
        r.start(request(dir.path(), OutputFormat::m4a, MicMode::off, {}, muteSpeaker));
        ASSERT_TRUE(murmelo::testing::waitUntil([&] { return r.isRecording(); }))
            << r.errorMessage().toStdString();
    }
    /// Stops and waits for the save; returns the saved file.
    std::string stopAndSave(Recorder& r) {
        r.stop();
        EXPECT_TRUE(murmelo::testing::waitUntil(
            [&] { return r.state() == RecorderState::idle && !r.lastSaved().isEmpty(); }));
        return r.lastSaved().toStdString();
    }

    murmelo::testing::TempDir dir;
};

TEST_F(CompatModeTest, WithoutASoundServerTheCompatibilityModeIsChosen) {
    auto backend = makeCaptureBackend();
    ASSERT_TRUE(backend) << backend.error().message;
    EXPECT_TRUE(compatibilityMode(**backend));
    // No permission to ask for, no application to list, no output to switch.
    EXPECT_TRUE((*backend)->captureAccess());
    auto content = (*backend)->shareableContent();
    ASSERT_TRUE(content);
    EXPECT_TRUE(content->applications.empty());
    EXPECT_EQ((*backend)->route().defaultOutputID(), std::nullopt);
    EXPECT_TRUE((*backend)->route().hasVirtualSink());

    Recorder r(*backend);
    EXPECT_TRUE(r.permissionGranted());
    r.refreshApps();
    murmelo::testing::drainEvents();
    r.waitForTasks();
    murmelo::testing::drainEvents();
    EXPECT_TRUE(r.apps().isEmpty());

    // The default device is the loopback card, which this system lacks.
    r.start(request(dir.path(), OutputFormat::mp3));
    ASSERT_TRUE(murmelo::testing::waitUntil([&] { return !r.errorMessage().isEmpty(); }));
    EXPECT_EQ(r.errorMessage(), kNoCard);
    EXPECT_EQ(r.state(), RecorderState::idle);
    EXPECT_FALSE(r.isRecording());

    murmelo::testing::FakeBackend fake;
    EXPECT_FALSE(compatibilityMode(fake));
}

TEST_F(CompatModeTest, RecordsTheDeviceTheSettingNamesInItsOwnFormat) {
    struct Case {
        const char* device;
        int channels;
        double hz;
        double amplitude; // as decoded to stereo: FFmpeg spreads mono at -3 dB
    };
    const Case cases[] = {
        {alsadevice::kToneStereo, 2, alsadevice::kToneStereoHz, 0.5},
        {alsadevice::kToneMono16, 1, alsadevice::kToneMono16Hz, 0.5 * std::sqrt(0.5)},
    };
    auto backend = makeCaptureBackend();
    ASSERT_TRUE(backend);
    Recorder r(*backend);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.device);
        // Read at each start: the same backend records the new device.
        Settings::setCompatCaptureDevice(QString::fromLatin1(c.device));
        // The speakers cannot be switched here; asking for it is no error.
        startRecording(r, /*muteSpeaker=*/true);
        EXPECT_EQ(r.errorMessage(), QString());
        murmelo::testing::runFor(1200);
        const std::string file = stopAndSave(r);
        ASSERT_FALSE(file.empty());
        const Format f = probe(file);
        EXPECT_EQ(f.rate, 48000);
        EXPECT_EQ(f.channels, c.channels);
        const auto samples = decode(file);
        EXPECT_GT(seconds(samples), 1.0);
        EXPECT_NEAR(toneAt(samples, c.hz, 0.2, 1.0), c.amplitude, 0.05);
    }
}

TEST_F(CompatModeTest, APausedRecordingRecordsNothing) {
    auto backend = std::make_shared<alsa::AlsaBackend>([] { return alsadevice::kToneStereo; });
    Recorder r(backend);
    startRecording(r);
    murmelo::testing::runFor(800);
    r.pause();
    murmelo::testing::runFor(2500);
    r.resume();
    murmelo::testing::runFor(800);
    const std::string file = stopAndSave(r);
    ASSERT_FALSE(file.empty());
    const auto samples = decode(file);
    // About 1.6 s recorded (plus what an unclocked device hands over at each
    // start); had the pause kept capturing, more than 4 s.
    EXPECT_GT(seconds(samples), 1.4);
    EXPECT_LT(seconds(samples), 3.3);
    EXPECT_NEAR(
        toneAt(samples, alsadevice::kToneStereoHz, seconds(samples) - 0.5, seconds(samples) - 0.1),
        0.5, 0.08)
        << "the capture did not go on after the resume";
}

TEST_F(CompatModeTest, TheMicrophoneComesFromAnAlsaCaptureDevice) {
    auto backend = std::make_shared<alsa::AlsaBackend>([] { return alsadevice::kSilence; });
    Recorder r(backend);
    r.start(request(dir.path(), OutputFormat::m4a, MicMode::mix,
                    QString::fromLatin1(alsadevice::kMic)));
    ASSERT_TRUE(murmelo::testing::waitUntil([&] { return r.isRecording(); }));
    murmelo::testing::runFor(1000);
    EXPECT_EQ(r.errorMessage(), QString());
    const auto samples = decode(stopAndSave(r));
    EXPECT_GT(toneAt(samples, alsadevice::kMicHz, 0.3, 0.8), 0.2);

    // A microphone that is gone falls back to ALSA's default one; this
    // configuration has none, so only the system audio is recorded.
    r.start(request(dir.path(), OutputFormat::m4a, MicMode::mix,
                    QStringLiteral("murmelo_unplugged_mic")));
    ASSERT_TRUE(murmelo::testing::waitUntil([&] { return r.isRecording(); }));
    EXPECT_EQ(r.errorMessage(), QStringLiteral("找不到麦克风设备，本次只录系统声音。"));
    murmelo::testing::runFor(300);
    EXPECT_FALSE(stopAndSave(r).empty());
}

TEST_F(CompatModeTest, HeadlessRecordUsesTheCompatibilityCapture) {
    Settings::setCompatCaptureDevice(QString::fromLatin1(alsadevice::kToneStereo));
    Settings::open()->sync();
    const std::string out = (dir / "out").string();
    const ProcessResult ok =
        run({MURMELO_EXECUTABLE, "record", "--seconds", "1", "--format", "m4a", "--out", out});
    ASSERT_EQ(ok.status, 0) << ok.err;
    const std::string file = ok.out.substr(0, ok.out.find('\n'));
    ASSERT_TRUE(file.starts_with(out)) << ok.out;
    const auto samples = decode(file);
    EXPECT_NEAR(toneAt(samples, alsadevice::kToneStereoHz, 0.2, 0.8), 0.5, 0.08);

    Settings::setCompatCaptureDevice(QStringLiteral("hw:Loopback,1"));
    Settings::open()->sync();
    const ProcessResult missing =
        run({MURMELO_EXECUTABLE, "record", "--seconds", "1", "--out", out});
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find(kNoCard.toStdString()), std::string::npos) << missing.err;
    EXPECT_EQ(missing.out, "");

    const ProcessResult app =
        run({MURMELO_EXECUTABLE, "record", "--seconds", "1", "--app", "mpv", "--out", out});
    EXPECT_EQ(app.status, 1);
    EXPECT_NE(app.err.find("兼容模式只能录整个系统"), std::string::npos) << app.err;
    EXPECT_EQ(app.out, "");
}

} // namespace
} // namespace murmelo::test
