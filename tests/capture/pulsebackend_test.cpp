// The sound-server backend against the real server the suite runs on: tones of
// different frequencies are played by applications and found again in what the
// backend captures.

#include "capture/audiocheck.h"
#include "capture/capturetesting.h"
#include "capture/micfixtures.h"
#include "capture/pulse/pulseconnection.h"
#include "capture/toneplayer.h"

#include <gtest/gtest.h>

namespace murmelo::test {
namespace {

constexpr double kPresent = 0.1; // players play at amplitude 0.3
constexpr double kAbsent = 0.01;
constexpr double kSilent = 0.005;

/// Lets freshly started players reach the output (PipeWire wakes a suspended
/// sink first), so a tone is there from the recording's first moment.
void settle() {
    sleepFor(std::chrono::milliseconds(300));
}

TonePlayer::Options tone(std::string binary, double frequency, std::string sink = {},
                         bool pinned = false) {
    TonePlayer::Options o;
    o.pinned = pinned;
    o.name = binary + " player";
    o.binary = std::move(binary);
    o.frequency = frequency;
    o.sink = std::move(sink);
    return o;
}

class PulseBackendTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(serverKind().empty()) << "run the capture tests through scripts/sound-server";
        backend = connectBackend();
        ASSERT_TRUE(backend);
    }
    void TearDown() override {
        if (changedDefault)
            setDefaultSink("speakers");
    }
    /// The recording is as long as the time it ran: within 0.15 s here,
    /// which is well inside 0.5 s per minute for these short runs.
    static void expectRealTimeLength(Recording& r) {
        EXPECT_NEAR(seconds(r.samples()), r.elapsed(), 0.15);
    }
    static void expectDeliveredProperly(Recording& r) {
        EXPECT_TRUE(r.collector().formatOk());
        EXPECT_FALSE(r.collector().overlapped());
        EXPECT_EQ(r.collector().threads(), 1);
    }

    std::unique_ptr<pulse::PulseBackend> backend;
    bool changedDefault = false;
};

TEST_F(PulseBackendTest, StatusIsConnectedWithADefaultMonitor) {
    EXPECT_TRUE(backend->captureAccess());
    EXPECT_TRUE(backend->requestCaptureAccess());
    auto snapshot = backend->shareableContent();
    ASSERT_TRUE(snapshot);
    ASSERT_EQ(snapshot->displays.size(), 1u);
    EXPECT_EQ(snapshot->displays.front(), "speakers.monitor");
}

TEST_F(PulseBackendTest, SnapshotListsPlayingApplicationsByBinaryWithTheirNamesAndIcons) {
    TonePlayer a(tone("appA", 440));
    TonePlayer a2(tone("appA", 880));
    TonePlayer b({.binary = "appB",
                  .name = "Bee",
                  .frequency = 660,
                  .sink = {},
                  .amplitude = 0.3,
                  .pinned = false,
                  .iconName = "audio-x-generic"});
    auto snapshot = backend->shareableContent();
    ASSERT_TRUE(snapshot);
    std::vector<AppEntry> ours;
    for (const auto& app : snapshot->applications)
        if (app.id == "appA" || app.id == "appB")
            ours.push_back(app);
    // Every stream is listed; removing duplicates is the engine's part.
    EXPECT_EQ(ours, (std::vector<AppEntry>{{"appA", "appA player"},
                                           {"appA", "appA player"},
                                           {"appB", "Bee", "audio-x-generic"}}));
}

TEST(AppIdentity, BinaryFirstThenApplicationName) {
    struct Case {
        const char* binary;
        const char* name;
        std::string id;
        std::string display;
    };
    const Case cases[] = {
        {"firefox", "Firefox", "firefox", "Firefox"},
        {nullptr, "Music", "Music", "Music"},
        {"mpv", nullptr, "mpv", "mpv"},
        {nullptr, nullptr, "", ""},
    };
    for (const Case& c : cases) {
        pa_proplist* p = pa_proplist_new();
        if (c.binary)
            pa_proplist_sets(p, PA_PROP_APPLICATION_PROCESS_BINARY, c.binary);
        if (c.name)
            pa_proplist_sets(p, PA_PROP_APPLICATION_NAME, c.name);
        EXPECT_EQ(pulse::appIdOf(p), c.id);
        EXPECT_EQ(pulse::appNameOf(p), c.display);
        pa_proplist_free(p);
    }
}

TEST_F(PulseBackendTest, WholeSystemCapturesWhatPlaysInRealTime) {
    TonePlayer a(tone("appA", 440));
    TonePlayer b(tone("appB", 660, "headphones")); // not the default output
    settle();
    Recording r(*backend, RecordScope::system());
    r.start();
    sleepUntil(r, 2.0);
    r.stop();
    const auto s = r.samples();
    EXPECT_GT(toneAt(s, 440, 0.2, 1.9), kPresent);
    EXPECT_LT(toneAt(s, 660, 0.2, 1.9), kAbsent);
    expectRealTimeLength(r);
    expectDeliveredProperly(r);
}

