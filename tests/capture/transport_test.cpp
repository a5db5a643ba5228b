// The recorder's transport over the real servers: a recorder destroyed at
// once after its start, and quick pauses, resumes and stops, must leave no
// capture running that the user did not ask for.

#include "capture/audiocheck.h"
#include "capture/capturetesting.h"
#include "capture/micfixtures.h"
#include "capture/toneplayer.h"
#include "support/eventloop.h"

#include <gtest/gtest.h>

namespace murmelo::test {
namespace {

TonePlayer::Options playing() {
    TonePlayer::Options o;
    o.binary = "tone-440";
    o.name = o.binary;
    o.frequency = 440;
    return o;
}

class TransportOnServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(serverKind().empty()) << "run the capture tests through scripts/sound-server";
    }
};

TEST_F(TransportOnServerTest, RecorderDestroyedWhileConnectingStopsEverything) {
    TestMic mic("mic_gone");
    TonePlayer player(playing());
    auto backend = std::shared_ptr<CaptureBackend>(connectBackend());
    ASSERT_TRUE(backend);
    const int others = recordStreamsOn("speakers.monitor"); // the fixture's own readers
    // At once, and once the start has finished but its follow-up still waits.
    for (int waitMs : {0, 300, 0, 300}) {
        murmelo::testing::TempDir dir;
        {
            Recorder recorder(backend);
            RecordingRequest request;
            request.folder = QString::fromStdString(dir.path().string());
            request.mic = MicMode::mix;
            request.micDevice = QString::fromStdString(mic.source());
            recorder.start(request);
            sleepFor(std::chrono::milliseconds(waitMs));
        }
        murmelo::testing::drainEvents(); // a follow-up that was queued runs now
        EXPECT_TRUE(murmelo::testing::waitUntil(
            [&] {
                return recordStreamsOn(mic.source()) == 0 &&
                       recordStreamsOn("speakers.monitor") == others;
            },
            3000, 50));
        EXPECT_EQ(recordStreamsOn(mic.source()), 0);
        EXPECT_EQ(recordStreamsOn("speakers.monitor"), others);
    }
}

TEST_F(TransportOnServerTest, QuickStepsLeaveTheMicrophoneClosedWhenStoppedOrPaused) {
    TestMic mic("mic_quick");
    TonePlayer player(playing());
    struct Case {
        const char* steps;
        std::function<void(Recorder&)> run;
        RecorderState after;
    };
    const Case cases[] = {
        {"resume, stop",
         [](Recorder& r) {
             r.pause();
             r.waitForTasks();
             r.resume();
             r.stop();
         },
         RecorderState::idle},
        {"pause, resume, pause",
         [](Recorder& r) {
             r.pause();
             r.resume();
             r.pause();
         },
         RecorderState::paused},
    };
    const int others = recordStreamsOn("speakers.monitor"); // the fixture's own readers
    for (const Case& c : cases) {
        SCOPED_TRACE(c.steps);
        RecorderRig rig;
        rig.start(MicMode::mix, mic.source());
        rig.awaitRecording();
        EXPECT_TRUE(waitUntil([&] { return recordStreamsOn(mic.source()) == 1; }, kServerChangeMs,
                              kServerPollMs));
        c.run(*rig.recorder);
        ASSERT_TRUE(
            murmelo::testing::waitUntil([&] { return rig.recorder->state() == c.after; }, 10000));
        rig.recorder->waitForTasks();
        murmelo::testing::runFor(500); // nothing opens the microphone again
        EXPECT_EQ(rig.recorder->state(), c.after);
        EXPECT_EQ(recordStreamsOn(mic.source()), 0);
        if (c.after == RecorderState::paused) {
            EXPECT_EQ(recordStreamsOn("speakers.monitor"), others);
            rig.stopAndSave();
        }
    }
}

} // namespace
} // namespace murmelo::test
