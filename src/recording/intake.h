#pragma once

#include "base/pcmbuffer.h"
#include "base/result.h"
#include "capture/audiochunk.h"
#include "capture/systemaudiostream.h"
#include "journal/journalwriter.h"
#include "save/savejob.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

namespace murmelo {

/// The captured audio of one recording and its meters: the system and
/// microphone PCM, handed to the recording's journal (or kept in buffers while
/// it has none), the start instants that line the microphone up with the
/// system audio, and the meter entries waiting for the main thread.
///
/// Thread-safe and not a QObject. The capture callbacks hold it through a
/// `shared_ptr` (see `systemCallbacks`, `micCallbacks`), so a capture that
/// delivers its last chunks after the recorder is gone reaches this object,
/// never the recorder. The recorder hears from it only through the functions
/// given to `attach`, which are never called once `detach` has returned.
///
/// The intake functions (`handleSystem`, `commitSystem`, `handleMic`) run on
/// the backends' threads: they convert outside the lock, append under it and
/// never block on anything but that lock, which is held only for an append.
class Intake {
public:
    using Clock = std::chrono::steady_clock;

    /// Length of audio one meter entry stands for, the same for both meters.
    static constexpr double kMeterSeconds = 0.04;
    /// Entries kept for the main thread at most; older ones are dropped.
    static constexpr std::size_t kMaxPendingMeters = 256;

    /// One meter entry: the peak of `kMeterSeconds` of one capture.
    struct Meter {
        enum class Source { system, mic } source = Source::system;
        double level = 0;
        double peak = 0;
    };

    /// Called (on a capture thread) when meter entries wait and none was
    /// announced since the last `takeMeters`; and when a capture of
    /// recording `generation` stopped by itself.
    struct Listener {
        std::function<void()> metersReady;
        std::function<void(const Error&, std::uint64_t generation)> captureStopped;
    };
    void attach(Listener listener);
    /// After it returns no listener function runs or will run.
    void detach();

    /// Callbacks for a system capture of recording `generation`.
    static CaptureCallbacks systemCallbacks(std::shared_ptr<Intake> self, std::uint64_t generation);
    /// Callbacks for the microphone of recording `generation`; a microphone
    /// that goes away leaves the recording going, so its stop is not reported.
    static CaptureCallbacks micCallbacks(std::shared_ptr<Intake> self);

    // ---- Recording lifecycle ----
    /// Empties the buffers, the timeline and the meters for a new recording.
    /// The sample rate and channel count are kept.
    void reset();
    void setGain(double linear) { gain_.store(linear, std::memory_order_relaxed); }
    double gain() const { return gain_.load(std::memory_order_relaxed); }
    /// Meter entries are made only while metering is on; turning it off drops
    /// the waiting ones and the entry being filled, so a stopped or paused
    /// recording's last chunks do not move the meters.
    void setMetering(bool on);
    /// The next chunk of each capture starts a new run (after a pause); an
    /// `endAt` is lifted.
    void markRestart();
    /// Audio captured from `at` on is left out until the next `markRestart`
    /// or `reset`: a pause or stop ends the recording where it was asked
    /// for, however long the captures take to wind down on a busy machine.
    /// Only chunks that carry their capture instant are cut.
    void endAt(Clock::time_point at);
    /// Resets the recording's peak.
    void resetPeak();
    /// From now on the recording goes to `journal` instead of the buffers;
    /// what the buffers hold already is handed to it first, so the journal
    /// may arrive after the first chunks. Any thread; hands over, never waits
    /// for the disk.
    /// Refused (false) when the recording of `epoch` is over: a later `reset`
    /// began another one.
    bool setJournal(std::shared_ptr<JournalWriter> journal, std::uint64_t epoch);
    /// Counts the recordings: `reset` starts the next.
    std::uint64_t epoch() const;
    /// Detaches the recording's journal (none when it has none); later chunks
    /// go to the buffers again.
    std::shared_ptr<JournalWriter> takeJournal();
    /// Changes the journal's description, if there is a journal.
    void updateJournal(const std::function<void(JournalInfo&)>& change);

