/*
 * Turns the chunks of two captures into one recording: it converts each outside the lock, cuts
 * what was captured after the requested end, and appends the rest under lock_ to the journal or to
 * memory. The system frame count is the time axis; after a pause the microphone is padded or
 * trimmed to meet it. A recording begins with reset, whose epoch setJournal must match;
 * markRestart precedes a resumed run, and a save calls takeJournal and then fill. Meter entries
 * and the listener have locks of their own, and no function here holds two of the three at once.
 */
#include "recording/intake.h"

#include "audio/sampleconvert.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace murmelo {
namespace {

// Back-dates untimed chunks: 480 frames at 48000 give 10 ms. Zero, negative and NaN seconds all
// become zero, so a start never lies after the arrival.
Intake::Clock::duration secondsAsDuration(double seconds) {
    return std::chrono::duration_cast<Intake::Clock::duration>(
        std::chrono::duration<double>(seconds > 0 ? seconds : 0.0));
}

constexpr double kMicRate = 48000.0;

// 48000 gives 1920 frames and 44100 gives 1764. The floor of 1 keeps the loop in meter moving:
// with an interval of 0 it would take nothing and never end.
std::int64_t meterInterval(double sampleRate) {
    return std::max<std::int64_t>(1, std::llround(sampleRate * Intake::kMeterSeconds));
}

} // namespace

void Intake::attach(Listener listener) {
    std::lock_guard guard(listenerLock_);
    listener_ = std::move(listener);
}

// The listener functions run under this same lock, so this waits for one in progress. Called from
// inside a listener function it would deadlock.
void Intake::detach() {
    std::lock_guard guard(listenerLock_);
    listener_ = {};
}

CaptureCallbacks Intake::systemCallbacks(std::shared_ptr<Intake> self, std::uint64_t generation) {
    CaptureCallbacks callbacks;
    callbacks.onChunk = [self](const AudioChunk& c) { self->handleSystem(c); };
    // The generation is bound here, so a report that comes late still names the recording its
    // capture belonged to.
    callbacks.onStoppedWithError = [self, generation](const Error& e) {
        self->reportStop(e, generation);
    };
    return callbacks;
}

CaptureCallbacks Intake::micCallbacks(std::shared_ptr<Intake> self) {
    CaptureCallbacks callbacks;
    callbacks.onChunk = [self](const AudioChunk& c) { self->handleMic(c); };
    callbacks.onStoppedWithError = [](const Error&) {};
    return callbacks;
}

void Intake::reset() {
    {
        std::lock_guard guard(lock_);
        pcm_.clear();
        micPCM_.clear();
        peak_ = 0;
        frames_ = 0;
        journal_.reset();
        // Raised under the lock setJournal compares it in, so a journal opened for the last
        // recording cannot slip into this one.
        ++epoch_;
        micBytes_ = 0;
        micSkip_ = 0;
        micDelayNoted_ = false;
        // A recording's start instants are its own; stale ones from the last
        // recording would misplace the microphone.
        timeline_ = Timeline();
        end_.reset();
    }
    std::lock_guard guard(meterLock_);
    pending_.clear();
    systemMeter_ = {};
    micMeter_ = {};
}

void Intake::setMetering(bool on) {
    std::lock_guard guard(meterLock_);
    metering_ = on;
    if (!on) {
        pending_.clear();
        systemMeter_ = {};
        micMeter_ = {};
    }
}

// The first start instants stay, so the delay stays that of the first run; only the new run's
// place is worked out again.
void Intake::markRestart() {
    std::lock_guard guard(lock_);
    timeline_.sysSegmentPending = true;
    timeline_.micSegmentPending = true;
    end_.reset();
}

void Intake::endAt(Clock::time_point at) {
    std::lock_guard guard(lock_);
    end_ = at;
}

std::int64_t Intake::framesBeforeEnd(std::optional<Clock::time_point> captured, std::int64_t frames,
                                     double rate) const {
    if (!end_ || !captured)
        return frames;
    // With the end 5 ms after the first frame at 48000, 240 of 480 frames stay. A chunk captured
    // after the end gives a negative count, clamped to 0.
    const double before = std::chrono::duration<double>(*end_ - *captured).count() * rate;
    return std::clamp<std::int64_t>(std::int64_t(std::floor(before)), 0, frames);
}

void Intake::resetPeak() {
    std::lock_guard guard(lock_);
    peak_ = 0;
}

void Intake::handleSystem(const AudioChunk& chunk) {
    if (chunk.channels == 0 || chunk.frameCount < 1)
        return;
    // One scratch per capture thread: the conversion allocates only while a
    // chunk is larger than any before it.
    thread_local std::vector<std::int16_t> out;
    const double peak = sampleconvert::convertSystemChunk(chunk, gain(), out);
    if (peak < 0)
        return;
    commitSystem(out, chunk.sampleRate, chunk.channels, chunk.frameCount, peak, chunk.captured);
}

