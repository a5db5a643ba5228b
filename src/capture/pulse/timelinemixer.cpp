#include "capture/pulse/timelinemixer.h"

#include <algorithm>
#include <optional>

namespace murmelo::pulse {

namespace {
constexpr std::size_t kCompactAfter = 48000 * TimelineMixer::kChannels;
} // namespace

TimelineMixer::TimelineMixer(std::int64_t maxLead, std::int64_t maxChunk)
    : maxLead_(maxLead)
    , maxChunk_(maxChunk) {}

void TimelineMixer::reset() {
    members_.clear();
    position_ = 0;
    leadPending_ = false;
}

void TimelineMixer::restart() {
    for (auto& [id, m] : members_) {
        m.queue.clear();
        m.head = 0;
        m.placed = false;
    }
    std::erase_if(members_, [](const auto& entry) { return entry.second.leaving; });
    position_ = 0;
    leadPending_ = true;
}

std::int64_t TimelineMixer::queuedEnd() const {
    std::int64_t end = position_;
    for (const auto& [id, m] : members_)
        if (m.placed && m.queued() > 0)
            end = std::max(end, m.frontPos + m.queued());
    return end;
}

std::optional<std::int64_t> TimelineMixer::queuedEndOf(MemberId id) const {
    auto it = members_.find(id);
    if (it == members_.end() || !it->second.placed)
        return std::nullopt;
    return it->second.frontPos + it->second.queued();
}

TimelineMixer::MemberId TimelineMixer::addMember() {
    MemberId id = nextId_++;
    members_[id];
    return id;
}

void TimelineMixer::removeMember(MemberId id) {
    auto it = members_.find(id);
    if (it == members_.end())
        return;
    if (it->second.queued() == 0)
        members_.erase(it);
    else
        it->second.leaving = true;
}

void TimelineMixer::Member::dropFront(std::int64_t frames) {
    frames = std::min(frames, queued());
    head += static_cast<std::size_t>(frames) * kChannels;
    frontPos += frames;
    // Compact once the consumed part dominates, so the queue stays small, and
    // only after a second of it, so what is left is moved rarely.
    if (head >= kCompactAfter && head * 2 >= queue.size()) {
        queue.erase(queue.begin(), queue.begin() + static_cast<std::ptrdiff_t>(head));
        head = 0;
    }
}

void TimelineMixer::push(MemberId id, const float* interleaved, std::int64_t frames,
                         std::int64_t now) {
    auto it = members_.find(id);
    if (it == members_.end() || frames <= 0)
        return;
    Member& m = it->second;
    if (m.leaving)
        return;
    if (!m.placed && leadPending_ && interleaved) {
        // A stream that has just started may first deliver zeros (PipeWire
        // does, one quantum); before the timeline has begun they are start-up,
        // not audio, and would open the segment with a hole.
        std::int64_t zeros = 0;
        while (zeros < frames && interleaved[kChannels * zeros] == 0.0f &&
               interleaved[kChannels * zeros + 1] == 0.0f)
            ++zeros;
        if (zeros == frames)
            return;
        interleaved += zeros * kChannels;
        frames -= zeros;
    }
    // A member that fell behind the timeline (or is new) is placed where its
    // audio was captured; what of it is already in the past was emitted as
    // silence and is dropped below.
    if (!m.placed || m.frontPos + m.queued() < position_) {
        m.queue.clear();
        m.head = 0;
        m.frontPos = now - frames;
        m.placed = true;
        m.sincePlaced = 0;
        m.clock.reset();
    } else if (const std::int64_t latest = std::max(now - m.sincePlaced - frames, position_);
               latest < m.frontPos) {
        // No block is read before it was captured, so each one bounds where
        // the placed audio began; until the timeline reaches it, the block
        // read least late places it (a first read a busy loop or the server
        // held back would otherwise put it late).
        m.frontPos = latest;
    }
    m.sincePlaced += frames;
    m.clock.append(m.queue, interleaved, frames, kChannels, now);
    // Far ahead of real time is no drift (that the clock follows) but a burst
    // the server sent early; shift it back, giving up its oldest audio where
    // that is already past, and follow the member's clock afresh from there.
    const std::int64_t lead = m.frontPos + m.queued() - now;
    if (lead > maxLead_) {
        m.frontPos -= lead - maxLead_ / 2;
        m.clock.reset();
    }
    if (m.frontPos < position_)
        m.dropFront(position_ - m.frontPos);
}

bool TimelineMixer::emitDirect(std::int64_t n, const Sink& sink) {
    // The common case, one member covering the whole span: its own queue is
    // the timeline there, so nothing is summed or copied.
    if (members_.size() != 1)
        return false;
    auto it = members_.begin();
    Member& m = it->second;
    if (m.frontPos > position_ || m.frontPos + m.queued() < position_ + n)
        return false;
    const float* src =
        m.queue.data() + m.head + static_cast<std::size_t>(position_ - m.frontPos) * kChannels;
    sink(std::span<const float>(src, static_cast<std::size_t>(n) * kChannels), n);
    m.dropFront(position_ + n - m.frontPos);
    if (m.leaving && m.queued() == 0)
        members_.erase(it);
    position_ += n;
    return true;
}

void TimelineMixer::mixUntil(std::int64_t until, const Sink& sink) {
    if (leadPending_ && position_ < until) {
        // The segment begins with the earliest audio queued, which may lie
        // beyond `until`; with none yet, nothing is flowing and the timeline
        // holds silence from 0 as usual.
        std::optional<std::int64_t> first;
        for (const auto& [id, m] : members_)
            if (m.placed && m.queued() > 0)
                first = std::min(first.value_or(m.frontPos), m.frontPos);
        // Not before the segment is due: until then a member's placement
        // may still move earlier (see `push`).
        if (first && *first >= until)
            return;
        leadPending_ = false;
        if (first)
            position_ = std::max(position_, *first);
    }
    while (position_ < until) {
        const std::int64_t n = std::min(until - position_, maxChunk_);
        if (emitDirect(n, sink))
            continue;
        out_.assign(static_cast<std::size_t>(n) * kChannels, 0.0f);
        for (auto it = members_.begin(); it != members_.end();) {
            Member& m = it->second;
            const std::int64_t start = std::max(m.frontPos, position_);
            const std::int64_t end = std::min(m.frontPos + m.queued(), position_ + n);
            if (end > start) {
                const float* src = m.queue.data() + m.head +
                                   static_cast<std::size_t>(start - m.frontPos) * kChannels;
                float* dst = out_.data() + static_cast<std::size_t>(start - position_) * kChannels;
                const std::size_t count = static_cast<std::size_t>(end - start) * kChannels;
                for (std::size_t i = 0; i < count; ++i)
                    dst[i] += src[i];
            }
            if (m.frontPos < position_ + n)
                m.dropFront(std::min(position_ + n, m.frontPos + m.queued()) - m.frontPos);
            if (m.leaving && m.queued() == 0)
                it = members_.erase(it);
            else
                ++it;
        }
        sink(out_, n);
        position_ += n;
    }
}

} // namespace murmelo::pulse
