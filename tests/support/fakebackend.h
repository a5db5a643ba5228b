#pragma once

#include "capture/capturebackend.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace murmelo::testing {

/// How a fake capture lays out the chunks it delivers.
struct ChunkFormat {
    double sampleRate = 48000.0;
    std::uint32_t channels = 2;
    std::int64_t framesPerChunk = 480;
    bool planar = false;
    bool isFloat = true;
    /// The sample of `channel` at absolute frame `frame`, in −1…1.
    std::function<float(std::int64_t frame, std::uint32_t channel)> signal =
        [](std::int64_t, std::uint32_t) { return 0.25f; };
    /// Frames a stop still delivers before it returns, as the real system
    /// capture hands over the quarter second its mixer holds back.
    std::int64_t stopTailFrames = 12000;
};

/// A capture that behaves like a real one: it delivers chunks on a thread of
/// its own, one at a time and in order, in the layout asked for; it can fail
/// to start and can stop with an error mid-stream. The test decides when
/// chunks flow (`deliver`), so results do not depend on timing.
class FakeCapture {
public:
    explicit FakeCapture(ChunkFormat format);
    ~FakeCapture();

    Result<void> start(CaptureCallbacks callbacks);
    /// Delivers the tail (`stopTailFrames`, in whole chunks) and stops.
    void stop();
    bool running() const { return running_; }
    int starts() const { return starts_; }

    /// Delivers `chunks` chunks on the capture thread; returns once they have
    /// been handed over. Does nothing while stopped.
    void deliver(int chunks);
    /// Makes the capture thread report `error` and stop, as a server that
    /// went away would; returns once reported.
    void failWith(Error error);

    /// The next start fails with this error.
    void failNextStart(Error error);

    std::int64_t framesDelivered() const { return frame_; }

private:
    void run();
    void post(std::function<void()> job);
    /// Delivers `chunks` chunks; on the capture thread.
    void deliverNow(int chunks);

    ChunkFormat format_;
    CaptureCallbacks callbacks_;
    std::atomic<bool> running_ = false;
    int starts_ = 0;
    std::optional<Error> startError_;
    std::int64_t frame_ = 0;

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    std::deque<std::function<void()>> jobs_;
    std::uint64_t posted_ = 0;
    std::uint64_t finished_ = 0;
    bool quit_ = false;
    std::thread thread_;
};

class FakeStream final : public SystemAudioStream {
public:
    FakeStream(std::shared_ptr<FakeCapture> capture, CaptureCallbacks callbacks)
        : capture_(std::move(capture))
        , callbacks_(std::move(callbacks)) {}
    ~FakeStream() override { capture_->stop(); }
    Result<void> start() override { return capture_->start(callbacks_); }
    void stop() override { capture_->stop(); }

private:
    std::shared_ptr<FakeCapture> capture_;
    CaptureCallbacks callbacks_;
};

class FakeMic final : public MicSource {
public:
    /// `requested`, when given, receives the device each start asks for ("" for the default).
    explicit FakeMic(std::shared_ptr<FakeCapture> capture, std::vector<AppEntry>* devices,
                     std::optional<std::string>* requested = nullptr)
        : capture_(std::move(capture))
        , devices_(devices)
        , requested_(requested) {}
    Result<void> start(const std::optional<std::string>& deviceId,
                       CaptureCallbacks callbacks) override;
    void stop() override { capture_->stop(); }
    /// The device the last start opened ("" for the default).
    std::string openedDevice;

private:
    std::shared_ptr<FakeCapture> capture_;
    std::vector<AppEntry>* devices_;
    std::optional<std::string>* requested_;
};

/// Routing over a list of fake sinks; the silent sink can be made unavailable.
class FakeRoute final : public AudioRoute {
public:
    std::vector<AudioDevice> devices() override;
    std::optional<std::uint32_t> defaultOutputID() override { return defaultOutput; }
    bool setDefaultOutput(std::uint32_t id) override;
    std::optional<std::uint32_t> virtualSinkID() override;
    bool hasVirtualSink() override {
        // A slow server: the probe may still run when its caller goes away.
        ++probesStarted;
        std::this_thread::sleep_for(probeDelay);
        ++probesFinished;
        return virtualSinkPossible;
    }

    std::mutex mutex;
    std::vector<AudioDevice> sinks{{1, "Speakers"}};
    std::optional<std::uint32_t> defaultOutput = 1;
    bool virtualSinkPossible = true;
    std::chrono::milliseconds probeDelay{0};
    std::atomic<int> probesStarted = 0;
    std::atomic<int> probesFinished = 0;
    std::vector<std::uint32_t> switches;
    static constexpr std::uint32_t kVirtualId = 99;
};

/// A capture backend made of the fakes above.
class FakeBackend final : public CaptureBackend {
public:
    explicit FakeBackend(ChunkFormat system = {}, ChunkFormat mic = micFormat());

    static ChunkFormat micFormat() {
        ChunkFormat f;
        f.isFloat = false;
        f.stopTailFrames = 960; // the fragments queued when it stops
        f.signal = [](std::int64_t, std::uint32_t) { return 0.5f; };
        return f;
    }

    bool captureAccess() override { return access; }
    bool requestCaptureAccess() override {
        ++captureRequests;
        return access = accessAfterRequest;
    }
    Result<ContentSnapshot> shareableContent() override;
    Result<std::unique_ptr<SystemAudioStream>> createStream(const ContentSnapshot& snapshot,
                                                            const RecordScope& scope,
                                                            CaptureCallbacks callbacks) override;
    MicAuthorization micAuthorization() override { return micAuth; }
    void requestMicAccess(std::function<void(bool)> done) override;
    std::vector<AppEntry> availableMics() override { return mics; }
    std::unique_ptr<MicSource> createMicSource() override;
    AudioRoute& route() override { return routing; }

    /// Answers a pending microphone request, from another thread as a platform would.
    void answerMicRequest(bool granted);
    /// Whether a microphone request waits for its answer; the request may
    /// arrive on the recorder's worker, so this reads under a lock.
    bool micRequestPending();

    std::atomic<bool> access = true;
    bool accessAfterRequest = true;
    std::atomic<int> captureRequests = 0;
    ContentSnapshot snapshot{{"speakers.monitor"}, {}};
    std::optional<Error> snapshotError;
    std::atomic<int> snapshots = 0;
    std::optional<RecordScope> lastScope;
    MicAuthorization micAuth = MicAuthorization::Authorized;
    std::function<void(bool)> pendingMicRequest; // guarded by micRequestMutex
    std::mutex micRequestMutex;
    std::vector<AppEntry> mics{{"mic.builtin", "Built-in Microphone"}};
    /// The device the last microphone start asked for ("" for the default),
    /// whether or not it exists; none before the first start.
    std::optional<std::string> requestedMicDevice;
    FakeRoute routing;

    std::shared_ptr<FakeCapture> system;
    std::shared_ptr<FakeCapture> mic;
};

} // namespace murmelo::testing
