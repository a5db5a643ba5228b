// Speakers that are not 48 kHz stereo, on the suite's server: the server
// converts what the recording takes, so every file is 48 kHz stereo with the
// system and microphone tones at their pitch and level and as long as the take.

#include "capture/audiocheck.h"
#include "capture/capturetesting.h"
#include "capture/micfixtures.h"
#include "capture/nativeaudio.h"
#include "capture/toneplayer.h"

#include <QElapsedTimer>
#include <csignal>
#include <gtest/gtest.h>

namespace murmelo::test {
namespace {

constexpr double kSystemHz = 440, kMicHz = 880;
constexpr double kPlayed = 0.3; // TonePlayer's amplitude
constexpr int kTakeMs = 1200;

TonePlayer::Options tone(double frequency, std::string sink) {
    TonePlayer::Options o;
    o.binary = "tone-" + std::to_string(int(frequency));
    o.name = o.binary;
    o.frequency = frequency;
    o.sink = std::move(sink);
    return o;
}

/// A null sink of the given layout made the default output for its lifetime,
/// kept rendering in small blocks as real speakers are.
class FormatSink {
public:
    FormatSink(std::string name, int rate, int channels)
        : name_(std::move(name))
        , previous_(defaultSink()) {
        module_ =
            loadModule({"module-null-sink", "sink_name=" + name_, "rate=" + std::to_string(rate),
                        "channels=" + std::to_string(channels),
                        "sink_properties=device.description=" + name_});
        EXPECT_TRUE(waitUntil([&] { return sinkExists(name_); }, kServerChangeMs, kServerPollMs));
        reader_ = spawn(
            {"parec", "--latency-msec=20", "--device=" + name_ + ".monitor", "--raw", "/dev/null"});
        EXPECT_TRUE(waitUntil(
            [&] {
                pactl({"set-default-sink", name_});
                return defaultSink() == name_;
            },
            kServerChangeMs, kServerPollMs));
    }
    ~FormatSink() {
        setDefaultSink(previous_);
        ::kill(reader_, SIGTERM);
        waitFor(reader_);
        unloadModule(module_);
    }
    FormatSink(const FormatSink&) = delete;
    FormatSink& operator=(const FormatSink&) = delete;
    const std::string& name() const { return name_; }

private:
    std::string name_;
    std::string previous_;
    std::uint32_t module_ = 0;
    int reader_ = -1;
};

struct Sink {
    const char* name;
    int rate;
    int channels;
    double pipewireSlack; // of the system tone's level; PulseAudio gives back what was played
};

// PipeWire's channel mixing of the stereo tone into a mono sink and of its
// monitor back to stereo does not give the same level from one server start
// to the next (4.6 dB quieter and 3 dB louder were both seen); the pitch and
// the length still hold.
const Sink sinks[] = {
    {"speakers_44k", 44100, 2, 0.05},
    {"speakers_96k", 96000, 2, 0.05},
    {"speakers_mono", 48000, 1, 0.15},
    {"speakers_6ch", 48000, 6, 0.05},
};

struct Expected {
    const char* suffix;
    bool system;
    bool mic;
};

std::vector<Expected> filesFor(MicMode mode) {
    switch (mode) {
    case MicMode::off:
        return {{".mp3", true, false}};
    case MicMode::mix:
        return {{".mp3", true, true}};
    case MicMode::separate:
        return {
            {"-系统.mp3", true, false}, {"-合成.mp3", true, true}, {"-麦克风.mp3", false, true}};
    }
    return {};
}

TEST(ServerFormats, SpeakersOfAnyLayoutRecordBothTonesAtTheirPitchLevelAndLength) {
    ASSERT_FALSE(serverKind().empty()) << "run the capture tests through scripts/sound-server";
    TestMic mic("mic_formats");
    TonePlayer voice(tone(kMicHz, mic.sink()));
    for (const Sink& s : sinks) {
        FormatSink speakers(s.name, s.rate, s.channels);
        TonePlayer system(tone(kSystemHz, speakers.name()));
        const double slack = serverKind() == "pipewire" ? s.pipewireSlack : 0.05;
        for (MicMode mode : micmode::allCases) {
            SCOPED_TRACE(std::string(s.name) + ", microphone " + std::string(micmode::raw(mode)));
            RecorderRig rig;
            rig.start(mode, mic.source());
            rig.awaitRecording();
            QElapsedTimer take;
            take.start();
            sleepFor(std::chrono::milliseconds(kTakeMs));
            const double tookSec = double(take.elapsed()) / 1000;
            rig.stopAndSave();
            EXPECT_TRUE(rig.recorder->errorMessage().isEmpty())
                << rig.recorder->errorMessage().toStdString();
            for (const Expected& e : filesFor(mode)) {
                SCOPED_TRACE(e.suffix);
                const std::string file = rig.fileEndingIn(e.suffix);
                ASSERT_FALSE(file.empty());
                const NativeAudio a = decodeNative(file);
                EXPECT_EQ(a.rate, 48000);
                EXPECT_EQ(a.channels, 2);
                EXPECT_GT(a.seconds(), kTakeMs / 1000.0 - (e.system ? 0.2 : 0.6));
                EXPECT_LT(a.seconds(), tookSec + 0.6);
                for (int channel : {0, 1}) {
                    SCOPED_TRACE(channel);
                    const double systemLevel = a.tone(kSystemHz, 0.5, 1.0, channel);
                    const double micLevel = a.tone(kMicHz, 0.6, 1.0, channel);
                    if (e.system)
                        EXPECT_NEAR(systemLevel, kPlayed, slack);
                    else
                        EXPECT_LT(systemLevel, 0.02);
                    if (e.mic)
                        EXPECT_NEAR(micLevel, kPlayed, 0.05);
                    else
                        EXPECT_LT(micLevel, 0.02);
                }
            }
        }
    }
}

} // namespace
} // namespace murmelo::test
