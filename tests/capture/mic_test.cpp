// The microphone over the real servers, through the engine: the device list,
// mixed and separate recordings, a mono microphone, the fallback to the
// default, and how the microphone lines up with the system audio, also after
// a pause.

#include "capture/audiocheck.h"
#include "capture/capturetesting.h"
#include "capture/micfixtures.h"
#include "capture/toneplayer.h"
#include "support/eventloop.h"

#include <gtest/gtest.h>

namespace murmelo::test {
namespace {

// Three separate pitches, so that a tone in a recording identifies its source even when several
// play at once.
constexpr double kSystemHz = 440, kMicHz = 880, kOtherMicHz = 660;
constexpr double kAligned = 0.020; // seconds

TonePlayer::Options tone(double frequency, std::string sink = {}) {
    TonePlayer::Options o;
    o.binary = "tone-" + std::to_string(int(frequency));
    o.name = o.binary;
    o.frequency = frequency;
    o.sink = std::move(sink);
    return o;
}

/// The right channel of interleaved stereo, as the left of a new buffer.
std::vector<float> rightChannel(const std::vector<float>& samples) {
    // Dropping one sample shifts the interleaving: L0 R0 L1 R1 becomes R0 L1 R1, and the right
    // channel now sits where the left is read. The size test keeps begin() + 1 valid for an empty
    // buffer.
    return samples.size() < 2 ? std::vector<float>{}
                              : std::vector<float>(samples.begin() + 1, samples.end());
}

class MicOnServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(serverKind().empty()) << "run the capture tests through scripts/sound-server";
    }
};

TEST_F(MicOnServerTest, ListsMicrophonesByNameAndDescriptionWithoutMonitors) {
    TestMic mic("mic_list");
    auto backend = connectBackend();
    ASSERT_TRUE(backend);
    const auto mics = backend->availableMics();
    // The entry has to match in both id and description; TestMic derives the description by adding
    // -desc to its name.
    EXPECT_NE(std::ranges::find(mics, AppEntry{"mic_list", "mic_list-desc"}), mics.end());
    for (const AppEntry& m : mics)
        EXPECT_FALSE(m.id.ends_with(".monitor")) << m.id;
    EXPECT_EQ(backend->micAuthorization(), MicAuthorization::Authorized);
}

TEST_F(MicOnServerTest, NoMicrophoneAtAllRecordsTheSystemOnlyWithTheMessage) {
    auto backend = connectBackend();
    ASSERT_TRUE(backend);
    // The test depends on the microphones of earlier tests being unloaded by their destructors. It
    // has to ask before the backend is moved into the rig.
    ASSERT_TRUE(backend->availableMics().empty()) << "the test server has a microphone";
    TonePlayer system(tone(kSystemHz));
    RecorderRig rig(std::move(backend));
    rig.start(MicMode::mix);
    rig.awaitRecording();
    // Checked while the recording runs: the missing microphone is reported but does not stop the
    // system audio from being captured.
    EXPECT_EQ(rig.recorder->errorMessage(), QStringLiteral("找不到麦克风设备，本次只录系统声音。"));
    sleepFor(std::chrono::milliseconds(1500));
    const auto files = rig.stopAndSave();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_GT(toneAt(decode(files[0]), kSystemHz, 0.3, 1.2), 0.05);
}

TEST_F(MicOnServerTest, MixHoldsTheSystemToneAndTheMicrophoneToneInOneFile) {
    TestMic mic("mic_mix");
    TonePlayer system(tone(kSystemHz));
    TonePlayer voice(tone(kMicHz, mic.sink()));
    RecorderRig rig;
    rig.start(MicMode::mix, mic.source());
    rig.awaitRecording();
    sleepFor(std::chrono::milliseconds(2500));
    const auto files = rig.stopAndSave();
    ASSERT_EQ(files.size(), 1u);
    // An empty message rules out the fallback to system audio alone, which would also give a
    // single file.
    EXPECT_TRUE(rig.recorder->errorMessage().isEmpty())
        << rig.recorder->errorMessage().toStdString();
    const auto samples = decode(files[0]);
    EXPECT_GT(toneAt(samples, kSystemHz, 0.5, 2.0), 0.05);
    EXPECT_GT(toneAt(samples, kMicHz, 0.5, 2.0), 0.05);
}

