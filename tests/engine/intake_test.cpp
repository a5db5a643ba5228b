// The intake places the captures by the instants their chunks were captured,
// not by when a busy machine handed them over, and ends a run where it was
// asked to end.

#include "recording/intake.h"

#include <gtest/gtest.h>

using namespace murmelo;
using namespace std::chrono_literals;

namespace {

using Clock = Intake::Clock;

/// A chunk of `frames` stereo frames of 48 kHz audio; `isFloat` for the
/// system capture's format, 16-bit for the microphone's.
struct TestChunk {
    TestChunk(std::int64_t frames, bool isFloat, std::optional<Clock::time_point> captured)
        : floats(isFloat ? std::size_t(frames) * 2 : 0, 0.25f)
        , shorts(isFloat ? 0 : std::size_t(frames) * 2, 8000) {
        buffer.data = isFloat ? static_cast<const void*>(floats.data()) : shorts.data();
        buffer.bytes = isFloat ? floats.size() * sizeof(float) : shorts.size() * 2;
        chunk.sampleRate = 48000;
        chunk.formatFlags = isFloat ? AudioChunk::kFlagIsFloat : 0;
        chunk.channels = 2;
        chunk.frameCount = frames;
        chunk.buffers = std::span<const AudioBuffer>(&buffer, 1);
        chunk.captured = captured;
    }
    std::vector<float> floats;
    std::vector<std::int16_t> shorts;
    AudioBuffer buffer;
    AudioChunk chunk;
};

SaveJob filled(const Intake& intake) {
    SaveJob job;
    job.micMode = MicMode::mix;
    intake.fill(job);
    return job;
}

TEST(Intake, LinesTheMicrophoneUpByCaptureInstantsWhateverTheirArrival) {
    Intake intake;
    const auto t0 = Clock::now() - 1s;
    // The microphone's chunk, captured 30 ms after the system's, is handed
    // over first and the system's late, as a loaded machine might.
    intake.handleMic(TestChunk(1920, false, t0 + 30ms).chunk);
    intake.handleSystem(TestChunk(1920, true, t0).chunk);
    EXPECT_NEAR(filled(intake).micDelay, 0.030, 1e-6);
}

TEST(Intake, EndAtLeavesOutWhatWasCapturedAfterItUntilTheRestart) {
    Intake intake;
    const auto t0 = Clock::now() - 1s;
    intake.handleSystem(TestChunk(4800, true, t0).chunk); // 100 ms
    intake.endAt(t0 + 140ms);
    // Straddles the end: 40 ms of it are kept.
    intake.handleSystem(TestChunk(4800, true, t0 + 100ms).chunk);
    intake.handleSystem(TestChunk(4800, true, t0 + 200ms).chunk);
    EXPECT_EQ(intake.frames(), 4800 + 1920);
    intake.handleMic(TestChunk(4800, false, t0 + 200ms).chunk);
    EXPECT_EQ(filled(intake).mic.size(), 0u);
    // A chunk without its capture instant cannot be placed: it is kept.
    intake.handleSystem(TestChunk(480, true, std::nullopt).chunk);
    EXPECT_EQ(intake.frames(), 4800 + 1920 + 480);
    intake.markRestart();
    intake.handleSystem(TestChunk(4800, true, t0 + 400ms).chunk);
    EXPECT_EQ(intake.frames(), 4800 + 1920 + 480 + 4800);
}

TEST(Intake, AfterAPauseTheMicrophoneRejoinsWhereTheSystemAudioWas) {
    // 100 ms of system audio and some microphone before the pause; after it
    // the system resumes at t0 + 1 s and the microphone 10 ms later, so the
    // microphone's new run begins 110 ms into the recording: padded when it
    // ran shorter than the system before, trimmed when it ran longer, and
    // counted right when the system audio is not at the microphone's rate.
    struct Case {
        const char* what;
        double systemRate;
        std::int64_t micFramesBefore;
    };
    const Case cases[] = {
        {"microphone shorter before the pause", 48000, 3840},
        {"microphone longer before the pause", 48000, 5760},
        {"system at 44.1 kHz", 44100, 4800},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Intake intake;
        const auto t0 = Clock::now() - 2s;
        const auto systemFrames = std::int64_t(c.systemRate / 10);
        TestChunk system(systemFrames, true, t0);
        system.chunk.sampleRate = c.systemRate;
        intake.handleSystem(system.chunk);
        intake.handleMic(TestChunk(c.micFramesBefore, false, t0).chunk);
        intake.markRestart();
        TestChunk resumed(systemFrames, true, t0 + 1s);
        resumed.chunk.sampleRate = c.systemRate;
        intake.handleSystem(resumed.chunk);
        intake.handleMic(TestChunk(4800, false, t0 + 1s + 10ms).chunk);
        const SaveJob job = filled(intake);
        EXPECT_EQ(job.micDelay, 0.0);
        // The new run from 110 ms on at 48 kHz, less its frames that were trimmed.
        EXPECT_EQ(std::int64_t(job.mic.size() / 4), 5280 + 4800);
    }
}

} // namespace