TEST_F(PulseBackendTest, OneApplicationAmongTwoGivesOnlyItsTone) {
    TonePlayer a(tone("appA", 440));
    TonePlayer b(tone("appB", 660));
    settle();
    Recording r(*backend, RecordScope::app("appA"));
    r.start();
    sleepUntil(r, 2.0);
    r.stop();
    const auto s = r.samples();
    EXPECT_GT(toneAt(s, 440, 0.2, 1.9), kPresent);
    EXPECT_LT(toneAt(s, 660, 0.2, 1.9), kAbsent);
    expectRealTimeLength(r);
    expectDeliveredProperly(r);
}

TEST_F(PulseBackendTest, ApplicationWithTwoStreamsGivesBothInStep) {
    TonePlayer a1(tone("appA", 440));
    TonePlayer a2(tone("appA", 880, "headphones")); // on another output, still the app
    TonePlayer b(tone("appB", 660));
    settle();
    Recording r(*backend, RecordScope::app("appA"));
    r.start();
    sleepUntil(r, 2.0);
    r.stop();
    const auto s = r.samples();
    EXPECT_GT(toneAt(s, 440, 0.2, 1.9), kPresent);
    EXPECT_GT(toneAt(s, 880, 0.2, 1.9), kPresent);
    EXPECT_LT(toneAt(s, 660, 0.2, 1.9), kAbsent);
    // Summed sample by sample: the two tones are never cut in turn.
    for (double t = 0.3; t < 1.8; t += 0.1)
        EXPECT_GT(toneAt(s, 880, t, t + 0.1), kPresent) << "at " << t;
    expectRealTimeLength(r);
}

TEST_F(PulseBackendTest, StreamStartedDuringTheRecordingJoinsIt) {
    TonePlayer b(tone("appB", 660));
    settle();
    Recording r(*backend, RecordScope::app("appA"));
    r.start();
    sleepUntil(r, 0.8);
    TonePlayer a(tone("appA", 440));
    sleepUntil(r, 2.2);
    r.stop();
    const auto s = r.samples();
    EXPECT_LT(rmsAt(s, 0.05, 0.7), kSilent);
    EXPECT_GT(toneAt(s, 440, 1.3, 2.1), kPresent);
    EXPECT_LT(toneAt(s, 660, 0, 2.2), kAbsent);
    expectRealTimeLength(r);
}

TEST_F(PulseBackendTest, StreamEndingLeavesSilenceNothingElseAndTheFullLength) {
    TonePlayer b(tone("appB", 660));
    auto a = std::make_unique<TonePlayer>(tone("appA", 440));
    settle();
    Recording r(*backend, RecordScope::app("appA"));
    r.start();
    sleepUntil(r, 0.8);
    a.reset();
    TonePlayer c(tone("appC", 550)); // starts after appA ended; must not be caught either
    sleepUntil(r, 2.5);
    r.stop();
    const auto s = r.samples();
    EXPECT_GT(toneAt(s, 440, 0.2, 0.6), kPresent);
    EXPECT_LT(rmsAt(s, 1.2, 2.4), kSilent);
    EXPECT_LT(toneAt(s, 660, 0, 2.5), kAbsent);
    EXPECT_LT(toneAt(s, 550, 0, 2.5), kAbsent);
    expectRealTimeLength(r);
}

TEST_F(PulseBackendTest, PausedStreamGivesSilenceWithoutHoldingTheOtherBack) {
    TonePlayer a1(tone("appA", 440));
    TonePlayer a2(tone("appA", 880));
    settle();
    Recording r(*backend, RecordScope::app("appA"));
    r.start();
    sleepUntil(r, 0.7);
    a1.cork(true);
    sleepUntil(r, 1.6);
    a1.cork(false);
    sleepUntil(r, 2.6);
    r.stop();
    const auto s = r.samples();
    EXPECT_GT(toneAt(s, 440, 0.1, 0.6), kPresent);
    EXPECT_LT(toneAt(s, 440, 1.0, 1.5), kAbsent);
    EXPECT_GT(toneAt(s, 440, 2.0, 2.5), kPresent);
    for (double t = 0.2; t < 2.4; t += 0.1)
        EXPECT_GT(toneAt(s, 880, t, t + 0.1), kPresent) << "at " << t;
    expectRealTimeLength(r);
}

