#include "capture/pulse/pulsecapturestream.h"

#include "base/uitext.h"
#include "capture/capturebackend.h"
#include "capture/pulse/sinkwake.h"

#include <algorithm>
#include <pulse/rtclock.h>
#include <set>
#include <string>
#include <utility>

namespace murmelo::pulse {

namespace {

// Chunks are mixed when the streams deliver, at least this many frames at a
// time (fewer wakeups for the engine); the tick handles the rest: silence when
// nothing delivers, streams joining and leaving, confirming moves.
constexpr std::int64_t kMinChunkFrames = PulseCaptureStream::kRate / 25;
constexpr std::chrono::microseconds kTickInterval{100000};
// The mixer emits the timeline this far behind real time, so streams whose
// fragments arrive late by up to this much are still summed in place. It
// covers PipeWire's largest graph quantum (8192 frames, 171 ms), which any
// client asking for a long latency can impose on every stream.
constexpr std::int64_t kLatencyFrames = PulseCaptureStream::kRate / 4;
constexpr std::uint32_t kFragmentUsec = 40000;
// A stream that delivered this recently is taken to be delivering still.
constexpr std::int64_t kRecentFrames = PulseCaptureStream::kRate / 2;
// How long a stop waits at most for the audio captured before it.
constexpr std::chrono::milliseconds kDrainTimeout{400};
constexpr pa_usec_t kMoveCheckDelay = 150000;
constexpr int kMoveAttempts = 3;
constexpr pa_usec_t kRetryBlocked = 1000000;
constexpr pa_usec_t kRetireDelay =
    static_cast<pa_usec_t>(kLatencyFrames) * 1000000 / PulseCaptureStream::kRate + 150000;

const pa_sample_spec kSpec{PA_SAMPLE_FLOAT32LE, PulseCaptureStream::kRate, 2};

} // namespace

struct PulseCaptureStream::Member {
    PulseCaptureStream* owner = nullptr;
    TimelineMixer::MemberId id = 0;
    StreamPtr stream;
    std::uint32_t sinkInput = PA_INVALID_INDEX;
    std::uint32_t requestedSource = PA_INVALID_INDEX;
    std::uint32_t sinkOfInput = PA_INVALID_INDEX;
    bool ready = false;
    bool dead = false;
    // Whole system: a move to `moveTarget` in progress or being confirmed.
    std::uint32_t moveTarget = PA_INVALID_INDEX;
    int moveAttempts = 0;
    pa_usec_t moveCheckAt = 0;
    bool moveReplied = false;
    bool moveConfirmed = true;
    // The member this one replaces; it closes once this one is ready.
    Member* replaces = nullptr;
    // Whole system: listening to the route sink besides the default sink.
    bool companion = false;
    // When a member that another took over from closes: once what it already
    // delivered has been mixed.
    pa_usec_t retireAt = 0;
    // When it last delivered audio, in frames of the capture's clock.
    std::int64_t lastData = INT64_MIN / 2;
    std::vector<OperationPtr> ops;