TEST_F(MicOnServerTest, SeparateSavesSystemMicrophoneAndMixedFiles) {
    TestMic mic("mic_sep");
    TonePlayer system(tone(kSystemHz));
    TonePlayer voice(tone(kMicHz, mic.sink()));
    RecorderRig rig;
    rig.start(MicMode::separate, mic.source());
    rig.awaitRecording();
    sleepFor(std::chrono::milliseconds(2500));
    const auto files = rig.stopAndSave();
    // Only an expectation, so a wrong count still lets the loop below report which of the files is
    // missing or holds the wrong sound.
    EXPECT_EQ(files.size(), 3u);
    struct Expect {
        const char* suffix;
        bool system;
        bool mic;
    };
    for (const Expect& e : {Expect{"-系统.mp3", true, false}, Expect{"-麦克风.mp3", false, true},
                            Expect{"-合成.mp3", true, true}}) {
        SCOPED_TRACE(e.suffix);
        // Looks in the recording folder by suffix, so the order of the returned list does not
        // matter.
        const std::string file = rig.fileEndingIn(e.suffix);
        ASSERT_FALSE(file.empty());
        const auto samples = decode(file);
        EXPECT_EQ(toneAt(samples, kSystemHz, 0.5, 2.0) > 0.05, e.system);
        EXPECT_EQ(toneAt(samples, kMicHz, 0.5, 2.0) > 0.05, e.mic);
    }
}

TEST_F(MicOnServerTest, MonoMicrophoneIsHeardOnBothChannels) {
    // One channel: the source takes the front left of its sink, and the recording has to spread it
    // over both sides.
    TestMic mic("mic_mono", 1);
    TonePlayer voice(tone(kMicHz, mic.sink()));
    RecorderRig rig;
    rig.start(MicMode::separate, mic.source());
    rig.awaitRecording();
    sleepFor(std::chrono::milliseconds(2000));
    rig.stopAndSave();
    const std::string file = rig.fileEndingIn("-麦克风.mp3");
    ASSERT_FALSE(file.empty());
    const auto samples = decode(file);
    const double left = toneAt(samples, kMicHz, 0.5, 1.5);
    const double right = toneAt(rightChannel(samples), kMicHz, 0.5, 1.5);
    // The level is checked first because two silent channels would also agree. The tolerance is
    // relative: a left level of 0.2 accepts a right level from 0.19 to 0.21.
    EXPECT_GT(left, 0.05);
    EXPECT_NEAR(right, left, 0.05 * left);
}

TEST_F(MicOnServerTest, UnpluggedChoiceFallsBackToTheDefaultWithoutAMessage) {
    TestMic fallback("mic_default");
    TestMic chosen("mic_gone");
    // The server is shared by the suite, so the default is remembered here and put back on the
    // last line.
    const std::string previousDefault = pactlOut({"get-default-source"});
    pactl({"set-default-source", fallback.source()});
    // The change counts only once the server reports it; starting earlier could still resolve to
    // the old default.
    ASSERT_TRUE(waitUntil([&] { return pactlOut({"get-default-source"}) == fallback.source(); },
                          kServerChangeMs, kServerPollMs));
    // Only the fallback microphone gets a tone, so hearing it in the file proves which device was
    // recorded.
    TonePlayer heard(tone(kMicHz, fallback.sink()));
    // Unplugged before the recording starts, so the requested name no longer exists when the
    // recorder looks for it. The destructor's later unplug then does nothing.
    chosen.unplug();

    RecorderRig rig;
    rig.start(MicMode::separate, "mic_gone");
    rig.awaitRecording();
    sleepFor(std::chrono::milliseconds(2000));
    rig.stopAndSave();
    EXPECT_TRUE(rig.recorder->errorMessage().isEmpty())
        << rig.recorder->errorMessage().toStdString();
    const std::string file = rig.fileEndingIn("-麦克风.mp3");
    ASSERT_FALSE(file.empty());
    EXPECT_GT(toneAt(decode(file), kMicHz, 0.5, 1.5), 0.05);
    pactl({"set-default-source", previousDefault});
}

TEST_F(MicOnServerTest, DefaultThatIsAMonitorIsNotTakenForTheMicrophone) {
    TestMic mic("mic_first");
    const std::string previousDefault = pactlOut({"get-default-source"});
    // The monitor carries what the speakers play. Taking it for the microphone would put the 440
    // Hz tone into the microphone file, which the upper limit of 0.01 below catches.
    pactl({"set-default-source", "speakers.monitor"});
    TonePlayer system(tone(kSystemHz));
    TonePlayer voice(tone(kMicHz, mic.sink()));
    RecorderRig rig;
    // No device is named, so the choice is left to the default, which is the case under test.
    rig.start(MicMode::separate);
    rig.awaitRecording();
    sleepFor(std::chrono::milliseconds(2000));
    rig.stopAndSave();
    const std::string file = rig.fileEndingIn("-麦克风.mp3");
    ASSERT_FALSE(file.empty());
    const auto samples = decode(file);
    EXPECT_GT(toneAt(samples, kMicHz, 0.5, 1.5), 0.05);
    EXPECT_LT(toneAt(samples, kSystemHz, 0.5, 1.5), 0.01);
    pactl({"set-default-source", previousDefault});
}

