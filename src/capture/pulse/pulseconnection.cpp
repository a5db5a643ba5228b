/*
 * Connects to the sound server and keeps a local copy of its sinks, its sink inputs and the name
 * of its default sink, telling listeners when that copy may have changed. `open` brings up the
 * loop and the context, subscribes to changes and fills the copy once through `refresh`; after
 * that, subscription events keep it current on the loop's thread. Calls that need an answer sleep
 * in `wait` until a callback calls `signal`, so they need the loop's lock and must run on another
 * thread. A failed connection stays failed: `failed_` is never cleared, and it ends every later
 * wait.
 */
#include "capture/pulse/pulseconnection.h"

#include "base/uitext.h"
#include "capture/capturebackend.h"

#include <algorithm>
#include <pulse/rtclock.h>

namespace murmelo::pulse {

namespace {

// Sources are left out, so `querySources` asks the server each time instead of reading a kept
// copy.
constexpr auto kSubscription = static_cast<pa_subscription_mask_t>(
    PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SINK_INPUT | PA_SUBSCRIPTION_MASK_SERVER);

// A missing key comes back as an empty string, which is what the fallbacks in `appIdOf` and
// `appNameOf` test for.
std::string prop(const pa_proplist* props, const char* key) {
    if (!props)
        return {};
    const char* v = pa_proplist_gets(props, key);
    return v ? std::string(v) : std::string();
}

// Strings are copied because the server's info struct is valid only during the callback that
// receives it.
SinkState sinkStateOf(const pa_sink_info* i) {
    SinkState s;
    s.index = i->index;
    s.name = i->name ? i->name : "";
    s.description = i->description ? i->description : s.name;
    s.monitorIndex = i->monitor_source;
    s.monitorName = i->monitor_source_name ? i->monitor_source_name : "";
    return s;
}

SinkInputState sinkInputStateOf(const pa_sink_input_info* i) {
    SinkInputState s;
    s.index = i->index;
    s.sink = i->sink;
    s.appId = appIdOf(i->proplist);
    s.appName = appNameOf(i->proplist);
    s.iconName = prop(i->proplist, PA_PROP_APPLICATION_ICON_NAME);
    s.corked = i->corked != 0;
    return s;
}

} // namespace

// The binary comes first here and the name first in `appNameOf`. With binary "player" and name
// "Music" the id is "player" and the shown name "Music"; if either property is missing, both
// functions return the other one. Processes running the same binary share an id, so a capture of
// one application takes in all their inputs.
std::string appIdOf(const pa_proplist* props) {
    std::string id = prop(props, PA_PROP_APPLICATION_PROCESS_BINARY);
    return id.empty() ? prop(props, PA_PROP_APPLICATION_NAME) : id;
}

std::string appNameOf(const pa_proplist* props) {
    std::string name = prop(props, PA_PROP_APPLICATION_NAME);
    return name.empty() ? prop(props, PA_PROP_APPLICATION_PROCESS_BINARY) : name;
}

Result<std::shared_ptr<PulseConnection>> PulseConnection::open(const std::string& server,
                                                               std::chrono::milliseconds timeout) {
    std::shared_ptr<PulseConnection> self(new PulseConnection());
    self->loop_.reset(pa_threaded_mainloop_new());
    if (!self->loop_)
        return fail(captureerror::kNoServerAccess,
                    MURMELO_TR("Capture", "无法创建声音服务的事件循环"));
    ProplistPtr props(pa_proplist_new());
    pa_proplist_sets(props.get(), PA_PROP_APPLICATION_NAME, "Murmelo");
    pa_proplist_sets(props.get(), PA_PROP_APPLICATION_ID, "murmelo");
    pa_proplist_sets(props.get(), PA_PROP_APPLICATION_ICON_NAME, "murmelo");
    self->context_.reset(pa_context_new_with_proplist(self->api(), "Murmelo", props.get()));
    if (!self->context_)
        return fail(captureerror::kNoServerAccess, MURMELO_TR("Capture", "无法创建声音服务的连接"));
    pa_context* c = self->context_.get();
    // Set before connecting, so no state change goes unnoticed. No lock is needed up to here
    // because the loop's thread is not running yet.
    pa_context_set_state_callback(c, &PulseConnection::onContextState, self.get());
    pa_context_set_subscribe_callback(c, &PulseConnection::onSubscription, self.get());
    // An empty server name becomes null, which lets libpulse pick its default server; the flag
    // makes a missing server an error instead of starting one.
    if (pa_context_connect(c, server.empty() ? nullptr : server.c_str(), PA_CONTEXT_NOAUTOSPAWN,
                           nullptr) < 0)
        return fail(captureerror::kNoServerAccess, pa_strerror(pa_context_errno(c)));
    if (pa_threaded_mainloop_start(self->loop_.get()) < 0)
        return fail(captureerror::kNoServerAccess,
                    MURMELO_TR("Capture", "无法启动声音服务的事件循环"));
    {
        auto lock = self->lock();
        if (!self->wait([&] { return self->ready_.load(); }, timeout)) {
            // The server's message is kept, but domain and code are replaced so callers see the
            // same code however opening failed.
            Error e = self->lastError();
            e.domain = "murmelo";
            e.code = captureerror::kNoServerAccess;
            return std::unexpected(e);
        }
        // Subscribing comes before the first `refresh`: a change between the two then arrives as
        // an event instead of being missed.
        if (!self->roundTrip({pa_context_subscribe(c, kSubscription, nullptr, nullptr)}))
            return fail(captureerror::kNoServerAccess, self->lastError().message);
    }
    // `refresh` takes the lock itself, so the block above has let go of it.
    if (auto r = self->refresh(); !r)
        return std::unexpected(r.error());
    return self;
}

PulseConnection::~PulseConnection() {
    if (!loop_)
        return;
    {
        // The context goes first, under the lock, since the loop's thread is still running and the
        // context depends on the loop. The loop then goes without the lock: its thread needs that
        // lock to finish.
        MainloopLock lock(loop_.get());
        context_.reset();
    }
    loop_.reset();
}

// Call with the lock held, which is released while sleeping. A condition that already holds
// returns without sleeping.
bool PulseConnection::wait(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    struct Expiry {
        PulseConnection* self = nullptr;
        bool expired = false;
    } expiry;
    expiry.self = this;
    auto fire = [](pa_mainloop_api*, pa_time_event*, const struct timeval*, void* ud) {
        auto* e = static_cast<Expiry*>(ud);
        e->expired = true;
        e->self->signal();
    };
    // Declared after `expiry`, so it is destroyed first and cannot fire into a dead stack frame.
    TimeEventPtr timer = newTimer(timeout, fire, &expiry);
    // Every `signal` wakes every waiter, whatever it was for, hence the loop around the condition.
    while (!done() && !expiry.expired && !failed_)
        pa_threaded_mainloop_wait(loop_.get());
    // Asked once more, so a condition met just as the time ran out still counts as success.
    return done();
}

// Takes ownership of the operations and succeeds only if all of them complete. A null entry is a
// request that could not be sent: the others are then cancelled without waiting.
bool PulseConnection::roundTrip(std::initializer_list<pa_operation*> raw,
                                std::chrono::milliseconds timeout) {
    std::vector<OperationPtr> ops;
    bool sent = true;
    for (pa_operation* op : raw) {
        if (!op) {
            sent = false;
            continue;
        }
        ops.emplace_back(op);
        pa_operation_set_state_callback(
            op, [](pa_operation*, void* self) { static_cast<PulseConnection*>(self)->signal(); },
            this);
    }
    auto running = [](const OperationPtr& op) {
        return pa_operation_get_state(op.get()) == PA_OPERATION_RUNNING;
    };
    const bool finished = sent && wait([&] { return std::ranges::none_of(ops, running); }, timeout);
    for (const OperationPtr& op : ops) {
        // Cleared first, because cancelling would call it. The cancel itself matters: the callers'
        // reply handlers write to their local variables, which are gone after a timeout.
        pa_operation_set_state_callback(op.get(), nullptr, nullptr);
        if (running(op))
            pa_operation_cancel(op.get());
    }
    return finished && std::ranges::all_of(ops, [](const OperationPtr& op) {
               return pa_operation_get_state(op.get()) == PA_OPERATION_DONE;
           });
}

// libpulse takes an absolute time on its own clock, so the delay is added to now. The timer fires
// once; a repeating one calls `restartTimer` from its callback.
TimeEventPtr PulseConnection::newTimer(std::chrono::microseconds delay, pa_time_event_cb_t fire,
                                       void* userdata) {
    pa_time_event* e = pa_context_rttime_new(
        context_.get(), pa_rtclock_now() + static_cast<pa_usec_t>(delay.count()), fire, userdata);
    return TimeEventPtr(e, TimeEventDeleter{api()});
}

// Counted from now, not from the last deadline: a 100 ms tick that runs 30 ms late is next due 130
// ms after its original deadline, so late ticks never bunch up.
void PulseConnection::restartTimer(pa_time_event* e, std::chrono::microseconds delay) {
    pa_context_rttime_restart(context_.get(), e,
                              pa_rtclock_now() + static_cast<pa_usec_t>(delay.count()));
}

// Null also while the default's name is known but its sink is not in the map, as when the two
// updates arrive apart. The pointer leads into `sinks_` and is good only until that entry goes.
const SinkState* PulseConnection::defaultSink() const {
    if (defaultSinkName_.empty())
        return nullptr;
    for (const auto& [index, sink] : sinks_)
        if (sink.name == defaultSinkName_)
            return &sink;
    return nullptr;
}

// The error saved at the moment of loss wins over whatever the context reports later.
Error PulseConnection::lastError() const {
    if (lostError_)
        return *lostError_;
    return contextError();
}

Error PulseConnection::contextError() const {
    int code = context_ ? pa_context_errno(context_.get()) : PA_ERR_CONNECTIONREFUSED;
    // An error must not carry the code for success, for example after a plain timeout.
    if (code == PA_OK)
        code = PA_ERR_UNKNOWN;
    return Error{"pulse", code, pa_strerror(code)};
}

void PulseConnection::addListener(ConnectionListener* listener) {
    listeners_.push_back(listener);
}

void PulseConnection::removeListener(ConnectionListener* listener) {
    std::erase(listeners_, listener);
}

Result<void> PulseConnection::refresh() {
    auto lock = this->lock();
    if (failed_ || !ready_)
        return fail(captureerror::kNoServerAccess, lastError().message);

    // Collected in locals and moved in only when all three replies are complete, so a failed
    // refresh leaves the old state whole.
    std::map<std::uint32_t, SinkState> sinks;
    std::map<std::uint32_t, SinkInputState> inputs;
    std::string defaultSink;
    auto addSink = [&](const pa_sink_info& i) { sinks[i.index] = sinkStateOf(&i); };
    auto addInput = [&](const pa_sink_input_info& i) { inputs[i.index] = sinkInputStateOf(&i); };
    auto server = [&](const pa_server_info& i) {
        defaultSink = i.default_sink_name ? i.default_sink_name : "";
    };
    pa_context* c = context_.get();
    if (!roundTrip({pa_context_get_sink_info_list(c, entries<pa_sink_info>(addSink), &addSink),
                    pa_context_get_sink_input_info_list(c, entries<pa_sink_input_info>(addInput),
                                                        &addInput),
                    pa_context_get_server_info(c, info<pa_server_info>(server), &server)}))
        return fail(captureerror::kNoServerAccess,
                    failed_ ? lastError().message : MURMELO_TR("Capture", "声音服务没有及时回应"));
    sinks_ = std::move(sinks);
    sinkInputs_ = std::move(inputs);
    defaultSinkName_ = std::move(defaultSink);
    stateChanged();
    return {};
}

Result<std::vector<SourceState>> PulseConnection::querySources() {
    auto lock = this->lock();
    if (failed_ || !ready_)
        return fail(captureerror::kNoServerAccess, lastError().message);
    std::vector<SourceState> sources;
    auto add = [&](const pa_source_info& i) {
        SourceState s;
        s.index = i.index;
        s.name = i.name ? i.name : "";
        s.description = i.description ? i.description : s.name;
        s.isMonitor = i.monitor_of_sink != PA_INVALID_INDEX;
        sources.push_back(std::move(s));
    };
    if (!roundTrip(
            {pa_context_get_source_info_list(context_.get(), entries<pa_source_info>(add), &add)}))
        return fail(captureerror::kNoServerAccess, lastError().message);
    return sources;
}

void PulseConnection::onContextState(pa_context* c, void* ud) {
    auto* self = static_cast<PulseConnection*>(ud);
    switch (pa_context_get_state(c)) {
    case PA_CONTEXT_READY:
        self->ready_ = true;
        break;
    case PA_CONTEXT_FAILED:
    case PA_CONTEXT_TERMINATED: {
        // A failure before the connection was ever ready reaches no listener; `open` sees it
        // through its wait.
        bool wasReady = self->ready_.exchange(false);
        self->hasDefaultMonitor_ = false;
        if (!self->failed_) {
            self->failed_ = true;
            self->lostError_ = self->contextError();
            if (wasReady) {
                // A copy, because listeners remove themselves during the call, as a capture does
                // when it finishes. The lookup skips those that an earlier listener removed.
                auto listeners = self->listeners_;
                for (ConnectionListener* l : listeners)
                    if (std::ranges::find(self->listeners_, l) != self->listeners_.end())
                        l->onConnectionLost(*self->lostError_);
            }
        }
        break;
    }
    default:
        break;
    }
    self->signal();
}

void PulseConnection::onSubscription(pa_context* c, pa_subscription_event_type_t t,
                                     std::uint32_t index, void* ud) {
    auto* self = static_cast<PulseConnection*>(ud);
    const auto facility = t & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
    const auto kind = t & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
    const bool removed = kind == PA_SUBSCRIPTION_EVENT_REMOVE;
    switch (facility) {
    case PA_SUBSCRIPTION_EVENT_SINK:
        if (removed) {
            self->sinks_.erase(index);
            self->stateChanged();
        } else {
            // New and changed sinks take the same path, since the reply replaces the whole entry.
            // Dropping the operation here gives up only our reference; the request still runs.
            OperationPtr(pa_context_get_sink_info_by_index(c, index, &onSinkInfo, self));
        }
        break;
    case PA_SUBSCRIPTION_EVENT_SINK_INPUT:
        if (removed) {
            self->sinkInputs_.erase(index);
            self->stateChanged();
        } else {
            OperationPtr(pa_context_get_sink_input_info(c, index, &onSinkInputInfo, self));
        }
        break;
    case PA_SUBSCRIPTION_EVENT_SERVER:
        self->requestServerInfo();
        break;
    default:
        break;
    }
}

void PulseConnection::requestServerInfo() {
    OperationPtr(pa_context_get_server_info(context_.get(), &onServerInfo, this));
}

void PulseConnection::onSinkInfo(pa_context*, const pa_sink_info* info, int eol, void* ud) {
    auto* self = static_cast<PulseConnection*>(ud);
    // The reply ends with a call that carries no entry, and an error looks alike: a sink that
    // vanished before the answer is simply ignored.
    if (eol != 0 || !info)
        return;
    self->sinks_[info->index] = sinkStateOf(info);
    self->stateChanged();
}

void PulseConnection::onSinkInputInfo(pa_context*, const pa_sink_input_info* info, int eol,
                                      void* ud) {
    auto* self = static_cast<PulseConnection*>(ud);
    if (eol != 0 || !info)
        return;
    self->sinkInputs_[info->index] = sinkInputStateOf(info);
    self->stateChanged();
}

void PulseConnection::onServerInfo(pa_context*, const pa_server_info* info, void* ud) {
    auto* self = static_cast<PulseConnection*>(ud);
    if (!info)
        return;
    std::string name = info->default_sink_name ? info->default_sink_name : "";
    // Server events also come for other changes, such as a new default source; those need not
    // disturb the listeners.
    if (name == self->defaultSinkName_)
        return;
    self->defaultSinkName_ = std::move(name);
    self->stateChanged();
}

void PulseConnection::stateChanged() {
    // Before the listeners, so they find the flag already matching the new state.
    updateDefaultMonitor();
    auto listeners = listeners_;
    for (ConnectionListener* l : listeners)
        if (std::ranges::find(listeners_, l) != listeners_.end())
            l->onServerStateChanged();
    signal();
}

void PulseConnection::updateDefaultMonitor() {
    const SinkState* sink = defaultSink();
    hasDefaultMonitor_ = ready_ && sink && sink->monitorIndex != PA_INVALID_INDEX;
}

void PulseConnection::setRouteSink(std::uint32_t sink) {
    routeSink_ = sink;
    // Earlier answers were about the previous sink. They are cleared before the captures are
    // asked, so each has to report again for the new one.
    for (auto& [capture, hearing] : routeHearing_)
        hearing = false;
    for (ConnectionListener* l : listeners_)
        l->onRouteSinkChanged();
    signal();
}

// True when nobody has reported: without a whole-system capture there is nothing to wait for.
bool PulseConnection::routeSinkHeard() const {
    return std::ranges::all_of(routeHearing_, [](const auto& p) { return p.second; });
}

void PulseConnection::reportRouteSinkHeard(ConnectionListener* capture, bool hearing) {
    auto [it, added] = routeHearing_.try_emplace(capture, hearing);
    // Repeating the same answer wakes nobody; a first report always does.
    if (!added && it->second == hearing)
        return;
    it->second = hearing;
    signal();
}

void PulseConnection::leaveRouteSink(ConnectionListener* capture) {
    // A capture that leaves while still reporting false would otherwise hold `routeSinkHeard` at
    // false for good.
    if (routeHearing_.erase(capture) != 0)
        signal();
}

} // namespace murmelo::pulse
