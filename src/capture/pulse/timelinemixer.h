#pragma once

#include "capture/pulse/clockfollower.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <vector>

namespace murmelo::pulse {

/// Sums several capture streams into one stereo float timeline that follows
/// real time.
///
/// Every member is a stream whose audio is placed on the timeline where it was
/// captured: a member that delivers steadily stays contiguous, on its own
/// sample clock, kept in step with ours by a `ClockFollower` (a frame repeated
/// or left out now and then, never a jump); one that stops delivering
/// (paused, corked, its sink suspended) falls behind and, when it delivers
/// again, is placed anew at the position its data was captured at.
/// The mixer emits the timeline up to a point that lags real time by a small
/// latency, so a member that is late by less than that is never cut; where no
/// member has audio the timeline holds silence. Positions are frames since
/// `reset()`, measured by the caller's clock.
///
/// Not thread-safe: the caller serialises every call (the libpulse loop does).
class TimelineMixer {
public:
    static constexpr int kChannels = 2;
    using MemberId = std::uint64_t;
    using Sink = std::function<void(std::span<const float> interleaved, std::int64_t frames)>;

    /// `maxLead`: how far a member may run ahead of real time before its
    /// oldest audio is dropped to pull it back (a burst far beyond any drift).
    explicit TimelineMixer(std::int64_t maxLead = 24000, std::int64_t maxChunk = 4800);

    /// Forgets all members and starts the timeline at position 0.
    void reset();
    /// Keeps the members but drops what they queued and starts the timeline
    /// at position 0: audio from before the start is not part of it. The
    /// first emission then begins where the first audio was captured, not at
    /// 0, so a restart (a resume) leaves no hole of silence the length of the
    /// streams' start-up; leading zero frames of a member's first delivery
    /// count as start-up too.
    void restart();
    MemberId addMember();
    /// The member leaves: what it has queued is still mixed, then it is gone.
    void removeMember(MemberId id);
    bool hasMember(MemberId id) const { return members_.contains(id); }
    /// Where the audio member `id` has queued ends; none before it is placed.
    std::optional<std::int64_t> queuedEndOf(MemberId id) const;

    /// `frames` frames of `id` (interleaved stereo; null = a hole, silence)
    /// whose last frame was captured at `now`.
    void push(MemberId id, const float* interleaved, std::int64_t frames, std::int64_t now);

    /// Emits the timeline from `position()` up to `until` to `sink`, in
    /// chunks of at most `maxChunk` frames.
    void mixUntil(std::int64_t until, const Sink& sink);
    std::int64_t position() const { return position_; }
    /// Where the audio the members have queued ends; `position()` when none
    /// has any beyond it.
    std::int64_t queuedEnd() const;

private:
    struct Member {
        std::vector<float> queue; // interleaved frames from `head`
        std::size_t head = 0;     // first unread sample in `queue`
        std::int64_t frontPos = 0;
        /// Frames pushed since it was last placed.
        std::int64_t sincePlaced = 0;
        bool placed = false;
        bool leaving = false;
        ClockFollower clock;
        std::int64_t queued() const {
            return static_cast<std::int64_t>((queue.size() - head) / kChannels);
        }
        void dropFront(std::int64_t frames);
    };

    /// Emits the next `n` frames straight from the only member's queue when it
    /// covers them; false when they need mixing.
    bool emitDirect(std::int64_t n, const Sink& sink);

    std::int64_t maxLead_;
    std::int64_t maxChunk_;
    std::int64_t position_ = 0;
    bool leadPending_ = false;
    MemberId nextId_ = 1;
    std::map<MemberId, Member> members_;
    std::vector<float> out_;
};

} // namespace murmelo::pulse
