#pragma once

#include "capture/capturebackend.h"
#include "capture/pulse/pulsebackend.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace murmelo::test {

/// Collects what a capture delivers and checks how it is delivered: the
/// format, one chunk at a time, and always from one thread.
class Collector {
public:
    CaptureCallbacks callbacks();
    std::vector<float> samples();
    bool stopped() const { return stopped_.load(); }
    std::optional<Error> error();
    bool formatOk() const { return formatOk_.load(); }
    bool overlapped() const { return overlapped_.load(); }
    int threads();

private:
    std::mutex mutex_;
    std::vector<float> samples_;
    std::vector<std::thread::id> threads_;
    std::optional<Error> error_;
    std::atomic<bool> stopped_ = false;
    std::atomic<bool> formatOk_ = true;
    std::atomic<bool> inChunk_ = false;
    std::atomic<bool> overlapped_ = false;
};

/// One recording through a backend stream, timed by the test's clock.
class Recording {
public:
    Recording(CaptureBackend& backend, const RecordScope& scope);
    /// Starts (again); fails the test when it cannot.
    void start();
    void stop();
    /// Seconds between starts and stops, summed.
    double elapsed() const { return elapsed_; }
    Collector& collector() { return collector_; }
    std::vector<float> samples() { return collector_.samples(); }
    /// Seconds since the last start.
    double sinceStart() const;

private:
    using Clock = std::chrono::steady_clock;
    Collector collector_;
    std::unique_ptr<SystemAudioStream> stream_;
    Clock::time_point startedAt_;
    double elapsed_ = 0;
};

/// Sleeps until `seconds` after the recording's last start.
void sleepUntil(const Recording& r, double seconds);

std::unique_ptr<pulse::PulseBackend> connectBackend();

/// The running test program.
std::string selfPath();

} // namespace murmelo::test
