/*
 * Gathers what a capture stream delivers and times the recording, so tests can judge both
 * afterwards. A Recording opens a stream with its Collector's callbacks; chunks then arrive
 * through them while the test thread sleeps and reads copies of the samples. A mutex guards the
 * collected data, and atomic flags carry the delivery checks. Failures to open or start are
 * reported through GoogleTest.
 */
#include "capture/capturetesting.h"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>

namespace murmelo::test {

// The callbacks hold a bare pointer to this Collector, so it must outlive the stream. Recording
// declares collector_ before stream_, which destroys the stream first.
CaptureCallbacks Collector::callbacks() {
    CaptureCallbacks c;
    c.onChunk = [this](const AudioChunk& chunk) {
        // exchange returns the previous value, so a chunk entering while another is still being
        // handled finds true.
        if (inChunk_.exchange(true))
            overlapped_ = true;
        // A stereo float frame takes 2 × 4 = 8 bytes: 480 frames must come as 3840 bytes.
        if (chunk.sampleRate != 48000 || chunk.channels != 2 || !chunk.isFloat() ||
            chunk.isNonInterleaved() || chunk.buffers.size() != 1 || chunk.frameCount < 1 ||
            chunk.buffers[0].bytes != static_cast<std::size_t>(chunk.frameCount) * 8)
            formatOk_ = false;
        {
            std::lock_guard guard(mutex_);
            const auto* f = static_cast<const float*>(chunk.buffers[0].data);
            samples_.insert(samples_.end(), f, f + chunk.frameCount * 2);
            const auto id = std::this_thread::get_id();
            if (std::ranges::find(threads_, id) == threads_.end())
                threads_.push_back(id);
        }
        inChunk_ = false;
    };
    c.onStoppedWithError = [this](const Error& e) {
        std::lock_guard guard(mutex_);
        error_ = e;
        // Set after error_, so a test that sees stopped() finds the error already stored.
        stopped_ = true;
    };
    return c;
}

std::vector<float> Collector::samples() {
    std::lock_guard guard(mutex_);
    return samples_;
}

std::optional<Error> Collector::error() {
    std::lock_guard guard(mutex_);
    return error_;
}

int Collector::threads() {
    std::lock_guard guard(mutex_);
    return static_cast<int>(threads_.size());
}

Recording::Recording(CaptureBackend& backend, const RecordScope& scope) {
    auto snapshot = backend.shareableContent();
    EXPECT_TRUE(snapshot.has_value()) << (snapshot ? "" : snapshot.error().message);
    auto stream = backend.createStream(snapshot ? *snapshot : ContentSnapshot{}, scope,
                                       collector_.callbacks());
    EXPECT_TRUE(stream.has_value()) << (stream ? "" : stream.error().message);
    if (stream)
        stream_ = std::move(*stream);
}

void Recording::start() {
    // A failed ASSERT leaves only this function; the calling test carries on.
    ASSERT_TRUE(stream_);
    auto started = stream_->start();
    ASSERT_TRUE(started.has_value()) << started.error().message;
    startedAt_ = Clock::now();
}

void Recording::stop() {
    if (!stream_)
        return;
    // It ran until the stop was asked for; the stop then waits for the audio
    // captured before it.
    elapsed_ += std::chrono::duration<double>(Clock::now() - startedAt_).count();
    stream_->stop();
}

double Recording::sinceStart() const {
    return std::chrono::duration<double>(Clock::now() - startedAt_).count();
}

void sleepUntil(const Recording& r, double seconds) {
    // Negative once that moment has passed; the call then returns at once.
    const double left = seconds - r.sinceStart();
    if (left > 0)
        std::this_thread::sleep_for(std::chrono::duration<double>(left));
}

std::unique_ptr<pulse::PulseBackend> connectBackend() {
    auto backend = pulse::PulseBackend::create();
    EXPECT_TRUE(backend.has_value()) << (backend ? "" : backend.error().message);
    return backend ? std::move(*backend) : nullptr;
}

std::string selfPath() {
    return std::filesystem::read_symlink("/proc/self/exe").string();
}

} // namespace murmelo::test

namespace murmelo::test {
namespace {
// Muted recordings in the tests are guarded as the application's are.
const bool guardianSet = [] {
    pulse::PulseRoute::setGuardianCommand({MURMELO_EXECUTABLE, "__route-guardian"});
    return true;
}();
} // namespace
} // namespace murmelo::test
