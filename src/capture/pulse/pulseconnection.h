#pragma once

#include "base/result.h"
#include "capture/pulse/mainlooplock.h"
#include "capture/pulse/pulsehandles.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace murmelo::pulse {

/// A sink as the connection keeps it.
struct SinkState {
    std::uint32_t index = PA_INVALID_INDEX;
    std::string name;
    std::string description;
    std::uint32_t monitorIndex = PA_INVALID_INDEX;
    std::string monitorName;
};

/// A playback stream (sink input) as the connection keeps it.
struct SinkInputState {
    std::uint32_t index = PA_INVALID_INDEX;
    std::uint32_t sink = PA_INVALID_INDEX;
    /// application.process.binary, else application.name; empty when neither.
    std::string appId;
    /// application.name, else the binary.
    std::string appName;
    /// application.icon_name; empty when absent.
    std::string iconName;
    bool corked = false;
};

/// A source (microphone or monitor).
struct SourceState {
    std::uint32_t index = PA_INVALID_INDEX;
    std::string name;
    std::string description;
    bool isMonitor = false;
};

/// Told of the server's changes, on the loop's thread with the lock held.
class ConnectionListener {
public:
    virtual ~ConnectionListener() = default;
    /// The sinks, the sink inputs or the default sink changed; the caches of
    /// the connection already show the change.
    virtual void onServerStateChanged() = 0;
    /// The connection is gone for good (server stopped, client killed).
    virtual void onConnectionLost(const Error& error) = 0;
    /// The route sink changed (see `PulseConnection::setRouteSink`). Lock
    /// held, on the thread of the route that changed it.
    virtual void onRouteSinkChanged() {}
};

/// One connection to the sound server: a threaded main loop and one context,
/// with caches of the sinks, the sink inputs and the default sink that the
/// server's subscription events keep current.
///
/// Threads. The loop runs on a thread of its own; every callback runs there
/// with the loop's lock held. Calls marked "lock held" need a `MainloopLock`
/// (or the loop's thread). Blocking calls take the lock themselves and must not
/// be made on the loop's thread.
class PulseConnection {
public:
    /// Connects to `server` (empty: the default server, never autospawned) and
    /// fills the caches. Blocks up to `timeout`. Fails with code
    /// `captureerror::kNoServerAccess` when the server is absent or refuses.
    static Result<std::shared_ptr<PulseConnection>>
    open(const std::string& server, std::chrono::milliseconds timeout = std::chrono::seconds(5));

    ~PulseConnection();
    PulseConnection(const PulseConnection&) = delete;
    PulseConnection& operator=(const PulseConnection&) = delete;

    /// Cheap status reads, any thread, no lock.
    bool ready() const { return ready_.load(); }
    bool hasDefaultMonitor() const { return hasDefaultMonitor_.load(); }

    MainloopLock lock() const { return MainloopLock(loop_.get()); }
    pa_threaded_mainloop* mainloop() const { return loop_.get(); }
    pa_context* context() const { return context_.get(); }
    pa_mainloop_api* api() const { return pa_threaded_mainloop_get_api(loop_.get()); }

    /// Lock held, not on the loop's thread: waits until `done()` is true, the
    /// connection fails, or `timeout` passes. Returns `done()`. Whatever
    /// `done()` reads must be set by a callback that calls `signal()`.
    bool wait(const std::function<bool()>& done, std::chrono::milliseconds timeout);
    /// Lock held: wakes every `wait`.
    void signal() { pa_threaded_mainloop_signal(loop_.get(), 0); }
    /// How long a round trip waits for the server's answer.
    static constexpr std::chrono::milliseconds kReplyTimeout{5000};
    /// How long the server may go on naming an output that is gone as its
    /// default: PipeWire's session manager picks the next one on its own
    /// time, seconds on a busy machine.
    static constexpr std::chrono::milliseconds kDefaultFollowTimeout{5000};
    /// Lock held, not on the loop's thread: the one "ask the server and wait
    /// for the answer" round trip. Takes the operations just started (a null
    /// one: the request could not be sent) and waits until every one has
    /// finished, which is after its callback ran for the last time, until the
    /// connection fails or `timeout` passes; what is still running then is
    /// cancelled. Returns whether all of them finished. The callbacks need not
    /// signal; `entries`, `info`, `succeeded` and `indexed` below adapt a
    /// plain callable or variable to them.
    bool roundTrip(std::initializer_list<pa_operation*> ops,
                   std::chrono::milliseconds timeout = kReplyTimeout);

    /// Lock held: a timer that calls `fire` on the loop's thread after `delay`
    /// and again whenever `fire` re-arms it with `restartTimer`.
    TimeEventPtr newTimer(std::chrono::microseconds delay, pa_time_event_cb_t fire, void* userdata);
    void restartTimer(pa_time_event* e, std::chrono::microseconds delay);