    ~Member() {
        for (auto& op : ops)
            if (pa_operation_get_state(op.get()) == PA_OPERATION_RUNNING)
                pa_operation_cancel(op.get());
    }
};

PulseCaptureStream::PulseCaptureStream(std::shared_ptr<PulseConnection> connection,
                                       RecordScope scope, CaptureCallbacks callbacks)
    : connection_(std::move(connection))
    , scope_(std::move(scope))
    , callbacks_(std::move(callbacks)) {}

PulseCaptureStream::~PulseCaptureStream() {
    stop();
}

std::int64_t PulseCaptureStream::nowFrames() const {
    const pa_usec_t now = pa_rtclock_now();
    return static_cast<std::int64_t>((now - anchor_) * kRate / 1000000);
}

Result<void> PulseCaptureStream::start() {
    auto lock = connection_->lock();
    if (running_)
        return {};
    if (lock.onLoopThread())
        return fail(captureerror::kNoServerAccess,
                    MURMELO_TR("Capture", "不能在声音服务的线程上开始采集"));
    if (!connection_->ready())
        return fail(captureerror::kNoServerAccess, connection_->lastError().message);
    if (scope_.isSystem() && !connection_->defaultSink()) {
        // Right after the speakers were given back, the server's default may
        // still name the silent output just removed; the new default reaches
        // the connection a moment later, later still on a busy machine.
        if (!connection_->sinks().empty())
            connection_->wait(
                [&] { return connection_->defaultSink() != nullptr || !connection_->ready(); },
                PulseConnection::kDefaultFollowTimeout);
        if (!connection_->defaultSink())
            return fail(captureerror::kNoDisplay, MURMELO_TR("Capture", "找不到可采集的输出设备"));
    }

    mixer_.reset();
    blocked_.clear();
    anchor_ = pa_rtclock_now();
    anchorClock_ = std::chrono::steady_clock::now();
    running_ = true;
    connection_->addListener(this);
    reconcile();

    connection_->wait(
        [&] {
            return std::ranges::all_of(members_, [](const auto& m) { return m->ready || m->dead; });
        },
        std::chrono::seconds(3));
    const bool flowing =
        std::ranges::any_of(members_, [](const auto& m) { return m->ready && !m->dead; });
    if (!connection_->ready() || (scope_.isSystem() && !flowing)) {
        Error e = connection_->lastError();
        finish(Flush::no);
        return std::unexpected(e);
    }
    // The sinks heard now may be idle null sinks rendering seconds ahead.
    std::set<std::uint32_t> sinks;
    if (scope_.isSystem()) {
        if (const SinkState* sink = connection_->defaultSink())
            sinks.insert(sink->index);
    } else {
        for (const auto& m : members_)
            if (m->ready && !m->dead)
                sinks.insert(m->sinkOfInput);
    }
    for (std::uint32_t sink : sinks)
        wakeIdleNullSink(*connection_, sink);
    // The timeline starts now that audio flows; what came before is dropped.
    anchor_ = pa_rtclock_now();
    anchorClock_ = std::chrono::steady_clock::now();
    mixer_.restart();
    timer_ = connection_->newTimer(kTickInterval, &PulseCaptureStream::onTick, this);
    return {};
}

void PulseCaptureStream::stop() {
    auto lock = connection_->lock();
    if (!running_)
        return;
    if (lock.onLoopThread()) {
        finish(Flush::yes);
        return;
    }
    // The audio of the last moments is still on its way: wait for what was
    // captured up to now, briefly, so the recording ends where it was
    // stopped, however late a busy machine reads it.
    const std::int64_t stopAt = nowFrames();
    draining_ = true;
    connection_->wait([&] { return !running_ || caughtUp(stopAt); }, kDrainTimeout);
    draining_ = false;
    if (!running_)
        return;
    // The last chunks are mixed and delivered on the loop's thread like all
    // others; the loop runs as long as the connection object exists.
    struct Job {
        PulseCaptureStream* self = nullptr;
        bool done = false;
    } job;
    job.self = this;
    pa_mainloop_api_once(
        connection_->api(),
        [](pa_mainloop_api*, void* ud) {
            auto* j = static_cast<Job*>(ud);
            if (j->self->running_)
                j->self->finish(Flush::yes);
            j->done = true;
            j->self->connection_->signal();
        },
        &job);
    while (!job.done)
        pa_threaded_mainloop_wait(connection_->mainloop());
}

bool PulseCaptureStream::caughtUp(std::int64_t at) const {
    // The last fragment a stream captured before `at` ends at most a
    // fragment before it.
    constexpr std::int64_t kFragmentFrames = kRate * kFragmentUsec / 1000000;
    return std::ranges::all_of(members_, [&](const auto& m) {
        if (!m->ready || m->dead || m->retireAt || at - m->lastData > kRecentFrames)
            return true; // not delivering
        const auto end = mixer_.queuedEndOf(m->id);
        return !end || *end >= at - kFragmentFrames;
    });
}

void PulseCaptureStream::finish(Flush flush) {
    if (flush == Flush::yes) {
        // What the streams delivered is mixed to its end. The span after it,
        // up to now, is audio still on its way and would be a hole of
        // silence where a resume joins on; only when nothing is queued (all
        // quiet) does the timeline run on to now.
        const std::int64_t now = nowFrames();
        const std::int64_t end = mixer_.queuedEnd();
        const std::int64_t until = end > mixer_.position() ? std::min(end, now) : now;
        mixer_.mixUntil(until, [this](std::span<const float> s, std::int64_t n) { deliver(s, n); });
    }
    timer_.reset();
    members_.clear();
    mixer_.reset();
    connection_->leaveRouteSink(this);
    connection_->removeListener(this);
    running_ = false;
}

void PulseCaptureStream::onServerStateChanged() {
    needReconcile_ = true;
    // One application's monitor streams end when its streams move; follow at
    // once rather than at the next tick, so the move leaves no gap.
    if (running_ && !scope_.isSystem() && timer_) {
        collectDead();
        reconcile();
    }
}

void PulseCaptureStream::onRouteSinkChanged() {
    // At once: the route waits to move the streams until this capture hears
    // where they go.
    if (running_ && scope_.isSystem())
        reconcile();
}

void PulseCaptureStream::onConnectionLost(const Error& error) {
    if (!running_)
        return;
    finish(Flush::yes);
    if (callbacks_.onStoppedWithError)
        callbacks_.onStoppedWithError(error);
}

void PulseCaptureStream::onTick(pa_mainloop_api*, pa_time_event* e, const struct timeval*,
                                void* ud) {
    auto* self = static_cast<PulseCaptureStream*>(ud);
    self->connection_->restartTimer(e, kTickInterval);

    self->tick();
}

void PulseCaptureStream::tick() {
    if (!running_)
        return;
    collectDead();
    const pa_usec_t now = pa_rtclock_now();
    for (;;) {
        auto retired = std::ranges::find_if(
            members_, [&](const auto& m) { return m->retireAt != 0 && now >= m->retireAt; });
        if (retired == members_.end())
            break;
        closeMember(retired->get());
    }
    if (needReconcile_)
        reconcile();
    for (auto& m : members_)
        checkMove(m.get());
    // A replacement delivers: the member it replaces hears its last moments
    // out and goes. Ready is not enough: a stream's first audio may come
    // well after it is set up, and closing the old one then leaves a gap.
    const std::int64_t position = nowFrames();
    for (auto& m : members_) {
        if (m->replaces && m->ready && position - m->lastData <= kRecentFrames) {
            retire(std::exchange(m->replaces, nullptr));
            break;
        }
    }
    mixDue();
}

void PulseCaptureStream::mixDue() {
    // Whole chunks only, from the reads and the tick alike: a tick between
    // two reads would otherwise hand the engine a sliver.
    const std::int64_t until = nowFrames() - kLatencyFrames;
    if (until - mixer_.position() < kMinChunkFrames)
        return;
    mixer_.mixUntil(until, [this](std::span<const float> s, std::int64_t n) { deliver(s, n); });
}

void PulseCaptureStream::deliver(std::span<const float> samples, std::int64_t frames) {
    if (!callbacks_.onChunk)
        return;
    const AudioBuffer buffer{samples.data(), samples.size() * sizeof(float)};
    AudioChunk chunk;
    chunk.sampleRate = kRate;
    chunk.formatFlags = AudioChunk::kFlagIsFloat;
    chunk.channels = TimelineMixer::kChannels;
    chunk.frameCount = frames;
    chunk.buffers = std::span<const AudioBuffer>(&buffer, 1);
    // The timeline is our clock since the anchor: its position is when the
    // chunk's first frame was captured.
    chunk.captured =
        anchorClock_ + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                           std::chrono::duration<double>(double(mixer_.position()) / kRate));
    callbacks_.onChunk(chunk);
}

