// The compatibility capture against ALSA devices of the suite's own
// configuration (see alsafixture.h).

#include "capture/alsa/legacycapture.h"
#include "capture/alsafixture.h"
#include "capture/audiocheck.h"
#include "capture/capturebackend.h"

#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <mutex>
#include <set>
#include <thread>

namespace murmelo::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

/// What a capture delivered, and how.
struct Delivery {
    // Guards the fields below except the two atomics, because chunks arrive on the capture's
    // thread while the test thread reads.
    std::mutex mutex;
    std::vector<float> left; // channel 0, as interleaved stereo for the tone checks
    std::int64_t frames = 0;
    std::int64_t largestChunk = 0;
    std::int64_t chunks = 0;
    double rate = 0;
    std::uint32_t channels = 0;
    // Starts true and is combined with each chunk's result, so a single bad chunk turns it false
    // for good.
    bool allFloatInterleaved = true;
    std::set<std::thread::id> threads;
    // Set outside the mutex on purpose. A second chunk arriving during the first would merely wait
    // for the lock, and the overlap would go unnoticed.
    std::atomic<bool> inChunk = false;
    std::atomic<bool> overlapped = false;
    std::optional<Error> stoppedWith;

    // The callbacks keep a pointer to this object, so it must outlive the capture. The tests
    // declare the Delivery first, which makes it the last to be destroyed.
    CaptureCallbacks callbacks() {
        CaptureCallbacks c;
        c.onChunk = [this](const AudioChunk& chunk) {
            // exchange returns the previous value, so true here means that another call had not
            // finished yet.
            if (inChunk.exchange(true))
                overlapped = true;
            std::lock_guard guard(mutex);
            threads.insert(std::this_thread::get_id());
            ++chunks;
            frames += chunk.frameCount;
            largestChunk = std::max(largestChunk, chunk.frameCount);
            rate = chunk.sampleRate;
            channels = chunk.channels;
            // The order matters: the buffer count is checked before the first buffer is touched.
            // For 1024 stereo frames the size must be 1024 x 2 x 4 = 8192 bytes.
            const bool ok = chunk.isFloat() && !chunk.isNonInterleaved() &&
                            chunk.buffers.size() == 1 && chunk.buffers[0].data &&
                            chunk.buffers[0].bytes ==
                                std::size_t(chunk.frameCount) * chunk.channels * sizeof(float);
            allFloatInterleaved = allFloatInterleaved && ok;
            if (ok) {
                const auto* s = static_cast<const float*>(chunk.buffers[0].data);
                for (std::int64_t k = 0; k < chunk.frameCount; ++k) {
                    // Channel 0 of frame k lies at k * channels, so frame 3 of a stereo chunk is
                    // sample 6. It is stored twice because the tone checks expect stereo, whatever
                    // the device has.
                    left.push_back(s[k * chunk.channels]);
                    left.push_back(s[k * chunk.channels]);
                }
            }
            inChunk = false;
        };
        c.onStoppedWithError = [this](const Error& e) {
            std::lock_guard guard(mutex);
            stoppedWith = e;
        };
        return c;
    }
    // Takes the lock itself, so it must not be called while the caller holds it; std::mutex cannot
    // be locked twice by one thread. Tests that hold the guard read the field directly.
    std::int64_t framesSoFar() {
        std::lock_guard guard(mutex);
        return frames;
    }
};

double secondsSince(Clock::time_point t) {
    return std::chrono::duration<double>(Clock::now() - t).count();
}

TEST(LegacyCaptureTest, DeliversThePreparedToneInFloatPeriodsOfTheDevicesFormat) {
    struct Case {
        const char* device;
        std::uint32_t channels;
        double hz;
    };
    const Case cases[] = {
        {alsadevice::kToneStereo, 2, alsadevice::kToneStereoHz},
        // Integer samples only: converted to float on the capture thread.
        {alsadevice::kToneMono16, 1, alsadevice::kToneMono16Hz},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.device);
        Delivery d;
        alsa::LegacyCapture capture(c.device, d.callbacks());
        // Taken before start(), so that the elapsed time also covers the opening of the device and
        // the upper bound on frames holds.
        const auto began = Clock::now();
        ASSERT_TRUE(capture.start()) << c.device;
        std::this_thread::sleep_for(800ms);
        // Stopping comes before the results are read, so that the counts no longer change while
        // they are compared.
        capture.stop();
        const double elapsed = secondsSince(began);

        std::lock_guard guard(d.mutex);
        EXPECT_EQ(d.rate, 48000);
        EXPECT_EQ(d.channels, c.channels);
        EXPECT_EQ(capture.sampleRate(), 48000);
        EXPECT_EQ(capture.channels(), c.channels);
        EXPECT_TRUE(d.allFloatInterleaved);
        EXPECT_LE(d.largestChunk, 4096);
        // Every chunk of one run must come from the same thread.
        EXPECT_EQ(d.threads.size(), 1u);
        EXPECT_FALSE(d.overlapped);
        EXPECT_FALSE(d.stoppedWith.has_value());
        // A device without a clock is held to real time: no more than its
        // start-up allowance ahead of the wall clock.
        EXPECT_GT(d.frames, 0.3 * 48000 * 0.8);
        // With 0.8 s elapsed, at most 1.4 x 48000 = 67200 frames may have arrived.
        EXPECT_LT(d.frames, (elapsed + 0.6) * 48000);
        EXPECT_NEAR(toneAt(d.left, c.hz, 0.1, 0.5), 0.5, 0.05);
    }
}