void Intake::commitSystem(std::span<const std::int16_t> samples, double sampleRate,
                          std::uint32_t channels, std::int64_t frameCount, double peak,
                          std::optional<Clock::time_point> captured) {
    sampleRate_.store(sampleRate, std::memory_order_relaxed);
    channels_.store(channels, std::memory_order_relaxed);
    // Read before the lock, so waiting for it does not shift the start of an untimed chunk.
    const auto arrived = Clock::now();
    {
        std::lock_guard guard(lock_);
        if (const std::int64_t kept = framesBeforeEnd(captured, frameCount, sampleRate);
            kept < frameCount) {
            // Returns before the meters and the run's start are touched: a chunk wholly past the
            // end leaves no trace but its rate and channel count.
            if (kept == 0)
                return;
            samples = samples.first(std::size_t(kept) * channels);
            frameCount = kept;
        }
        if (timeline_.sysSegmentPending) {
            // Untimed, the chunk's first frame counts as captured one chunk
            // before it arrived.
            const auto began =
                captured.value_or(arrived - secondsAsDuration(double(frameCount) / sampleRate));
            if (!timeline_.sysStartDate) {
                timeline_.sysStartDate = began;
                noteMicDelay();
            }
            timeline_.sysSegmentStart = began;
            // Taken before frames_ grows below: the index of the run's first frame, which
            // beginMicSegment pairs with its instant.
            timeline_.sysFramesAtSegment = frames_;
            timeline_.sysSegmentPending = false;
        }
        appendSystem(samples);
        if (peak > peak_)
            peak_ = peak;
        frames_ += frameCount;
    }
    bool due = false;
    {
        std::lock_guard guard(meterLock_);
        if (metering_) {
            meter(Meter::Source::system, systemMeter_, frameCount, meterInterval(sampleRate), peak);
            due = !pending_.empty() && !announced_;
        }
    }
    if (due)
        announce();
}

void Intake::handleMic(const AudioChunk& chunk) {
    if (chunk.channels == 0 || chunk.frameCount < 1)
        return;
    thread_local std::vector<std::int16_t> out;
    const double peak = sampleconvert::convertMicChunk(chunk, out);
    if (peak < 0)
        return;
    // Converted microphone audio has two samples, 4 bytes, per frame whatever the chunk's own
    // channels.
    auto frames = std::int64_t(out.size() / 2);
    const auto arrived = Clock::now();
    {
        std::lock_guard guard(lock_);
        frames = framesBeforeEnd(chunk.captured, frames, kMicRate);
        if (frames == 0)
            return;
        out.resize(std::size_t(frames) * 2);
        if (timeline_.micSegmentPending)
            beginMicSegment(
                chunk.captured.value_or(arrived - secondsAsDuration(double(frames) / kMicRate)));
        // The skip may span chunks: with 600 to leave out and chunks of 480, the first goes whole
        // and the second keeps 360. It runs after beginMicSegment, which sets it.
        if (micSkip_ > 0) {
            const std::int64_t skipped = std::min(micSkip_, frames);
            micSkip_ -= skipped;
            frames -= skipped;
            out.erase(out.begin(), out.begin() + std::ptrdiff_t(skipped) * 2);
        }
        if (frames > 0)
            appendMic(out.data(), out.size() * 2);
    }
    bool due = false;
    {
        std::lock_guard guard(meterLock_);
        if (metering_) {
            meter(Meter::Source::mic, micMeter_, frames, meterInterval(kMicRate), peak);
            due = !pending_.empty() && !announced_;
        }
    }
    if (due)
        announce();
}

void Intake::meter(Meter::Source source, MeterAccumulator& acc, std::int64_t frames,
                   std::int64_t interval, double peak) {
    // Entries stand for equal lengths of audio whatever the chunk size, so the
    // two histories cover the same time; a chunk spanning several entries
    // lends its peak to each.
    while (frames > 0) {
        // With an interval of 1920 and an empty accumulator, 4096 frames make two entries and
        // leave 256 for the next chunk.
        const std::int64_t take = std::min(frames, interval - acc.frames);
        acc.frames += take;
        acc.peak = std::max(acc.peak, peak);
        frames -= take;
        if (acc.frames < interval)
            break;
        if (pending_.size() >= kMaxPendingMeters)
            pending_.erase(pending_.begin());
        pending_.push_back({source, sampleconvert::chunkLevel(acc.peak), acc.peak});
        acc = {};
    }
}

void Intake::announce() {
    {
        std::lock_guard guard(meterLock_);
        if (announced_)
            return;
        // Stays set until takeMeters, so a slow main thread gets one call and not one per chunk.
        // The lock is let go before the listener runs.
        announced_ = true;
    }
    std::lock_guard guard(listenerLock_);
    if (listener_.metersReady)
        listener_.metersReady();
}

std::vector<Intake::Meter> Intake::takeMeters() {
    std::lock_guard guard(meterLock_);
    // Cleared with the queue in one step: an entry made afterwards is announced anew, so none is
    // left waiting unseen.
    announced_ = false;
    std::vector<Meter> out;
    out.swap(pending_);
    return out;
}

void Intake::reportStop(const Error& error, std::uint64_t generation) {
    std::lock_guard guard(listenerLock_);
    if (listener_.captureStopped)
        listener_.captureStopped(error, generation);
}