TEST_F(PulseBackendTest, DefaultSinkChangeMovesTheWholeSystemCaptureWithoutAGap) {
    // Pinned, so the server's own move of streams to the new default does not
    // carry the tones along: each tone tells which output was captured.
    TonePlayer a(tone("appA", 440, "speakers", true));
    TonePlayer b(tone("appB", 660, "headphones", true));
    settle();
    Recording r(*backend, RecordScope::system());
    r.start();
    sleepUntil(r, 1.0);
    changedDefault = true;
    pactl({"set-default-sink", "headphones"});
    // PipeWire's session manager makes the change on its own time, seconds
    // on a busy machine; the old output plays on until it has.
    ASSERT_TRUE(
        waitUntil([] { return defaultSink() == "headphones"; }, kServerChangeMs, kServerPollMs));
    const double changed = r.sinceStart();
    // PipeWire's new monitor stream can take two thirds of a second to
    // deliver; the old one plays on until it does.
    sleepUntil(r, changed + 1.9);
    r.stop();
    const auto s = r.samples();

    EXPECT_GT(toneAt(s, 440, 0.2, 0.9), kPresent);
    EXPECT_LT(toneAt(s, 660, 0.2, 0.9), kAbsent);
    EXPECT_GT(toneAt(s, 660, changed + 1.1, changed + 1.8), kPresent);
    EXPECT_LT(toneAt(s, 440, changed + 1.1, changed + 1.8), kAbsent);
    // Sound all the way through the switch.
    for (double t = 0.2; t < changed + 1.8; t += 0.05)
        EXPECT_GT(rmsAt(s, t, t + 0.05), 0.05) << "gap at " << t;
    expectRealTimeLength(r);
    expectDeliveredProperly(r);
}

TEST_F(PulseBackendTest, ApplicationStreamMovedToAnotherOutputIsFollowed) {
    // An id of its own: PipeWire's session manager remembers where an
    // application's stream was moved and sends its next streams there.
    TonePlayer a(tone("appMoved", 440, "speakers"));
    TonePlayer b(tone("appB", 660, "headphones")); // on the output appA moves to
    settle();
    Recording r(*backend, RecordScope::app("appMoved"));
    r.start();
    sleepUntil(r, 0.8);
    pactl({"move-sink-input", std::to_string(a.sinkInputIndex()), "headphones"});
    sleepUntil(r, 2.4);
    r.stop();
    const auto s = r.samples();
    EXPECT_GT(toneAt(s, 440, 0.2, 0.7), kPresent);
    EXPECT_GT(toneAt(s, 440, 1.4, 2.3), kPresent); // found again on the new output
    EXPECT_LT(toneAt(s, 660, 0, 2.4), kAbsent);    // and nothing else from there
    expectRealTimeLength(r);
}

TEST_F(PulseBackendTest, PauseAndResumeLeaveOutThePause) {
    for (const RecordScope& scope : {RecordScope::system(), RecordScope::app("appA")}) {
        SCOPED_TRACE(scope.isSystem() ? "system" : "app");
        TonePlayer a(tone("appA", 440));
        settle();
        Recording r(*backend, scope);
        r.start();
        sleepUntil(r, 1.0);
        r.stop();
        sleepFor(std::chrono::milliseconds(1000));
        r.start();
        sleepUntil(r, 1.0);
        r.stop();
        const auto s = r.samples();
        EXPECT_NEAR(seconds(s), 2.0, 0.2);
        expectRealTimeLength(r);
        EXPECT_GT(toneAt(s, 440, 0.2, 0.9), kPresent);
        EXPECT_GT(toneAt(s, 440, 1.2, 1.9), kPresent);
        expectDeliveredProperly(r);
    }
}

TEST_F(PulseBackendTest, SuspendedOutputStillRecordsSilenceInRealTime) {
    Recording r(*backend, RecordScope::system());
    r.start();
    sleepUntil(r, 0.5);
    pactl({"suspend-sink", "speakers", "1"});
    sleepUntil(r, 1.8);
    pactl({"suspend-sink", "speakers", "0"});
    sleepUntil(r, 2.5);
    r.stop();
    expectRealTimeLength(r);
    EXPECT_LT(rmsAt(r.samples(), 0, 2.5), kSilent);
}

TEST_F(PulseBackendTest, IdleSilenceIsRecordedInRealTime) {
    for (const RecordScope& scope : {RecordScope::system(), RecordScope::app("appA")}) {
        SCOPED_TRACE(scope.isSystem() ? "system" : "app");
        Recording r(*backend, scope);
        r.start();
        sleepUntil(r, 1.5);
        r.stop();
        expectRealTimeLength(r);
        EXPECT_LT(rmsAt(r.samples(), 0, 1.5), kSilent);
    }
}

} // namespace
} // namespace murmelo::test
