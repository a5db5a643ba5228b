#pragma once

#include "capture/pulse/pulseconnection.h"
#include "capture/pulse/timelinemixer.h"
#include "capture/recordscope.h"
#include "capture/systemaudiostream.h"

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

namespace murmelo::pulse {

/// The system-audio capture of one scope over a `PulseConnection`.
///
/// Whole system: one record stream on the monitor of the default sink; when the
/// default sink changes, the stream is moved to the new default's monitor (the
/// move is confirmed by reading the server's state, retried, and replaced by a
/// new stream opened before the old one closes if the server does not carry it
/// out). One application: one monitor stream per sink input of the
/// application (`PA_STREAM_DONT_MOVE`), opened and closed as the server reports
/// inputs appearing and ending.
///
/// Every stream feeds a `TimelineMixer`, its blocks placed at the instant the
/// loop read them, and every chunk carries the instant its first frame was
/// read so (`AudioChunk::captured`). The timeline is mixed as
/// the streams deliver (at least 40 ms at a time) and by a 100 ms timer of the loop when
/// nothing does, so chunks reach `onChunk` in order, on the loop's thread,
/// float32 stereo 48 kHz, and the recording is as long as the time it ran
/// (silence where nothing plays). If the connection is lost, what was captured
/// is delivered and `onStoppedWithError` reports the server's description.
///
/// `start()` and `stop()` block briefly on the server; they must not be
/// called on the loop's thread.
class PulseCaptureStream final : public SystemAudioStream, private ConnectionListener {
public:
    static constexpr std::uint32_t kRate = 48000;

    PulseCaptureStream(std::shared_ptr<PulseConnection> connection, RecordScope scope,
                       CaptureCallbacks callbacks);
    ~PulseCaptureStream() override;

    Result<void> start() override;
    void stop() override;

private:
    struct Member;

    void onServerStateChanged() override;
    void onConnectionLost(const Error& error) override;
    void onRouteSinkChanged() override;

    static void onTick(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* self);
    static void onRead(pa_stream* s, std::size_t bytes, void* member);
    static void onStreamState(pa_stream* s, void* member);
    static void onMoved(pa_stream* s, void* member);

    std::int64_t nowFrames() const;
    void tick();
    /// Emits the timeline up to real time less the latency, once a whole
    /// chunk is due.
    void mixDue();
    void reconcile();
    void reconcileSystem();
    /// The route sink's monitor while it is not the default; else none.
    std::uint32_t routeMonitor() const;
    /// Tells the connection whether this capture hears the route sink.
    void reportRouteSink();
    void retire(Member* m);
    void reconcileApp();
    Member* openMember(std::uint32_t source, std::uint32_t sinkInput);
    void closeMember(Member* m);
    void startMove(Member* m, std::uint32_t target);
    void checkMove(Member* m);
    void collectDead();
    /// Whether every delivering stream has delivered what it captured up to
    /// `at` (frames of our clock). Lock held.
    bool caughtUp(std::int64_t at) const;
    void deliver(std::span<const float> samples, std::int64_t frames);
    enum class Flush { no, yes };
    /// Emits what is due (with `Flush::yes`), closes every stream and the
    /// timer. Lock held.
    void finish(Flush flush);

    std::shared_ptr<PulseConnection> connection_;
    RecordScope scope_;
    CaptureCallbacks callbacks_;
    TimelineMixer mixer_;
    std::vector<std::unique_ptr<Member>> members_;
    TimeEventPtr timer_;
    pa_usec_t anchor_ = 0;
    // The anchor on the clock the engine's chunks are stamped with.
    std::chrono::steady_clock::time_point anchorClock_;
    bool running_ = false;
    bool needReconcile_ = false;
    // A stop waits for the last audio: the reads wake it.
    bool draining_ = false;
    // Sink inputs whose monitor stream died, with the sink they were on and
    // when to try again; a new sink (a move) lets them in at once.
    struct Blocked {
        std::uint32_t sink = PA_INVALID_INDEX;
        pa_usec_t until = 0;
    };
    std::map<std::uint32_t, Blocked> blocked_;
};

} // namespace murmelo::pulse