    // ---- Intake, on the capture threads ----
    void handleSystem(const AudioChunk& chunk);
    /// `captured`: when the first frame was captured (see `AudioChunk`).
    void commitSystem(std::span<const std::int16_t> samples, double sampleRate,
                      std::uint32_t channels, std::int64_t frameCount, double peak,
                      std::optional<Clock::time_point> captured = std::nullopt);
    void handleMic(const AudioChunk& chunk);
    /// Tells the listener that a capture of `generation` stopped by itself.
    void reportStop(const Error& error, std::uint64_t generation);

    // ---- Readers ----
    /// The waiting meter entries, oldest first; announces the next ones again.
    std::vector<Meter> takeMeters();
    /// Fills the audio of `job` (buffers, rate, channels, microphone delay).
    void fill(SaveJob& job) const;
    std::int64_t frames() const;
    /// When the system capture's current run began: its first chunk's
    /// capture instant; none until that chunk has come.
    std::optional<Clock::time_point> runStart() const;

private:
    struct MeterAccumulator {
        std::int64_t frames = 0;
        double peak = 0;
    };
    /// When each capture of the recording started, so the mixer can line the
    /// microphone up with the system audio. A start instant is when a
    /// capture's first chunk was captured; for a backend that cannot tell,
    /// its arrival less its duration.
    struct Timeline {
        std::optional<Clock::time_point> sysStartDate;
        std::optional<Clock::time_point> micStartDate;
        /// The next chunk of each capture is the first after a (re)start.
        bool sysSegmentPending = true;
        bool micSegmentPending = true;
        /// Where the system capture's current run began, in time and frames.
        std::optional<Clock::time_point> sysSegmentStart;
        std::int64_t sysFramesAtSegment = 0;

        /// Microphone start minus system start in seconds; 0 when either is unknown.
        double micDelay() const;
    };

    /// How many of `frames` frames captured from `captured` on at `rate`
    /// come before `end_`; under `lock_`.
    std::int64_t framesBeforeEnd(std::optional<Clock::time_point> captured, std::int64_t frames,
                                 double rate) const;
    /// The microphone's first chunk after a (re)start; called under `lock_`.
    void beginMicSegment(Clock::time_point began);
    /// Appends to the journal when there is one, else to the buffer; under `lock_`.
    void appendSystem(std::span<const std::int16_t> samples);
    void appendMic(const void* data, std::size_t bytes);
    /// Records the microphone delay in the journal once both starts are
    /// known; under `lock_`.
    void noteMicDelay();
    /// Adds `frames` frames of peak `peak` to a meter; under `meterLock_`.
    void meter(Meter::Source source, MeterAccumulator& acc, std::int64_t frames,
               std::int64_t interval, double peak);
    void announce();

    // Guarded by lock_: the buffers, the recording's peak, frame count and timeline.
    mutable std::mutex lock_;
    PcmBuffer pcm_;
    PcmBuffer micPCM_;
    double peak_ = 0;
    std::int64_t frames_ = 0;
    Timeline timeline_;
    std::optional<Clock::time_point> end_;
    /// The recording's journal; while it has none, the buffers above hold it.
    std::shared_ptr<JournalWriter> journal_;
    std::uint64_t micBytes_ = 0;
    /// Microphone frames still to leave out at the start of its run.
    std::int64_t micSkip_ = 0;
    bool micDelayNoted_ = false;
    std::uint64_t epoch_ = 0;

    // Written by the capture thread, read by the save: atomics, not the lock.
    std::atomic<double> sampleRate_ = 48000.0;
    std::atomic<std::uint32_t> channels_ = 2;
    std::atomic<double> gain_ = 1.0;

    std::mutex meterLock_;
    bool metering_ = false;
    bool announced_ = false;
    MeterAccumulator systemMeter_;
    MeterAccumulator micMeter_;
    std::vector<Meter> pending_;

    std::mutex listenerLock_;
    Listener listener_;
};

} // namespace murmelo