    // Caches, lock held.
    const std::map<std::uint32_t, SinkState>& sinks() const { return sinks_; }
    const std::map<std::uint32_t, SinkInputState>& sinkInputs() const { return sinkInputs_; }
    const std::string& defaultSinkName() const { return defaultSinkName_; }
    /// The default sink, when it exists.
    const SinkState* defaultSink() const;
    /// The error that ended the connection, or the last one the server gave.
    Error lastError() const;

    /// Lock held. Listeners must remove themselves before they go away.
    void addListener(ConnectionListener* listener);
    void removeListener(ConnectionListener* listener);

    /// Lock held, any thread. The sink a route is moving the user's streams
    /// onto, or keeps them on (PA_INVALID_INDEX: none). Whole-system captures
    /// listen to it besides the default sink, so a switch loses nothing and a
    /// stream left behind by a server that did not follow the default is heard.
    void setRouteSink(std::uint32_t sink);
    std::uint32_t routeSink() const { return routeSink_; }
    /// Lock held: whether every whole-system capture hears the route sink
    /// (true when none runs). Wakes `wait` when it changes.
    bool routeSinkHeard() const;
    /// Lock held: a whole-system capture joins (`hearing` false until it
    /// reports otherwise), reports, or leaves with `leave`.
    void reportRouteSinkHeard(ConnectionListener* capture, bool hearing);
    void leaveRouteSink(ConnectionListener* capture);
    /// Lock held: how many whole-system captures run.
    std::size_t systemCaptures() const { return routeHearing_.size(); }

    /// Blocking: lists sinks, sink inputs and the default sink again, so the
    /// caches are as fresh as a round trip can make them.
    Result<void> refresh();
    /// Blocking: the server's sources, in its order.
    Result<std::vector<SourceState>> querySources();

private:
    PulseConnection() = default;

    static void onContextState(pa_context* c, void* self);
    static void onSubscription(pa_context* c, pa_subscription_event_type_t t, std::uint32_t index,
                               void* self);
    static void onSinkInfo(pa_context* c, const pa_sink_info* info, int eol, void* self);
    static void onSinkInputInfo(pa_context* c, const pa_sink_input_info* info, int eol, void* self);
    static void onServerInfo(pa_context* c, const pa_server_info* info, void* self);

    void requestServerInfo();
    void stateChanged();
    void updateDefaultMonitor();
    Error contextError() const;

    MainloopPtr loop_;
    ContextPtr context_;
    std::atomic<bool> ready_ = false;
    std::atomic<bool> hasDefaultMonitor_ = false;
    bool failed_ = false;
    std::optional<Error> lostError_;

    std::map<std::uint32_t, SinkState> sinks_;
    std::map<std::uint32_t, SinkInputState> sinkInputs_;
    std::string defaultSinkName_;
    std::vector<ConnectionListener*> listeners_;
    std::uint32_t routeSink_ = PA_INVALID_INDEX;
    std::map<ConnectionListener*, bool> routeHearing_;
};

/// A list or info callback of libpulse (`pa_sink_info_cb_t` and the like)
/// that hands each entry to `each(const Info&)`, passed as the userdata:
///     auto add = [&](const pa_source_info& i) { ... };
///     c.roundTrip({pa_context_get_source_info_list(c.context(), entries<pa_source_info>(add),
///     &add)});
template <typename Info, typename Each>
auto entries(Each&) -> void (*)(pa_context*, const Info*, int, void*) {
    return [](pa_context*, const Info* i, int eol, void* each) {
        if (eol == 0 && i)
            (*static_cast<Each*>(each))(*i);
    };
}

/// The same for the callbacks that answer once (`pa_server_info_cb_t`).
template <typename Info, typename Each>
auto info(Each&) -> void (*)(pa_context*, const Info*, void*) {
    return [](pa_context*, const Info* i, void* each) {
        if (i)
            (*static_cast<Each*>(each))(*i);
    };
}

/// The success callback (`pa_context_success_cb_t`) of a "do this" request,
/// which stores whether the server did it in `ok`, passed as the userdata:
///     bool ok = false;
///     c.roundTrip({pa_context_unload_module(c.context(), m, succeeded(ok), &ok)}) && ok
/// A request whose outcome is read from the server's state afterwards needs no
/// callback at all (null callback and userdata).
inline pa_context_success_cb_t succeeded(bool&) {
    return [](pa_context*, int success, void* ok) { *static_cast<bool*>(ok) = success != 0; };
}

/// The callback of a request answered with an index (`pa_context_index_cb_t`:
/// a loaded module's), stored in `index`, passed as the userdata; it stays as
/// it was when no answer came.
inline pa_context_index_cb_t indexed(std::uint32_t&) {
    return [](pa_context*, std::uint32_t answer, void* index) {
        *static_cast<std::uint32_t*>(index) = answer;
    };
}

/// The id of a sink input's application: application.process.binary, else
/// application.name; empty when it has neither.
std::string appIdOf(const pa_proplist* props);
/// The display name: application.name, else the binary.
std::string appNameOf(const pa_proplist* props);

} // namespace murmelo::pulse
