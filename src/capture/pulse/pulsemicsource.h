#pragma once

#include "capture/micsource.h"
#include "capture/pulse/clockfollower.h"
#include "capture/pulse/pulseconnection.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace murmelo::pulse {

/// The microphone over the sound server: one record stream on a non-monitor
/// source, 48 kHz stereo signed 16-bit interleaved, in small fragments.
///
/// The source is the one named by the device id; when that one is gone (or no
/// id is given) the server's default source, or, when the default is a monitor
/// (it records what plays, not a microphone), the first non-monitor source.
/// With no microphone at all, or one that cannot be opened, `start` fails.
/// When the source goes away mid-recording the server moves the stream to
/// its default source; should that be a monitor, the stream is moved on to a
/// microphone, and until it is on one it records silence, never what plays.
///
/// Threads. The stream's fragments arrive on the loop's thread, which also
/// runs the system capture; they are copied there, gathered into chunks of
/// 40 ms and handed to a thread of this source ("murmelo.mic") that calls
/// `onChunk` one chunk at a time, in order. The loop's thread never waits for the engine, and the
/// microphone's conversion and append never hold up the system capture.
///
/// Timing. Every chunk carries when its first frame was captured, stamped as
/// the system capture stamps its audio, when the loop both share read it;
/// the engine lines the two up by those instants, not by when a chunk
/// reached it. The system capture delivers its
/// timeline `kDeliveryLag` behind real time, so this source delivers its
/// chunks the same lag after they arrived. Its first chunk holds everything
/// of the first `kFirstChunk`; it is delivered at the instant the first
/// fragment was captured plus the lag plus the chunk's duration. Being that long,
/// it also always comes after the system capture's first chunk of a
/// (re)start, which the engine needs to place the microphone after a pause.
/// The microphone's clock is followed as the system capture follows its
/// streams' (`ClockFollower`): its chunks hold as many frames as our clock
/// passed, give or take a frame, so over hours it stays in line with the
/// system audio; time it missed (a stall, a move to another source) is silence.
///
/// `start` and `stop` block briefly on the server and must not be called on the
/// loop's thread.
class PulseMicSource final : public MicSource {
public:
    static constexpr std::uint32_t kRate = 48000;
    static constexpr std::uint32_t kChannels = 2;
    /// Equal to the lag of `PulseCaptureStream`'s timeline behind real time.
    static constexpr std::chrono::microseconds kDeliveryLag{250000};
    /// Longer than the system capture's first chunk can take to come.
    static constexpr std::chrono::microseconds kFirstChunk{120000};

    using ConnectionSource = std::function<Result<std::shared_ptr<PulseConnection>>()>;
    /// `refused` is raised when the server refuses to let this client record
    /// (the backend's microphone authorization reads it) and lowered again by
    /// a successful start.
    PulseMicSource(ConnectionSource connection, std::shared_ptr<std::atomic<bool>> refused);
    ~PulseMicSource() override;
    PulseMicSource(const PulseMicSource&) = delete;
    PulseMicSource& operator=(const PulseMicSource&) = delete;

    Result<void> start(const std::optional<std::string>& deviceId,
                       CaptureCallbacks callbacks) override;
    /// Stops the stream, then delivers at once what is still queued, so the
    /// last fraction of a second is kept. When it returns no callback runs.
    void stop() override;

    /// The source name the last successful `start` opened; for diagnostics.
    std::string sourceName() const;

private:
    using Clock = std::chrono::steady_clock;
    struct Item {
        std::vector<std::int16_t> samples; // empty with `error`: the stream ended
        Clock::time_point due;
        /// When its first frame was captured.
        std::optional<Clock::time_point> captured;
        bool sealed = false; // complete: nothing more is added; due is set
        std::optional<Error> error;
    };

    static void onRead(pa_stream* s, std::size_t bytes, void* self);
    static void onState(pa_stream* s, void* self);
    static void onMoved(pa_stream* s, void* self);
    /// Loop thread: learns whether the stream's source is a monitor, and if so
    /// moves the stream to a microphone.
    void checkSource();

    /// A fragment read at `now`.
    void enqueue(const void* data, std::size_t bytes, Clock::time_point now);
    void enqueueEnd(const Error& error);
    /// Queue lock held: queues the gathered first chunk, if any.
    void releaseFirst();
    void deliverLoop();

    ConnectionSource connectionSource_;
    std::shared_ptr<std::atomic<bool>> refused_;
    std::shared_ptr<PulseConnection> connection_;
    StreamPtr stream_; // lock of the connection's loop held
    bool streamReady_ = false;
    bool streamDead_ = false;
    std::atomic<bool> onMonitor_ = false;
    std::vector<OperationPtr> ops_; // loop lock held
    std::uint32_t candidate_ = PA_INVALID_INDEX;
    std::string sourceName_;

    CaptureCallbacks callbacks_;
    std::thread thread_;
    mutable std::mutex queueMutex_;
    std::condition_variable queueChanged_;
    std::deque<Item> queue_;
    std::vector<std::vector<std::int16_t>> spare_; // recycled sample buffers
    bool stopping_ = false;
    bool ended_ = false; // the end was queued; nothing more is accepted
    // The first chunk while it is gathered (loop thread, under queueMutex_).
    bool gathering_ = true;
    Item first_;
    Clock::time_point firstArrival_;
    Clock::time_point startEstimate_;
    /// Frames read since the first fragment, while gathering.
    std::size_t gatheredFrames_ = 0;
    Clock::time_point lastDue_;
    // Keeps the microphone's own clock in step with ours (loop thread, under
    // queueMutex_).
    ClockFollower clock_;
    Clock::time_point clockAnchor_;
};

} // namespace murmelo::pulse