void PulseCaptureStream::collectDead() {
    bool any = false;
    for (auto& m : members_) {
        if (!m->dead)
            continue;
        any = true;
        if (m->sinkInput != PA_INVALID_INDEX)
            blocked_[m->sinkInput] = Blocked{m->sinkOfInput, pa_rtclock_now() + kRetryBlocked};
        for (auto& other : members_)
            if (other->replaces == m.get())
                other->replaces = nullptr;
        mixer_.removeMember(m->id);
    }
    if (!any)
        return;
    std::erase_if(members_, [](const auto& m) { return m->dead; });
    needReconcile_ = true;
}

void PulseCaptureStream::reconcile() {
    needReconcile_ = false;
    if (!running_)
        return;
    if (scope_.isSystem())
        reconcileSystem();
    else
        reconcileApp();
}

std::uint32_t PulseCaptureStream::routeMonitor() const {
    const std::uint32_t sink = connection_->routeSink();
    if (sink == PA_INVALID_INDEX)
        return PA_INVALID_INDEX;
    auto it = connection_->sinks().find(sink);
    if (it == connection_->sinks().end() || it->second.name == connection_->defaultSinkName())
        return PA_INVALID_INDEX;
    return it->second.monitorIndex;
}

void PulseCaptureStream::reportRouteSink() {
    if (!running_ || !scope_.isSystem())
        return;
    const std::uint32_t extra = routeMonitor();
    const SinkState* sink = connection_->defaultSink();
    const std::uint32_t target = sink ? sink->monitorIndex : PA_INVALID_INDEX;
    bool hearing = true;
    if (extra != PA_INVALID_INDEX)
        hearing = std::ranges::any_of(members_, [&](const auto& m) {
            // Where the server says it put the stream, not where it was asked to.
            return m->companion && m->ready && !m->dead && m->requestedSource == extra &&
                   pa_stream_get_device_index(m->stream.get()) == extra;
        });
    else if (connection_->routeSink() != PA_INVALID_INDEX)
        hearing = std::ranges::any_of(members_, [&](const auto& m) {
            return !m->companion && !m->retireAt && m->ready && !m->dead &&
                   m->requestedSource == target;
        });
    connection_->reportRouteSinkHeard(this, hearing);
}

