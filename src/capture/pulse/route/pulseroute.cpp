#include "capture/pulse/route/pulseroute.h"

#include "capture/pulse/route/routeswitch.h"
#include "capture/pulse/route/silentsink.h"

#include <algorithm>
#include <map>
#include <set>

namespace murmelo::pulse {

void PulseRoute::setGuardianCommand(std::vector<std::string> command) {
    GuardianProcess::setCommand(std::move(command));
}

PulseRoute::PulseRoute(ConnectionSource connection, std::string extraArguments,
                       std::filesystem::path state)
    : connection_(std::move(connection))
    , moduleArguments_(silentSinkArguments(extraArguments))
    , state_(std::move(state)) {}

PulseRoute::~PulseRoute() {
    std::lock_guard guard(mutex_);
    if (!holder_)
        return;
    auto c = connection_();
    auto lock = state_.lock();
    release(c ? c->get() : nullptr, std::nullopt);
}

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
    auto lock = (*c)->lock();
    if (const SinkState* sink = (*c)->defaultSink())
        return sink->index;
    return std::nullopt;
}

std::optional<std::uint32_t> PulseRoute::virtualSinkID() {
    std::lock_guard guard(mutex_);
    refusal_.reset();
    auto c = connection_();
    if (!c)
        return std::nullopt;
    PulseConnection& conn = **c;
    auto lock = state_.lock();
    restoreIfAbandoned(&conn);
    auto sinks = querySinks(conn);
    if (!sinks)
        return std::nullopt;
    for (const RouteSink& s : *sinks) {
        if (s.name != kSilentSinkName)
            continue;
        // Made by Murmelo for another recorder (the record says so) or by
        // hand: shared either way, and removed only as the record allows.
        if (!state_.read()) {
            // Muting that no one could undo after a crash is not done.
            if (auto problem = state_.write(RouteRecord{})) {
                refusal_ = std::move(problem);
                return std::nullopt;
            }
        }
        hold();
        return s.index;
    }
    auto module = loadSilentSink(conn, moduleArguments_);
    if (!module)
        return std::nullopt;
    RouteRecord record = state_.read().value_or(RouteRecord{});
    record.createdModule = module;
    if (auto problem = state_.write(record)) {
        unloadModule(conn, *module);
        refusal_ = std::move(problem);
        return std::nullopt;
    }
    auto index = awaitSinkOf(conn, *module);
    if (!index) {
        unloadModule(conn, *module);
        record.createdModule.reset();
        (void)state_.write(record); // a module left named there is one no longer loaded
        return std::nullopt;
    }
    hold();
    return index;
}

bool PulseRoute::hasVirtualSink() {
    std::lock_guard guard(mutex_);
    auto c = connection_();
    if (!c)
        return false;
    PulseConnection& conn = **c;
    auto lock = state_.lock();
    auto sinks = querySinks(conn);
    if (!sinks)
        return false;
    if (std::ranges::any_of(*sinks, [&](const RouteSink& s) { return s.name == kSilentSinkName; }))
        return true;
    // Whether the server lets us create it: try, and undo at once. Written
    // down meanwhile, so a crash right here still leaves nothing behind.
    auto module = loadSilentSink(conn, moduleArguments_);
    if (!module)
        return false;
    const std::optional<RouteRecord> before = state_.read();
    RouteRecord record = before.value_or(RouteRecord{});
    record.createdModule = module;
    const bool recorded = !state_.write(record);
    const bool appeared = awaitSinkOf(conn, *module).has_value();
    unloadModule(conn, *module);
    if (!recorded)
        return appeared; // the record on disk is still the one from before
    if (before)
        (void)state_.write(*before);
    else
        state_.erase();
    return appeared;
}