double Intake::Timeline::micDelay() const {
    if (!micStartDate || !sysStartDate)
        return 0.0;
    return std::chrono::duration<double>(*micStartDate - *sysStartDate).count();
}

void Intake::beginMicSegment(Clock::time_point began) {
    timeline_.micSegmentPending = false;
    if (!timeline_.micStartDate) {
        timeline_.micStartDate = began;
        noteMicDelay();
        return;
    }
    // A restart after a pause. The mixer places microphone frame k at the
    // system audio's instant delay + k (both counted at the microphone's
    // rate); its first new frame must land where the system audio was at the
    // instant it was captured. Short of that it is padded with silence;
    // beyond it (the microphone ran on a little longer than the system
    // audio before the pause) the new run's first frames are left out.
    const double delay = timeline_.micDelay();
    const auto delayFrames = std::int64_t(std::trunc((delay > 0 ? delay : 0.0) * kMicRate));
    // Where the next microphone frame would be placed. micBytes_ counts journalled, buffered and
    // padded audio alike, so it holds whichever store is in use.
    const std::int64_t position = delayFrames + std::int64_t(micBytes_ / 4);
    const double toMicRate = kMicRate / sampleRate_.load(std::memory_order_relaxed);
    // Until the system's new run has begun, its audio so far is the mark: 441000 frames at 44100
    // give 480000 here.
    std::int64_t target = std::llround(double(frames_) * toMicRate);
    if (!timeline_.sysSegmentPending && timeline_.sysSegmentStart)
        target =
            std::llround(double(timeline_.sysFramesAtSegment) * toMicRate) +
            std::int64_t(std::chrono::duration<double>(began - *timeline_.sysSegmentStart).count() *
                         kMicRate);
    // With target 480480, position 479000 pads 1480 frames (5920 bytes), while position 481000
    // skips 520. At most one of the two happens.
    micSkip_ = std::max<std::int64_t>(0, position - target);
    if (target > position) {
        const auto pad = std::size_t(target - position) * 4;
        if (journal_)
            journal_->appendZeros(JournalWriter::Stream::mic, pad);
        else
            micPCM_.appendZeros(pad);
        micBytes_ += pad;
    }
}

void Intake::appendSystem(std::span<const std::int16_t> samples) {
    if (journal_)
        journal_->append(JournalWriter::Stream::system, samples.data(), samples.size_bytes());
    else
        pcm_.append(samples);
}

void Intake::appendMic(const void* data, std::size_t bytes) {
    if (journal_)
        journal_->append(JournalWriter::Stream::mic, data, bytes);
    else
        micPCM_.append(data, bytes);
    micBytes_ += bytes;
}

// Called when either start becomes known and when the journal arrives; whichever comes last writes
// the delay, once per recording.
void Intake::noteMicDelay() {
    if (!journal_ || micDelayNoted_ || !timeline_.micStartDate || !timeline_.sysStartDate)
        return;
    micDelayNoted_ = true;
    const double delay = timeline_.micDelay();
    journal_->update([delay](JournalInfo& info) { info.micDelay = delay; });
}

std::uint64_t Intake::epoch() const {
    std::lock_guard guard(lock_);
    return epoch_;
}

bool Intake::setJournal(std::shared_ptr<JournalWriter> journal, std::uint64_t epoch) {
    std::lock_guard guard(lock_);
    if (epoch != epoch_)
        return false;
    journal_ = std::move(journal);
    if (!journal_)
        return true;
    // Still under lock_, so no new chunk can get in ahead of the older audio being handed over.
    pcm_.view().forEachSegment([&](std::span<const std::byte> s) {
        journal_->append(JournalWriter::Stream::system, s.data(), s.size());
    });
    micPCM_.view().forEachSegment([&](std::span<const std::byte> s) {
        journal_->append(JournalWriter::Stream::mic, s.data(), s.size());
    });
    pcm_.clear();
    micPCM_.clear();
    noteMicDelay();
    return true;
}

void Intake::updateJournal(const std::function<void(JournalInfo&)>& change) {
    std::lock_guard guard(lock_);
    if (journal_)
        journal_->update(change);
}

std::shared_ptr<JournalWriter> Intake::takeJournal() {
    std::lock_guard guard(lock_);
    return std::exchange(journal_, nullptr);
}

void Intake::fill(SaveJob& job) const {
    std::lock_guard guard(lock_);
    job.system = pcm_.view();
    job.mic = micPCM_.view();
    job.sampleRate = sampleRate_.load(std::memory_order_relaxed);
    job.channels = channels_.load(std::memory_order_relaxed);
    job.micDelay = job.micMode != MicMode::off ? timeline_.micDelay() : 0.0;
}

std::int64_t Intake::frames() const {
    std::lock_guard guard(lock_);
    return frames_;
}

std::optional<Intake::Clock::time_point> Intake::runStart() const {
    std::lock_guard guard(lock_);
    // sysSegmentStart still holds the previous run's start then, which must not pass for the new
    // one.
    if (timeline_.sysSegmentPending)
        return std::nullopt;
    return timeline_.sysSegmentStart;
}

} // namespace murmelo
