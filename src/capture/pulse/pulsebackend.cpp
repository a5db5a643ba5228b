#include "capture/pulse/pulsebackend.h"

#include "capture/pulse/pulsecapturestream.h"
#include "capture/pulse/pulsemicsource.h"

namespace murmelo::pulse {

PulseBackend::PulseBackend(std::string server)
    : server_(std::move(server))
    , route_([this] { return connection(); }) {}

PulseBackend::~PulseBackend() {
    if (reconnector_.joinable())
        reconnector_.join();
}

Result<std::unique_ptr<PulseBackend>> PulseBackend::create(std::string server) {
    std::unique_ptr<PulseBackend> backend(new PulseBackend(std::move(server)));
    if (auto c = backend->connection(); !c)
        return std::unexpected(c.error());
    return backend;
}

std::shared_ptr<PulseConnection> PulseBackend::current() const {
    std::lock_guard guard(pointerMutex_);
    return connection_;
}

Result<std::shared_ptr<PulseConnection>> PulseBackend::connection() {
    if (auto c = current(); c && c->ready())
        return c;
    std::lock_guard connecting(connectMutex_);
    if (auto c = current(); c && c->ready())
        return c; // another caller reconnected meanwhile
    auto fresh = PulseConnection::open(server_);
    if (!fresh)
        return std::unexpected(fresh.error());
    std::lock_guard guard(pointerMutex_);
    connection_ = *fresh;
    return connection_;
}

bool PulseBackend::captureAccess() {
    auto c = current();
    if (c && c->ready())
        return c->hasDefaultMonitor();
    const auto now = std::chrono::steady_clock::now();
    if (!reconnecting_.exchange(true)) {
        if (now - lastAttempt_ >= std::chrono::seconds(3)) {
            lastAttempt_ = now;
            if (reconnector_.joinable())
                reconnector_.join();
            reconnector_ = std::jthread([this] {
                connection();
                reconnecting_ = false;
            });
        } else {
            reconnecting_ = false;
        }
    }
    return false;
}

bool PulseBackend::requestCaptureAccess() {
    auto c = connection();
    if (!c)
        return false;
    (*c)->refresh();
    return (*c)->ready() && (*c)->hasDefaultMonitor();
}

namespace {

// Lock held. Whether the server names a default output that exists, or has
// no output at all (then there is nothing to wait for).
bool defaultSettled(const PulseConnection& c) {
    return c.defaultSink() != nullptr || c.sinks().empty() || !c.ready();
}

} // namespace

std::shared_ptr<PulseConnection>
PulseBackend::reconnect(const std::shared_ptr<PulseConnection>& old) {
    std::lock_guard connecting(connectMutex_);
    if (auto c = current(); c != old && c && c->ready())
        return c; // another caller reconnected meanwhile
    auto fresh = PulseConnection::open(server_);
    if (!fresh)
        return nullptr;
    std::lock_guard guard(pointerMutex_);
    connection_ = *fresh;
    return connection_;
}

Result<ContentSnapshot> PulseBackend::shareableContent() {
    auto c = connection();
    if (!c)
        return std::unexpected(c.error());
    std::shared_ptr<PulseConnection> conn = *c;
    if (auto r = conn->refresh(); !r)
        return std::unexpected(r.error());
    // Right after the speakers were given back, the server may still name the
    // silent output just removed as its default (PipeWire's session manager
    // picks the new one a moment later, later still on a busy machine).
    const auto half = PulseConnection::kDefaultFollowTimeout / 2;
    bool settled = false;
    {
        auto lock = conn->lock();
        settled = defaultSettled(*conn) || conn->wait([&] { return defaultSettled(*conn); }, half);
    }
    if (!settled) {
        // PipeWire has been seen to go on telling a long-lived client of a
        // default that is gone while a new client is told the one it has:
        // ask again as a new client.
        if (auto fresh = reconnect(conn)) {
            conn = std::move(fresh);
            (void)conn->refresh();
            auto lock = conn->lock();
            if (!defaultSettled(*conn))
                conn->wait([&] { return defaultSettled(*conn); }, half);
        }
    }
    auto lock = conn->lock();
    ContentSnapshot snapshot;
    if (const SinkState* sink = conn->defaultSink(); sink && sink->monitorIndex != PA_INVALID_INDEX)
        snapshot.displays.push_back(sink->monitorName);
    for (const auto& [index, input] : conn->sinkInputs())
        if (!input.appId.empty())
            snapshot.applications.push_back(AppEntry{input.appId, input.appName, input.iconName});
    return snapshot;
}

Result<std::unique_ptr<SystemAudioStream>> PulseBackend::createStream(const ContentSnapshot&,
                                                                      const RecordScope& scope,
                                                                      CaptureCallbacks callbacks) {
    auto c = connection();
    if (!c)
        return std::unexpected(c.error());
    return std::make_unique<PulseCaptureStream>(*c, scope, std::move(callbacks));
}

MicAuthorization PulseBackend::micAuthorization() {
    // A status read, never a round trip: the window asks every second.
    if (micRefused_->load())
        return MicAuthorization::Denied;
    if (auto c = current(); c && c->ready())
        return MicAuthorization::Authorized;
    return MicAuthorization::NotDetermined;
}

void PulseBackend::requestMicAccess(std::function<void(bool)> done) {
    auto c = connection();
    done(c.has_value() && !micRefused_->load());
}

std::vector<AppEntry> PulseBackend::availableMics() {
    std::vector<AppEntry> mics;
    auto c = connection();
    if (!c)
        return mics;
    auto sources = (*c)->querySources();
    if (!sources)
        return mics;
    for (const SourceState& s : *sources)
        if (!s.isMonitor)
            mics.push_back(AppEntry{s.name, s.description});
    return mics;
}

std::unique_ptr<MicSource> PulseBackend::createMicSource() {
    return std::make_unique<PulseMicSource>([this] { return connection(); }, micRefused_);
}

AudioRoute& PulseBackend::route() {
    return route_;
}

} // namespace murmelo::pulse