bool PulseRoute::setDefaultOutput(std::uint32_t id) {
    std::lock_guard guard(mutex_);
    refusal_.reset();
    auto c = connection_();
    if (!c)
        return false;
    PulseConnection& conn = **c;
    auto sinks = querySinks(conn);
    if (!sinks)
        return false;
    auto target = std::ranges::find_if(*sinks, [&](const RouteSink& s) { return s.index == id; });
    if (target == sinks->end())
        return false;
    const RouteSink to = *target;
    auto lock = state_.lock();
    if (to.name == kSilentSinkName) {
        if (!holder_)
            hold();
        if (!switchToSilent(conn, to))
            return false;
        return queryDefaultSink(conn) == to.name;
    }
    if (holder_) {
        // Leaving the silent output: what this recorder changed is given back
        // once no other recorder needs the speakers silent.
        return release(&conn, to.name);
    }
    plainSwitch(conn, to);
    return queryDefaultSink(conn) == to.name;
}

void PulseRoute::releaseVirtualSink() {
    std::lock_guard guard(mutex_);
    if (!holder_)
        return;
    auto c = connection_();
    auto lock = state_.lock();
    release(c ? c->get() : nullptr, std::nullopt);
}

void PulseRoute::restoreLeftovers() {
    std::lock_guard guard(mutex_);
    if (holder_)
        return;
    auto c = connection_();
    if (!c)
        return;
    auto lock = state_.lock();
    restoreIfAbandoned(c->get());
}

void PulseRoute::restoreAfter(const std::filesystem::path& holderPath) {
    std::lock_guard guard(mutex_);
    auto lock = state_.lock();
    std::error_code ec;
    if (!std::filesystem::exists(holderPath, ec))
        return; // its recorder gave it back itself
    std::filesystem::remove(holderPath, ec);
    if (state_.pruneHolders())
        return;
    auto record = state_.read();
    if (!record)
        return;
    auto c = connection_();
    if (!c)
        return;
    restoreRecord(**c, *record, std::nullopt);
}

void PulseRoute::hold() {
    if (holder_)
        return;
    holder_ = state_.addHolder();
    if (holder_)
        guardian_.start(*holder_);
}

void PulseRoute::restoreIfAbandoned(PulseConnection* c) {
    if (holder_ || state_.pruneHolders())
        return;
    if (auto record = state_.read(); record && c)
        restoreRecord(*c, *record, std::nullopt);
}

bool PulseRoute::switchToSilent(PulseConnection& c, const RouteSink& silent) {
    auto inputs = queryInputs(c);
    auto current = queryDefaultSink(c);
    auto sinks = querySinks(c);
    if (!inputs || !sinks)
        return false;
    RouteRecord record = state_.read().value_or(RouteRecord{});
    const bool fromSilent = current && *current == silent.name;
    if (current && !fromSilent)
        record.previousDefault = *current; // the newest choice of the user wins
    std::set<std::uint32_t> moving;
    for (const RouteInput& i : *inputs) {
        auto on =
            std::ranges::find_if(*sinks, [&](const RouteSink& s) { return s.index == i.sink; });
        if (on == sinks->end() || on->name == silent.name || !current || on->name != *current)
            continue;
        moving.insert(i.index);
        record.moved.try_emplace(i.index, on->name);
    }
    // Written before the change, so whoever restores knows what it was; a
    // change that could not be undone after a crash is not made.
    if (auto problem = state_.write(record)) {
        refusal_ = std::move(problem);
        return false;
    }
    {
        auto loop = c.lock();
        if (c.systemCaptures() == 0 && !pacer_.isOpen())
            if (auto owner = connection_(); owner && owner->get() == &c)
                pacer_.open(*owner, silent.index);
    }
    // The captures hear the silent sink before any stream reaches it, and the
    // old default until the default changes: nothing played is lost.
    handOver(c, silent.index);
    moveInputs(c, moving, silent.index);
    makeDefault(c, silent.name);
    // Streams that started on the old default meanwhile follow.
    if (auto late = queryInputs(c); late && current && !fromSilent) {
        std::set<std::uint32_t> stragglers;
        for (const RouteInput& i : *late) {
            auto on =
                std::ranges::find_if(*sinks, [&](const RouteSink& s) { return s.index == i.sink; });
            if (on != sinks->end() && on->name == *current && !moving.contains(i.index)) {
                stragglers.insert(i.index);
                record.moved.try_emplace(i.index, on->name);
            }
        }
        // Unrecorded, they would stay silent after a crash: they play on.
        if (!stragglers.empty() && !state_.write(record))
            moveInputs(c, stragglers, silent.index);
    }
    (void)c.refresh();
    return true;
}

