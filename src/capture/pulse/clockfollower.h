#pragma once

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <cstring>
#include <vector>

namespace murmelo::pulse {

/// Keeps a stream that runs on its own sample clock (a sound card's) in step
/// with the reference clock its blocks are stamped with (ours).
///
/// A card whose clock is 100 ppm fast delivers 4.8 frames a second more than
/// the reference clock passes; placed contiguously, its audio would run ahead
/// by a third of a second an hour. The follower measures how far ahead of
/// their arrival the blocks are: per second of the reference clock the block
/// that arrived least delayed, and of the last three seconds the lowest of
/// those (so one early burst is not taken for drift). The first such reading
/// is the reference; as the reading moves away from it, single frames are
/// dropped or repeated, at most one in `kSlipSpacing` input frames, until the
/// output is back in step. A frame of 20 microseconds repeated or left out
/// that rarely is not heard.
///
/// Steps are not drift. When the reading moves by more than `kStep` at once
/// and the stream had stalled that long (it delivered nothing for a while: a
/// pause, a suspended or silent device), the missing time is kept as silence.
/// A step without a stall (the server's latency changed) is taken as the new
/// reference, and the audio stays contiguous.
///
/// Positions and instants are in frames of the reference clock. Not
/// thread-safe.
class ClockFollower {
public:
    static constexpr std::int64_t kRate = 48000;
    /// One reading per this much reference time.
    static constexpr std::int64_t kWindow = kRate;
    static constexpr std::int64_t kSlipSpacing = 4000;
    /// Offsets this small are left alone: a server's delivery wanders by a
    /// few milliseconds (PulseAudio settling its latency), which is no drift.
    static constexpr std::int64_t kDeadband = kRate / 200;
    static constexpr std::int64_t kStep = kRate / 50;

    /// Forgets everything: the next block starts a new reference.
    void reset() { *this = ClockFollower(); }

    /// Appends `frames` frames of `channels` samples (`in` null: a hole,
    /// silence) whose last frame arrived at `now` to `out`, with the frames
    /// repeated, left out or the silence inserted that keep the output in step.
    template <typename Sample>
    void append(std::vector<Sample>& out, const Sample* in, std::int64_t frames, int channels,
                std::int64_t now) {
        if (frames <= 0)
            return;
        observe(frames, now);
        const auto ch = static_cast<std::size_t>(channels);
        if (gap_ > 0) {
            out.insert(out.end(), static_cast<std::size_t>(gap_) * ch, Sample{});
            corrected_ += gap_;
            gap_ = 0;
        }
        std::int64_t done = 0;
        while (done < frames) {
            const int slip = wantedSlip();
            const std::int64_t run =
                slip == 0 ? frames - done
                          : std::min(frames - done, std::max<std::int64_t>(untilSlip_, 0));
            copy(out, in, done, run, ch);
            done += run;
            untilSlip_ -= run;
            if (slip == 0 || done >= frames)
                continue;
            // One frame repeated or left out, then the spacing starts again.
            if (slip > 0)
                copy(out, in, done, 1, ch);
            else
                ++done;
            corrected_ += slip;
            untilSlip_ = kSlipSpacing;
        }
    }

    /// Frames added (silence, repeats) less frames left out since the reset.
    std::int64_t corrected() const { return corrected_; }

private:
    template <typename Sample>
    static void copy(std::vector<Sample>& out, const Sample* in, std::int64_t from,
                     std::int64_t frames, std::size_t ch) {
        if (frames <= 0)
            return;
        const std::size_t at = out.size();
        const std::size_t n = static_cast<std::size_t>(frames) * ch;
        out.resize(at + n);
        if (in)
            std::memcpy(out.data() + at, in + static_cast<std::size_t>(from) * ch,
                        n * sizeof(Sample));
        else
            std::fill(out.begin() + static_cast<std::ptrdiff_t>(at), out.end(), Sample{});
    }

    void observe(std::int64_t frames, std::int64_t now);
    void closeWindow();
    /// +1 to repeat a frame, -1 to leave one out, 0 while in step.
    int wantedSlip();

    static constexpr int kReadings = 3;
    static constexpr std::int64_t kNone = INT64_MIN;

    bool started_ = false;
    std::int64_t input_ = 0;          // frames received since the reset
    std::int64_t corrected_ = 0;      // output frames = input_ + corrected_
    std::int64_t lastArrival_ = 0;    // `now` of the previous block
    std::int64_t windowEnd_ = 0;      // reference instant the current window closes
    std::int64_t windowBest_ = kNone; // highest lead in the current window
    std::int64_t windowStall_ = 0;    // longest stall in the current window
    std::array<std::int64_t, kReadings> best_{kNone, kNone, kNone};
    std::array<std::int64_t, kReadings + 1> stalls_{};
    int readings_ = 0;
    bool haveReference_ = false;
    std::int64_t reference_ = 0; // the lead the output is kept at
    std::int64_t target_ = 0;    // `corrected_` that would put the output there
    bool slipping_ = false;
    std::int64_t untilSlip_ = 0;
    std::int64_t gap_ = 0; // silence owed before the next frames
};

} // namespace murmelo::pulse