TEST_F(MicOnServerTest, MicrophoneUnpluggedMidRecordingGoesOnWithAnotherNeverWithWhatPlays) {
    TestMic kept("mic_kept");
    TestMic pulled("mic_pulled");
    const std::string previousDefault = pactlOut({"get-default-source"});
    // The server rescues a stream to its default source: make that a monitor.
    pactl({"set-default-source", "speakers.monitor"});
    TonePlayer system(tone(kSystemHz));
    // Each microphone has its own pitch, so the file shows which one was being recorded before and
    // after the unplugging.
    TonePlayer first(tone(kOtherMicHz, pulled.sink()));
    TonePlayer second(tone(kMicHz, kept.sink()));
    RecorderRig rig;
    rig.start(MicMode::separate, pulled.source());
    rig.awaitRecording();
    murmelo::testing::runFor(1500);
    pulled.unplug();
    murmelo::testing::runFor(2000);
    rig.stopAndSave();
    const std::string file = rig.fileEndingIn("-麦克风.mp3");
    ASSERT_FALSE(file.empty());
    const auto samples = decode(file);
    // This window ends before the unplugging at about 1.5 s, so it can hold only the first
    // microphone.
    EXPECT_GT(toneAt(samples, kOtherMicHz, 0.3, 1.2), 0.05);
    // Measured back from the end, because the length depends on how long the switch takes. A file
    // of 3.5 s is checked from 2.5 to 3.3 s, well after the switch.
    EXPECT_GT(toneAt(samples, kMicHz, seconds(samples) - 1.0, seconds(samples) - 0.2), 0.05);
    // Covers the whole file, the moment of the switch included, since that is when the server
    // could move the stream to the monitor.
    EXPECT_LT(toneAt(samples, kSystemHz, 0, seconds(samples)), 0.01);
    pactl({"set-default-source", previousDefault});
}

// The echo microphone hears the burst on the speakers' right channel; the
// system capture has the left one. In the mixed file's left channel the
// system's burst and the microphone's copy must coincide.
void expectAligned(const std::vector<float>& mixed, double fromSec, double toSec) {
    // Both onsets are read from the same decoded channel, so a delay that encoding adds to the
    // whole file cancels out in the difference.
    const auto system = burstOnset(mixed, BurstFile::kLeftHz, fromSec, toSec);
    const auto mic = burstOnset(mixed, BurstFile::kRightHz, fromSec, toSec);
    // In a helper this assertion returns only from the helper. The calling test goes on, so a
    // missing first burst does not keep the second one from being checked.
    ASSERT_TRUE(system && mic) << "burst missing between " << fromSec << " and " << toSec;
    // Kept in the test report: how far apart the two were.
    ::testing::Test::RecordProperty("offset_us", static_cast<int>((*mic - *system) * 1e6));
    // The offset may go either way: with the system at 1.000 s, a microphone at 1.015 s passes and
    // one at 1.025 s fails.
    EXPECT_NEAR(*mic, *system, kAligned) << "system at " << *system << " s, microphone at " << *mic;
}

TEST_F(MicOnServerTest, MixLinesUpABurstHeardByBothWithinTwentyMilliseconds) {
    EchoMic mic;
    BurstFile burst;
    RecorderRig rig;
    rig.start(MicMode::mix, EchoMic::kName);
    rig.awaitRecording();
    sleepFor(std::chrono::milliseconds(800));
    // Returns only after the player has exited, so the wait that follows is extra time for the
    // microphone's copy to arrive before the stop.
    burst.play();
    sleepFor(std::chrono::milliseconds(500));
    const auto files = rig.stopAndSave();
    ASSERT_EQ(files.size(), 1u);
    // The huge upper bound means to the end of the file; burstOnset cuts it to the number of
    // frames present.
    expectAligned(decode(files[0]), 0, 1e9);
}

TEST_F(MicOnServerTest, MicrophoneStaysInStepAfterPauseAndResume) {
    EchoMic mic;
    BurstFile burst;
    RecorderRig rig;
    rig.start(MicMode::mix, EchoMic::kName);
    rig.awaitRecording();
    sleepFor(std::chrono::milliseconds(700));
    // The first burst is played before the pause and the second after the resume. A microphone
    // that lost or kept a different stretch of the pause than the system did would show up as an
    // offset in the second one only.
    burst.play();
    sleepFor(std::chrono::milliseconds(300));
    rig.recorder->pause();
    murmelo::testing::runFor(1200);
    rig.recorder->resume();
    murmelo::testing::runFor(900);
    burst.play();
    murmelo::testing::runFor(500);
    const auto files = rig.stopAndSave();
    ASSERT_EQ(files.size(), 1u);
    const auto mixed = decode(files[0]);
    // Both bursts are equally loud, so the search over the whole file stops at the earlier one.
    const auto first = burstOnset(mixed, BurstFile::kLeftHz, 0, 1e9);
    ASSERT_TRUE(first);
    // burstOnset reports only the first burst in its range, so the file is split 0.3 s after the
    // first onset. That is past the 30 ms burst and its copy, and well before the second, which
    // follows at least the 900 ms recorded after the resume.
    expectAligned(mixed, 0, *first + 0.3);
    expectAligned(mixed, *first + 0.3, 1e9);
}

} // namespace
} // namespace murmelo::test