TEST(LegacyCaptureTest, StartFailuresCarryTheirCodeAndText) {
    struct Case {
        const char* device;
        std::string domain;
        int code;
        std::string message; // exact, or the start of the device's own text
    };
    const std::string noCard = "兼容模式需要先加载 ALSA 回环声卡（snd-aloop）。";
    const std::string noChannels = "无法从回环声卡读取音频，请确认已加载 snd-aloop 并重启 App。";
    // A device that cannot be found gives code 20 whatever its name. Only the last case keeps the
    // "alsa" domain, with a negative errno value as its code.
    const Case cases[] = {
        // The loopback card's capture side where no such card exists.
        {"hw:Loopback,1", "murmelo", 20, noCard},
        {"murmelo_no_such_device", "murmelo", 20, noCard},
        {alsadevice::kMuLawOnly, "murmelo", 21, noChannels},
        {alsadevice::kMissingPlugin, "alsa", -ENXIO,
         std::string("回环声卡无法启动（") + alsadevice::kMissingPlugin + ": "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.device);
        Delivery d;
        alsa::LegacyCapture capture(c.device, d.callbacks());
        auto started = capture.start();
        ASSERT_FALSE(started);
        EXPECT_EQ(started.error().domain, c.domain);
        EXPECT_EQ(started.error().code, c.code);
        // The text after the device name is not fixed by this test, so only the beginning is
        // compared there. The other messages must match exactly.
        if (c.domain == "alsa")
            EXPECT_TRUE(started.error().message.starts_with(c.message)) << started.error().message;
        else
            EXPECT_EQ(started.error().message, c.message);
        // Stopping after a failed start must do no harm, and the short wait gives a stray thread
        // time to show itself by delivering frames.
        capture.stop();
        std::this_thread::sleep_for(50ms);
        EXPECT_EQ(d.framesSoFar(), 0);
        // A failed start can be tried again and fails the same way.
        auto again = capture.start();
        ASSERT_FALSE(again);
        EXPECT_EQ(again.error().code, c.code);
    }
}

// One Delivery serves both runs and its count is never reset, so a growing total after the second
// start proves new audio.
TEST(LegacyCaptureTest, StopTwiceDoesNothingAndAStartAfterAStopDeliversAgain) {
    Delivery d;
    alsa::LegacyCapture capture(alsadevice::kSilence, d.callbacks());
    // There is nothing to stop yet, and the start that follows must still work.
    capture.stop(); // before any start
    ASSERT_TRUE(capture.start());
    std::this_thread::sleep_for(200ms);
    capture.stop();
    // The count is taken after stop() has returned; a later chunk would raise it and fail the
    // comparison below.
    const std::int64_t afterStop = d.framesSoFar();
    EXPECT_GT(afterStop, 0);
    capture.stop();
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(d.framesSoFar(), afterStop) << "delivered while stopped";

    ASSERT_TRUE(capture.start());
    std::this_thread::sleep_for(200ms);
    capture.stop();
    capture.stop();
    std::lock_guard guard(d.mutex);
    EXPECT_GT(d.frames, afterStop);
    EXPECT_FALSE(d.overlapped);
    // One stereo pair is stored per frame, so frames / 48000 is the full length in seconds. The
    // level must be exactly zero across both runs.
    EXPECT_EQ(rmsAt(d.left, 0, double(d.frames) / 48000), 0.0);
}

TEST(LegacyCaptureTest, DestroyingARunningCaptureStopsIt) {
    Delivery d;
    {
        // The inner scope ends the capture's life while the Delivery lives on, so the destructor
        // alone has to end the callbacks.
        alsa::LegacyCapture capture(alsadevice::kToneStereo, d.callbacks());
        ASSERT_TRUE(capture.start());
        std::this_thread::sleep_for(100ms);
    }
    // Read once the destructor has run. An unchanged count 100 ms later shows that no thread went
    // on delivering.
    const std::int64_t frames = d.framesSoFar();
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(d.framesSoFar(), frames);
}

} // namespace
} // namespace murmelo::test