void PulseCaptureStream::retire(Member* m) {
    if (!m->retireAt)
        m->retireAt = pa_rtclock_now() + kRetireDelay;
}

void PulseCaptureStream::reconcileSystem() {
    const SinkState* sink = connection_->defaultSink();
    const std::uint32_t target = sink ? sink->monitorIndex : PA_INVALID_INDEX;
    const std::uint32_t extra = routeMonitor();
    Member* current = nullptr;
    Member* companion = nullptr;
    for (auto& m : members_) {
        if (m->retireAt)
            continue;
        if (m->companion)
            companion = m.get();
        else if (!m->replaces && (!current || m->requestedSource == target))
            current = m.get();
    }
    // The default became the sink the companion hears: it takes over, and the
    // member on the old default hears its last moments out before it closes.
    if (companion && target != PA_INVALID_INDEX && companion->requestedSource == target) {
        companion->companion = false;
        if (current)
            retire(current);
        current = companion;
        companion = nullptr;
    }
    if (companion && companion->requestedSource != extra) {
        retire(companion);
        companion = nullptr;
    }
    if (target == PA_INVALID_INDEX) {
        // No default output: capture nothing rather than whatever source the
        // server would move the stream to.
        while (!members_.empty())
            closeMember(members_.front().get());
        reportRouteSink();
        return;
    }
    if (extra != PA_INVALID_INDEX && !companion) {
        if (current && current->ready && current->requestedSource == extra) {
            // The default moved away while the streams stay on the route sink:
            // this member keeps hearing them, a new one follows the default.
            current->companion = true;
            current = nullptr;
        } else if (Member* m = openMember(extra, PA_INVALID_INDEX)) {
            m->companion = true;
        }
    } else if (companion && companion->ready && companion->moveConfirmed &&
               pa_stream_get_device_index(companion->stream.get()) != extra) {
        companion->moveAttempts = 0;
        startMove(companion, extra);
    }
    reportRouteSink();
    for (auto& m : members_)
        if (m->replaces && m->requestedSource == target)
            return; // a replacement on the target is on its way
    if (!current) {
        openMember(target, PA_INVALID_INDEX);
        return;
    }
    if (!current->ready)
        return; // reconciled again once it is
    const std::uint32_t at = pa_stream_get_device_index(current->stream.get());
    if (at != target && current->moveTarget != target) {
        current->moveAttempts = 0;
        startMove(current, target);
    }
}

