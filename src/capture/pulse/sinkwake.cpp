/*
 * Asks the server three questions in turn, each able to end the attempt, then suspends and resumes
 * the sink. The answers collect in one Query on the caller's stack: the sink reply supplies the
 * monitor index that the reader count compares against, so that order matters. Each callback sets
 * done and signals the connection, which ends the wait in run() or suspend().
 */
#include "capture/pulse/sinkwake.h"

#include <string>

namespace murmelo::pulse {

namespace {

// Applies to each reply separately, so three queries and two suspend calls may add up to about ten
// seconds.
constexpr auto kReply = std::chrono::seconds(2);

struct Query {
    PulseConnection* c = nullptr;
    bool done = false;
    bool pulseAudio = false;
    bool nullSink = false;
    std::uint32_t monitor = PA_INVALID_INDEX;
    int foreignReaders = 0;
    std::uint32_t ownClient = PA_INVALID_INDEX;
};

bool run(PulseConnection& c, pa_operation* raw, Query& q) {
    // The request was already issued when the argument was evaluated; the held lock keeps its
    // callback from setting done before this reset.
    q.done = false;
    OperationPtr op(raw);
    if (!op)
        return false;
    if (!c.wait([&] { return q.done; }, kReply)) {
        // Without the cancel, a late reply would write into a Query whose stack frame may be gone.
        pa_operation_cancel(op.get());
        return false;
    }
    return true;
}

struct Success {
    PulseConnection* c = nullptr;
    bool done = false;
    bool ok = false;
};

bool suspend(PulseConnection& c, std::uint32_t sink, bool on) {
    Success s;
    s.c = &c;
    OperationPtr op(pa_context_suspend_sink_by_index(
        c.context(), sink, on ? 1 : 0,
        [](pa_context*, int success, void* ud) {
            auto* r = static_cast<Success*>(ud);
            r->ok = success != 0;
            r->done = true;
            r->c->signal();
        },
        &s));
    if (!op)
        return false;
    if (!c.wait([&] { return s.done; }, kReply)) {
        // As in run(), the callback must not outlive s.
        pa_operation_cancel(op.get());
        return false;
    }
    return s.ok;
}

} // namespace

bool wakeIdleNullSink(PulseConnection& c, std::uint32_t sink) {
    if (!c.ready() || sink == PA_INVALID_INDEX)
        return false;
    Query q;
    q.c = &c;
    // Lets the count below leave out this connection's own capture, whose presence is the reason
    // for waking the sink.
    q.ownClient = pa_context_get_index(c.context());
    if (!run(c,
             pa_context_get_server_info(
                 c.context(),
                 [](pa_context*, const pa_server_info* i, void* ud) {
                     auto* r = static_cast<Query*>(ud);
                     // PipeWire's pulse server names itself "PulseAudio (on PipeWire …)".
                     r->pulseAudio =
                         i && i->server_name && std::string(i->server_name) == "pulseaudio";
                     r->done = true;
                     r->c->signal();
                 },
                 &q),
             q) ||
        !q.pulseAudio)
        return false;
    if (!run(c,
             pa_context_get_sink_info_by_index(
                 c.context(), sink,
                 [](pa_context*, const pa_sink_info* i, int eol, void* ud) {
                     auto* r = static_cast<Query*>(ud);
                     // Entries arrive with eol 0 and the end of the list in a further call, so
                     // done is set only there. A sink that is not found leaves nullSink false.
                     if (eol == 0 && i) {
                         r->nullSink = !(i->flags & PA_SINK_HARDWARE) && i->driver &&
                                       std::string(i->driver) == "module-null-sink.c";
                         r->monitor = i->monitor_source;
                         return;
                     }
                     r->done = true;
                     r->c->signal();
                 },
                 &q),
             q) ||
        !q.nullSink)
        return false;
    if (!run(c,
             pa_context_get_source_output_info_list(
                 c.context(),
                 [](pa_context*, const pa_source_output_info* i, int eol, void* ud) {
                     auto* r = static_cast<Query*>(ud);
                     if (eol == 0 && i) {
                         // With our capture and one other recorder on the monitor the count is 1,
                         // and the sink is left alone.
                         if (i->source == r->monitor && i->client != r->ownClient)
                             ++r->foreignReaders;
                         return;
                     }
                     r->done = true;
                     r->c->signal();
                 },
                 &q),
             q) ||
        q.foreignReaders > 0)
        return false;
    // Kept as two statements so that the resume is sent even if the suspend reports failure: a
    // suspend that timed out may still have taken effect, and would leave the sink suspended.
    const bool suspended = suspend(c, sink, true);
    const bool resumed = suspend(c, sink, false);
    return suspended && resumed;
}

} // namespace murmelo::pulse
