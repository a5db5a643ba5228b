/*
 * Switches playback between the sound server's sinks and supplies a null sink as a silent output,
 * loading and unloading its module on demand. The helpers send an asynchronous request under the
 * loop's lock, let the callback fill a reply on the caller's stack and block in `await` until it
 * is done. Switching first records which streams must follow, then sets the default, moves the
 * streams and lastly drops a sink created here. Success is judged by querying the server again, as
 * its replies may come before the effect. `mutex_` guards `createdModule_`, the record of that
 * sink's module, and is taken before the loop's lock.
 */
#include "capture/pulse/pulseroute.h"

#include <algorithm>
#include <thread>

namespace murmelo::pulse {

namespace {

// Limit for one request, not for a whole call: an operation that sends several requests to a
// server that does not answer can wait this long for more than one of them.
constexpr auto kReplyTimeout = std::chrono::seconds(5);
constexpr int kDefaultAttempts = 5;
constexpr int kMoveAttempts = 5;
// How long a server may take to carry out a move or a default change it has
// acknowledged (PipeWire applies them after its reply).
constexpr auto kSettle = std::chrono::milliseconds(100);
// How long the capture may take to leave the silent sink's monitor before the
// sink is removed under it.
constexpr auto kLeaveTimeout = std::chrono::seconds(1);
// Bounds both waits on the sink list: for a new sink to show up after loading, and for a removed
// one to vanish after unloading.
constexpr auto kAppearTimeout = std::chrono::seconds(3);
constexpr auto kPoll = std::chrono::milliseconds(25);

/// Lock held: runs a list or info request whose callback sets `done` and
/// signals; returns whether it finished in time (cancelled otherwise).
bool await(PulseConnection& c, pa_operation* raw, const bool& done) {
    // Takes ownership of the operation, so it is released on every return path. A null operation
    // means the request could not be issued; no callback will come, so waiting would only run into
    // the timeout.
    OperationPtr op(raw);
    if (!op)
        return false;
    if (!c.wait([&] { return done; }, kReplyTimeout)) {
        // `done` and the reply around it live on the caller's stack. Cancelling makes sure the
        // callback is not run later, when that memory is gone; the server may still carry out the
        // request.
        pa_operation_cancel(op.get());
        return false;
    }
    return true;
}

// Reply of requests that answer with a plain success flag. The callback runs on the loop's thread
// and sets `done` after `ok`, then signals, so the waiter in `await` wakes to a complete result.
struct SuccessReply {
    PulseConnection* c = nullptr;
    bool done = false;
    bool ok = false;
    static void callback(pa_context*, int success, void* ud) {
        auto* r = static_cast<SuccessReply*>(ud);
        r->ok = success != 0;
        r->done = true;
        r->c->signal();
    }
};

// With `extra` set to `rate=48000` the result is `sink_name=murmelo_silent`, then the quoted
// `sink_properties`, then `rate=48000`, separated by spaces.
std::string silentSinkArguments(const std::string& extra) {
    // Module arguments are parsed by the server, not by a shell: the outer
    // quotes keep the property list one argument, the inner ones the spaced
    // description one value.
    std::string args = std::string("sink_name=") + PulseRoute::kSilentSinkName +
                       " sink_properties='device.description=\"" +
                       PulseRoute::kSilentSinkDescription + "\"'";
    if (!extra.empty())
        args += " " + extra;
    return args;
}

} // namespace

PulseRoute::PulseRoute(ConnectionSource connection, std::string extraArguments)
    : connection_(std::move(connection))
    , moduleArguments_(silentSinkArguments(extraArguments)) {}

// A connection is asked for only when this route still has a module on record, so destroying a
// route that created nothing does not touch the server.
PulseRoute::~PulseRoute() {
    std::lock_guard guard(mutex_);
    if (!createdModule_)
        return;
    if (auto c = connection_())
        unloadModule(**c, *createdModule_);
    createdModule_.reset();
}

// Reads the connection's cached sinks after a refresh, under the loop's lock because the loop's
// thread shares them. An empty list can mean no sinks, no connection or a failed refresh.
std::vector<AudioDevice> PulseRoute::devices() {
    std::vector<AudioDevice> out;
    auto c = connection_();
    if (!c || !(*c)->refresh())
        return out;
    auto lock = (*c)->lock();
    for (const auto& [index, sink] : (*c)->sinks())
        out.push_back(AudioDevice{index, sink.description});
    return out;
}

std::optional<std::uint32_t> PulseRoute::defaultOutputID() {
    auto c = connection_();
    if (!c || !(*c)->refresh())
        return std::nullopt;
    // The pointer from `defaultSink()` refers to the connection's own state, so the index is
    // copied out while the lock is held.
    auto lock = (*c)->lock();
    if (const SinkState* sink = (*c)->defaultSink())
        return sink->index;
    return std::nullopt;
}

// Looks first for the sink of the module created here, then for one with the silent name, and
// loads a new one only when both fail. Repeated calls therefore reuse the same sink instead of
// stacking up modules.
std::optional<std::uint32_t> PulseRoute::virtualSinkID() {
    std::lock_guard guard(mutex_);
    auto c = connection_();
    if (!c)
        return std::nullopt;
    PulseConnection& conn = **c;
    auto sinks = querySinks(conn);
    if (!sinks)
        return std::nullopt;
    if (createdModule_) {
        for (const SinkInfo& s : *sinks)
            if (s.ownerModule == *createdModule_)
                return s.index;
        // The server may reuse or forget the index, so the stale record is dropped before going
        // on; otherwise a later removal would aim at a module that is no longer ours.
        createdModule_.reset(); // removed behind our back
    }
    for (const SinkInfo& s : *sinks)
        if (s.name == kSilentSinkName)
            return s.index; // someone else's: used, never removed
    auto module = loadSilentSink(conn);
    if (!module)
        return std::nullopt;
    auto index = awaitSinkOf(conn, *module);
    if (!index) {
        // A module whose sink did not appear in time is taken back, because `createdModule_` is
        // not set yet and nothing else would remember to unload it.
        unloadModule(conn, *module);
        return std::nullopt;
    }
    createdModule_ = module;
    return index;
}

// Holds `mutex_` for the whole probe, so the short-lived sink cannot be found by a concurrent
// `virtualSinkID()` and handed out just before it is unloaded. The probe's module is not recorded
// in `createdModule_`.
bool PulseRoute::hasVirtualSink() {
    std::lock_guard guard(mutex_);
    auto c = connection_();
    if (!c)
        return false;
    PulseConnection& conn = **c;
    auto sinks = querySinks(conn);
    if (!sinks)
        return false;
    if (std::ranges::any_of(*sinks, [&](const SinkInfo& s) {
            return s.name == kSilentSinkName ||
                   (createdModule_ && s.ownerModule == *createdModule_);
        }))
        return true;
    // Whether the server lets us create it: try, and undo at once.
    auto module = loadSilentSink(conn);
    if (!module)
        return false;
    const bool appeared = awaitSinkOf(conn, *module).has_value();
    unloadModule(conn, *module);
    return appeared;
}

bool PulseRoute::setDefaultOutput(std::uint32_t id) {
    std::lock_guard guard(mutex_);
    auto c = connection_();
    if (!c)
        return false;
    PulseConnection& conn = **c;
    // The state is read before anything changes: once the default is switched, the server would
    // name the new sink and the previous one could no longer be told. A missing default name is
    // tolerated; then no sink counts as the previous default.
    auto sinks = querySinks(conn);
    auto inputs = queryInputs(conn);
    auto current = queryDefaultSink(conn);
    if (!sinks || !inputs)
        return false;
    // The id may come from an older device list. An unknown one fails here, before the default or
    // any stream has been touched.
    auto target = std::ranges::find_if(*sinks, [&](const SinkInfo& s) { return s.index == id; });
    if (target == sinks->end())
        return false;
    const SinkInfo to = *target;

    // The streams to carry over: those on the previous default, and, when
    // leaving the silent output, every stream still on it.
    std::set<std::uint32_t> from;
    // Say the default is sink 1, a stream is still on silent sink 7 and the target is 3: `from`
    // becomes {1, 7}. With target 7 instead, 7 is skipped as the target and `from` is {1}. Streams
    // on another, non-silent sink 4 stay put in both cases.
    for (const SinkInfo& s : *sinks) {
        if (s.index == to.index)
            continue;
        const bool wasDefault = current && s.name == *current;
        const bool silent =
            s.name == kSilentSinkName || (createdModule_ && s.ownerModule == *createdModule_);
        const bool leavingSilent = to.name != kSilentSinkName && silent;
        if (wasDefault || leavingSilent)
            from.insert(s.index);
    }
    // Fixes the streams by their own index, since their sink changes as they move. Streams that
    // start after this snapshot are not in the set.
    std::set<std::uint32_t> moving;
    for (const InputInfo& i : *inputs)
        if (from.contains(i.sink))
            moving.insert(i.index);

    // The default goes first, so that new streams tend to open on the target while the old ones
    // are moved. The streams are moved even when this reports failure; the return value speaks for
    // the default alone.
    const bool set = makeDefault(conn, to.name);
    moveInputs(conn, moving, to.index);
    if (createdModule_ && to.ownerModule != *createdModule_)
        removeCreatedSink(conn);
    // Keep the connection's caches current for the capture that follows the
    // default sink.
    (void)conn.refresh();
    return set;
}

// Each attempt sends the request once and then looks up to four times, 50 ms apart. Five attempts
// thus sleep about one second in total, on top of the time the requests take.
bool PulseRoute::makeDefault(PulseConnection& c, const std::string& name) {
    for (int attempt = 0; attempt < kDefaultAttempts; ++attempt) {
        {
            // The block ends the lock before the polling below, as sleeping with it held would
            // stall the loop's thread and the audio it serves.
            auto lock = c.lock();
            SuccessReply reply;
            reply.c = &c;
            await(c,
                  pa_context_set_default_sink(c.context(), name.c_str(), &SuccessReply::callback,
                                              &reply),
                  reply.done);
        }
        // Believe the server's state, not its reply.
        for (int look = 0; look < 4; ++look) {
            // An unanswered query yields no value, which compares unequal to the name and so
            // counts as not yet switched.
            if (queryDefaultSink(c) == name)
                return true;
            std::this_thread::sleep_for(kSettle / 2);
        }
    }
    return false;
}

// Every round asks the server afresh where the streams are and repeats the move just for those not
// on the target. For {40, 41, 42}, with 40 already there and 41 ended, only 42 is requested again.
void PulseRoute::moveInputs(PulseConnection& c, const std::set<std::uint32_t>& inputs,
                            std::uint32_t target) {
    if (inputs.empty())
        return;
    for (int attempt = 0; attempt < kMoveAttempts; ++attempt) {
        auto now = queryInputs(c);
        if (!now)
            return;
        std::vector<std::uint32_t> pending;
        for (const InputInfo& i : *now)
            if (inputs.contains(i.index) && i.sink != target)
                pending.push_back(i.index);
        if (pending.empty())
            return; // every one confirmed (or ended)
        {
            auto lock = c.lock();
            for (std::uint32_t index : pending) {
                SuccessReply reply;
                reply.c = &c;
                // A refused move (a stream that may not move) is retried like
                // one the server dropped; after the last attempt it stays.
                await(c,
                      pa_context_move_sink_input_by_index(c.context(), index, target,
                                                          &SuccessReply::callback, &reply),
                      reply.done);
            }
        }
        std::this_thread::sleep_for(kSettle);
    }
}

// The caller holds `mutex_` and has checked that `createdModule_` is set; it is dereferenced here
// without a test. Streams should already have been told to move, since this waits for them but
// moves none.
void PulseRoute::removeCreatedSink(PulseConnection& c) {
    const std::uint32_t module = *createdModule_;
    auto sinks = querySinks(c);
    std::optional<SinkInfo> sink;
    if (sinks)
        for (const SinkInfo& s : *sinks)
            if (s.ownerModule == module)
                sink = s;
    if (sink) {
        // Let the streams and the capture leave it first, so nothing is cut
        // off or rescued by the server to an output of its choosing.
        struct Monitor {
            // A capture attaches to the sink's monitor source, not to the sink, so that source's
            // index is needed to recognise recordings still running on it.
            PulseConnection* c = nullptr;
            std::uint32_t sink = PA_INVALID_INDEX;
            std::uint32_t monitor = PA_INVALID_INDEX;
            bool done = false;
        } monitor;
        monitor.c = &c;
        monitor.sink = sink->index;
        {
            auto lock = c.lock();
            await(c,
                  pa_context_get_sink_info_by_index(
                      c.context(), sink->index,
                      [](pa_context*, const pa_sink_info* i, int eol, void* ud) {
                          auto* m = static_cast<Monitor*>(ud);
                          // The callback comes once with the sink's data and again with a nonzero
                          // `eol`. Only the second call sets `done`, so the waiter does not leave
                          // while another callback is due.
                          if (eol == 0 && i) {
                              m->monitor = i->monitor_source;
                              return;
                          }
                          m->done = true;
                          m->c->signal();
                      },
                      &monitor),
                  monitor.done);
        }
        const auto until = std::chrono::steady_clock::now() + kLeaveTimeout;
        while (std::chrono::steady_clock::now() < until) {
            auto inputs = queryInputs(c);
            // Built anew in every round, so `on` counts the recordings of this look and does not
            // add up over earlier ones.
            struct Outputs {
                PulseConnection* c = nullptr;
                std::uint32_t source = PA_INVALID_INDEX;
                int on = 0;
                bool done = false;
            } outputs;
            outputs.c = &c;
            outputs.source = monitor.monitor;
            {
                auto lock = c.lock();
                await(c,
                      pa_context_get_source_output_info_list(
                          c.context(),
                          [](pa_context*, const pa_source_output_info* i, int eol, void* ud) {
                              auto* o = static_cast<Outputs*>(ud);
                              if (eol == 0 && i) {
                                  if (i->source == o->source)
                                      ++o->on;
                                  return;
                              }
                              o->done = true;
                              o->c->signal();
                          },
                          &outputs),
                      outputs.done);
            }
            const bool inputsLeft = inputs && std::ranges::any_of(*inputs, [&](const InputInfo& i) {
                                        return i.sink == sink->index;
                                    });
            // Both sides must be clear: no playback stream on the sink and no recording on its
            // monitor. A query that fails contributes nothing to the wait.
            if (!inputsLeft && outputs.on == 0)
                break;
            std::this_thread::sleep_for(kPoll);
        }
    }
    // If the server refuses to unload a sink that was listed, the record is kept, so a later
    // switch or the destructor can try again.
    if (unloadModule(c, module) || !sink)
        createdModule_.reset();
}

// Returns the index of the loaded module, not of its sink; `awaitSinkOf` turns one into the other.
// The lock spans the request and the reading of the reply.
std::optional<std::uint32_t> PulseRoute::loadSilentSink(PulseConnection& c) {
    struct Reply {
        PulseConnection* c = nullptr;
        std::uint32_t index = PA_INVALID_INDEX;
        bool done = false;
    } reply;
    reply.c = &c;
    auto lock = c.lock();
    const bool answered = await(c,
                                pa_context_load_module(
                                    c.context(), "module-null-sink", moduleArguments_.c_str(),
                                    [](pa_context*, std::uint32_t idx, void* ud) {
                                        auto* r = static_cast<Reply*>(ud);
                                        r->index = idx;
                                        r->done = true;
                                        r->c->signal();
                                    },
                                    &reply),
                                reply.done);
    // The library reports a failed load with an invalid index, so an answer alone does not mean
    // that the module exists.
    if (!answered || reply.index == PA_INVALID_INDEX)
        return std::nullopt;
    return reply.index;
}

// The result tells whether the server accepted the unload. It stays true even if the sink is still
// listed when the wait runs out; a refused unload is not waited for.
bool PulseRoute::unloadModule(PulseConnection& c, std::uint32_t module) {
    bool ok = false;
    {
        auto lock = c.lock();
        SuccessReply reply;
        reply.c = &c;
        ok =
            await(c, pa_context_unload_module(c.context(), module, &SuccessReply::callback, &reply),
                  reply.done) &&
            reply.ok;
    }
    // Gone only once the server no longer lists its sink.
    const auto until = std::chrono::steady_clock::now() + kAppearTimeout;
    while (ok && std::chrono::steady_clock::now() < until) {
        // Ends on a failed query too, because without a list there is nothing left to observe. The
        // lock is already released, as `querySinks` takes it itself.
        auto sinks = querySinks(c);
        if (!sinks || std::ranges::none_of(
                          *sinks, [&](const SinkInfo& s) { return s.ownerModule == module; }))
            break;
        std::this_thread::sleep_for(kPoll);
    }
    return ok;
}

// Matches by owner module rather than by name, so another sink with the same name cannot be
// mistaken for the new one. A failed query gives up at once instead of using up the timeout.
std::optional<std::uint32_t> PulseRoute::awaitSinkOf(PulseConnection& c, std::uint32_t module) {
    // On PipeWire a loaded sink appears a moment after the module's reply.
    const auto until = std::chrono::steady_clock::now() + kAppearTimeout;
    while (std::chrono::steady_clock::now() < until) {
        auto sinks = querySinks(c);
        if (!sinks)
            return std::nullopt;
        for (const SinkInfo& s : *sinks)
            if (s.ownerModule == module)
                return s.index;
        std::this_thread::sleep_for(kPoll);
    }
    return std::nullopt;
}

std::optional<std::vector<PulseRoute::SinkInfo>> PulseRoute::querySinks(PulseConnection& c) {
    struct List {
        PulseConnection* c = nullptr;
        std::vector<SinkInfo> sinks;
        bool done = false;
    } list;
    list.c = &c;
    auto lock = c.lock();
    // No value means the server could not be asked or did not answer in time, while an empty
    // vector is a real answer. Callers rely on this difference to stop rather than act on a
    // missing list.
    if (!c.ready())
        return std::nullopt;
    const bool ok = await(
        c,
        pa_context_get_sink_info_list(
            c.context(),
            [](pa_context*, const pa_sink_info* i, int eol, void* ud) {
                auto* l = static_cast<List*>(ud);
                if (eol == 0 && i) {
                    // The info structure belongs to the library and is valid only during the
                    // callback, so the name is copied into a string; a null name becomes an empty
                    // one.
                    l->sinks.push_back(SinkInfo{i->index, i->name ? i->name : "", i->owner_module});
                    return;
                }
                l->done = true;
                l->c->signal();
            },
            &list),
        list.done);
    if (!ok)
        return std::nullopt;
    return std::move(list.sinks);
}

// Lists playback streams with the sink each is on now. `moveInputs` uses that to confirm its
// moves, and `removeCreatedSink` to see whether the sink is still in use.
std::optional<std::vector<PulseRoute::InputInfo>> PulseRoute::queryInputs(PulseConnection& c) {
    struct List {
        PulseConnection* c = nullptr;
        std::vector<InputInfo> inputs;
        bool done = false;
    } list;
    list.c = &c;
    auto lock = c.lock();
    if (!c.ready())
        return std::nullopt;
    const bool ok = await(c,
                          pa_context_get_sink_input_info_list(
                              c.context(),
                              [](pa_context*, const pa_sink_input_info* i, int eol, void* ud) {
                                  auto* l = static_cast<List*>(ud);
                                  if (eol == 0 && i) {
                                      l->inputs.push_back(InputInfo{i->index, i->sink});
                                      return;
                                  }
                                  l->done = true;
                                  l->c->signal();
                              },
                              &list),
                          list.done);
    if (!ok)
        return std::nullopt;
    return std::move(list.inputs);
}

std::optional<std::string> PulseRoute::queryDefaultSink(PulseConnection& c) {
    struct Reply {
        PulseConnection* c = nullptr;
        std::optional<std::string> name;
        bool done = false;
    } reply;
    reply.c = &c;
    auto lock = c.lock();
    if (!c.ready())
        return std::nullopt;
    // The result of `await` can be ignored: without an answer `name` was not set and the caller
    // gets no value.
    await(c,
          pa_context_get_server_info(
              c.context(),
              [](pa_context*, const pa_server_info* i, void* ud) {
                  // Server info arrives in a single callback without an end mark, so `done` is set
                  // at once. A null `i` signals failure and leaves `name` unset.
                  auto* r = static_cast<Reply*>(ud);
                  if (i)
                      r->name = i->default_sink_name ? i->default_sink_name : "";
                  r->done = true;
                  r->c->signal();
              },
              &reply),
          reply.done);
    return reply.name;
}

} // namespace murmelo::pulse