void PulseCaptureStream::startMove(Member* m, std::uint32_t target) {
    m->moveTarget = target;
    m->moveConfirmed = false;
    m->moveReplied = false;
    ++m->moveAttempts;
    m->ops.emplace_back(pa_context_move_source_output_by_index(
        connection_->context(), pa_stream_get_index(m->stream.get()), target,
        [](pa_context*, int success, void* ud) {
            auto* member = static_cast<Member*>(ud);
            member->moveReplied = true;
            // Failure or success, the server's state decides at the check.
            member->moveCheckAt = pa_rtclock_now() + (success ? kMoveCheckDelay : 0);
        },
        m));
}

void PulseCaptureStream::checkMove(Member* m) {
    if (m->moveConfirmed || !m->moveReplied || pa_rtclock_now() < m->moveCheckAt)
        return;
    m->moveReplied = false;
    // Read where the server says the stream is now; a move it reported as done
    // is not always carried out.
    m->ops.emplace_back(pa_context_get_source_output_info(
        connection_->context(), pa_stream_get_index(m->stream.get()),
        [](pa_context*, const pa_source_output_info* info, int eol, void* ud) {
            if (eol != 0)
                return;
            auto* member = static_cast<Member*>(ud);
            PulseCaptureStream* self = member->owner;
            if (!self->running_ || member->dead || member->moveConfirmed)
                return;
            if (info && info->source == member->moveTarget) {
                member->moveConfirmed = true;
                member->requestedSource = member->moveTarget;
                self->reportRouteSink();
                return;
            }
            if (member->moveAttempts < kMoveAttempts) {
                self->startMove(member, member->moveTarget);
                return;
            }
            // Give up moving: open a stream on the target and close this one
            // once the new one delivers, so no moment is lost.
            member->moveConfirmed = true;
            Member* fresh = self->openMember(member->moveTarget, PA_INVALID_INDEX);
            if (fresh) {
                fresh->replaces = member;
                fresh->companion = member->companion;
            }
        },
        m));
    // The source-output reply handler may not run if the stream vanished;
    // a dead stream is collected by the tick anyway.
}

void PulseCaptureStream::reconcileApp() {
    const pa_usec_t now = pa_rtclock_now();
    std::map<std::uint32_t, std::pair<std::uint32_t, std::uint32_t>>
        wanted; // input -> sink, monitor
    for (const auto& [index, input] : connection_->sinkInputs()) {
        if (input.appId != scope_.appId())
            continue;
        auto sink = connection_->sinks().find(input.sink);
        if (sink == connection_->sinks().end() || sink->second.monitorIndex == PA_INVALID_INDEX)
            continue;
        wanted[index] = {input.sink, sink->second.monitorIndex};
    }
    for (auto it = blocked_.begin(); it != blocked_.end();) {
        auto w = wanted.find(it->first);
        if (w == wanted.end() || w->second.first != it->second.sink || now >= it->second.until)
            it = blocked_.erase(it);
        else
            ++it;
    }
    std::vector<Member*> stale;
    for (auto& m : members_) {
        auto w = wanted.find(m->sinkInput);
        if (w == wanted.end() || w->second.second != m->requestedSource)
            stale.push_back(m.get());
    }
    for (Member* m : stale)
        closeMember(m);
    for (const auto& [input, where] : wanted) {
        if (blocked_.contains(input))
            continue;
        const bool open = std::ranges::any_of(members_, [&](const auto& m) {
            return m->sinkInput == input && m->requestedSource == where.second;
        });
        if (open)
            continue;
        if (Member* m = openMember(where.second, input))
            m->sinkOfInput = where.first;
    }
    if (!blocked_.empty())
        needReconcile_ = true; // look again when the block expires
}