void PulseRoute::plainSwitch(PulseConnection& c, const RouteSink& to) {
    auto inputs = queryInputs(c);
    auto current = queryDefaultSink(c);
    auto sinks = querySinks(c);
    if (!inputs || !sinks)
        return;
    std::set<std::uint32_t> from;
    for (const RouteSink& s : *sinks)
        if (s.index != to.index && current && s.name == *current)
            from.insert(s.index);
    std::set<std::uint32_t> moving;
    for (const RouteInput& i : *inputs)
        if (from.contains(i.sink))
            moving.insert(i.index);
    makeDefault(c, to.name);
    moveInputs(c, moving, to.index);
    // Keep the connection's caches current for the capture that follows the
    // default sink.
    (void)c.refresh();
}

bool PulseRoute::release(PulseConnection* c, const std::optional<std::string>& fallback) {
    if (!holder_)
        return true;
    pacer_.close();
    state_.release(*holder_);
    holder_.reset();
    bool restored = true;
    const bool others = state_.pruneHolders();
    if (!others) {
        if (auto record = state_.read())
            restored = c && restoreRecord(*c, *record, fallback);
    }
    if (c)
        handOver(*c, PA_INVALID_INDEX);
    guardian_.stop();
    return restored;
}

bool PulseRoute::restoreRecord(PulseConnection& c, const RouteRecord& record,
                               const std::optional<std::string>& fallback) {
    auto sinks = querySinks(c);
    auto current = queryDefaultSink(c);
    if (!sinks)
        return false; // the server cannot be read: the record stays for the next try
    auto named = [&](const std::string& name) -> const RouteSink* {
        auto it = std::ranges::find_if(*sinks, [&](const RouteSink& s) { return s.name == name; });
        return it == sinks->end() ? nullptr : &*it;
    };
    const RouteSink* silent = named(kSilentSinkName);
    const RouteSink* target = nullptr;
    if (!record.previousDefault.empty() && record.previousDefault != kSilentSinkName)
        target = named(record.previousDefault);
    if (!target && fallback && *fallback != kSilentSinkName)
        target = named(*fallback);

    // The default goes back only while it is still the silent sink: one the
    // user picked meanwhile stays.
    const std::string nowDefault = current.value_or("");
    const bool giveBack = target && nowDefault == kSilentSinkName;
    if (giveBack)
        handOver(c, target->index); // a recording that goes on hears it first
    if (silent) {
        const RouteSink* home = nowDefault != kSilentSinkName ? named(nowDefault) : target;
        std::map<std::uint32_t, std::set<std::uint32_t>> moves; // sink -> inputs
        if (auto inputs = queryInputs(c)) {
            for (const RouteInput& i : *inputs) {
                if (i.sink != silent->index)
                    continue; // never moved, or moved elsewhere by the user
                const RouteSink* to = nullptr;
                if (auto m = record.moved.find(i.index); m != record.moved.end())
                    to = named(m->second);
                if (!to || to->name == kSilentSinkName)
                    to = home;
                if (to)
                    moves[to->index].insert(i.index);
            }
        }
        for (const auto& [sink, inputs] : moves)
            moveInputs(c, inputs, sink);
    }
    if (giveBack)
        makeDefault(c, target->name);
    if (silent && record.createdModule && silent->ownerModule == *record.createdModule)
        removeSilentSink(c, *record.createdModule);
    state_.erase();
    (void)c.refresh();
    // The server's state, not the replies, says whether the speakers are back.
    const auto after = queryDefaultSink(c);
    return after && *after != kSilentSinkName;
}

std::optional<std::string> PulseRoute::refusal() {
    std::lock_guard guard(mutex_);
    return refusal_;
}

} // namespace murmelo::pulse