PulseCaptureStream::Member* PulseCaptureStream::openMember(std::uint32_t source,
                                                           std::uint32_t sinkInput) {
    pa_channel_map map;
    pa_channel_map_init_stereo(&map);
    ProplistPtr props(pa_proplist_new());
    pa_proplist_sets(props.get(), PA_PROP_MEDIA_NAME, "Murmelo 录音");
    pa_stream* raw = pa_stream_new_with_proplist(connection_->context(), "Murmelo 录音", &kSpec,
                                                 &map, props.get());
    if (!raw)
        return nullptr;
    auto member = std::make_unique<Member>();
    member->owner = this;
    member->stream.reset(raw);
    member->sinkInput = sinkInput;
    member->requestedSource = source;
    member->id = mixer_.addMember();
    Member* m = member.get();

    pa_stream_set_state_callback(raw, &PulseCaptureStream::onStreamState, m);
    pa_stream_set_read_callback(raw, &PulseCaptureStream::onRead, m);
    pa_stream_set_moved_callback(raw, &PulseCaptureStream::onMoved, m);
    auto flags = PA_STREAM_ADJUST_LATENCY;
    if (sinkInput != PA_INVALID_INDEX) {
        pa_stream_set_monitor_stream(raw, sinkInput);
        // Never follow the input elsewhere: a stream whose input is gone ends.
        flags = static_cast<pa_stream_flags_t>(flags | PA_STREAM_DONT_MOVE);
    }
    pa_buffer_attr attr;
    attr.maxlength = static_cast<std::uint32_t>(-1);
    attr.tlength = static_cast<std::uint32_t>(-1);
    attr.prebuf = static_cast<std::uint32_t>(-1);
    attr.minreq = static_cast<std::uint32_t>(-1);
    // Small fragments: without them PipeWire delivers in bursts of seconds.
    attr.fragsize = static_cast<std::uint32_t>(pa_usec_to_bytes(kFragmentUsec, &kSpec));
    const std::string device = std::to_string(source);
    if (pa_stream_connect_record(raw, device.c_str(), &attr, flags) < 0) {
        mixer_.removeMember(m->id);
        return nullptr;
    }
    members_.push_back(std::move(member));
    return m;
}

void PulseCaptureStream::closeMember(Member* m) {
    mixer_.removeMember(m->id);
    for (auto& other : members_)
        if (other->replaces == m)
            other->replaces = nullptr;
    std::erase_if(members_, [m](const auto& p) { return p.get() == m; });
}

void PulseCaptureStream::onRead(pa_stream* s, std::size_t, void* ud) {
    auto* m = static_cast<Member*>(ud);
    PulseCaptureStream* self = m->owner;
    constexpr std::size_t frameBytes = sizeof(float) * TimelineMixer::kChannels;
    // Stamped when the loop reads it, which the microphone shares: a busy
    // machine that reads late moves both alike.
    const std::int64_t now = self->nowFrames();
    for (;;) {
        const void* data = nullptr;
        std::size_t bytes = 0;
        if (pa_stream_peek(s, &data, &bytes) < 0 || bytes == 0)
            break;
        const auto frames = static_cast<std::int64_t>(bytes / frameBytes);
        if (self->running_ && !m->dead) {
            self->mixer_.push(m->id, static_cast<const float*>(data), frames, now);
            m->lastData = now;
        }
        pa_stream_drop(s);
    }
    if (self->running_)
        self->mixDue();
    if (self->draining_)
        self->connection_->signal();
}

void PulseCaptureStream::onStreamState(pa_stream* s, void* ud) {
    auto* m = static_cast<Member*>(ud);
    switch (pa_stream_get_state(s)) {
    case PA_STREAM_READY:
        m->ready = true;
        m->owner->needReconcile_ = true;
        m->owner->reportRouteSink();
        break;
    case PA_STREAM_FAILED:
    case PA_STREAM_TERMINATED:
        // Collected by the next tick; the stream is not freed in its own callback.
        m->dead = true;
        break;
    default:
        break;
    }
    m->owner->connection_->signal();
}

void PulseCaptureStream::onMoved(pa_stream*, void* ud) {
    static_cast<Member*>(ud)->owner->needReconcile_ = true;
}

} // namespace murmelo::pulse
