#include "capture/pulse/route/pulseroute.h"

#include "capture/pulse/sinkwake.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <map>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace murmelo::pulse {

namespace {

constexpr int kDefaultAttempts = 5;
constexpr int kDefaultLooks = 20;
constexpr int kMoveAttempts = 5;
// How long a server may take to carry out a move or a default change it has
// acknowledged (PipeWire applies them after its reply).
constexpr auto kSettle = std::chrono::milliseconds(100);
// How long the capture may take to leave the silent sink's monitor before the
// sink is removed under it.
constexpr auto kLeaveTimeout = std::chrono::seconds(1);
constexpr auto kAppearTimeout = std::chrono::seconds(3);
constexpr auto kPoll = std::chrono::milliseconds(25);
// How long a switch waits for the captures to hear the sink the streams go to;
// a capture takes one stream set-up, a few tens of milliseconds.
constexpr auto kHandOverTimeout = std::chrono::seconds(1);

/// Lock held: the monitor source of `sink`; PA_INVALID_INDEX when the server
/// does not tell it in time.
std::uint32_t monitorOf(PulseConnection& c, std::uint32_t sink) {
    std::uint32_t monitor = PA_INVALID_INDEX;
    auto take = [&](const pa_sink_info& i) { monitor = i.monitor_source; };
    c.roundTrip(
        {pa_context_get_sink_info_by_index(c.context(), sink, entries<pa_sink_info>(take), &take)});
    return monitor;
}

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

std::mutex guardianMutex;
std::vector<std::string>& guardianCommand() {
    static std::vector<std::string> command;
    return command;
}

} // namespace

void PulseRoute::setGuardianCommand(std::vector<std::string> command) {
    std::lock_guard guard(guardianMutex);
    guardianCommand() = std::move(command);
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
    for (const SinkInfo& s : *sinks) {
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
    auto module = loadSilentSink(conn);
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
    if (std::ranges::any_of(*sinks, [&](const SinkInfo& s) { return s.name == kSilentSinkName; }))
        return true;
    // Whether the server lets us create it: try, and undo at once. Written
    // down meanwhile, so a crash right here still leaves nothing behind.
    auto module = loadSilentSink(conn);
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
    auto target = std::ranges::find_if(*sinks, [&](const SinkInfo& s) { return s.index == id; });
    if (target == sinks->end())
        return false;
    const SinkInfo to = *target;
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
        startGuardian();
}

void PulseRoute::restoreIfAbandoned(PulseConnection* c) {
    if (holder_ || state_.pruneHolders())
        return;
    if (auto record = state_.read(); record && c)
        restoreRecord(*c, *record, std::nullopt);
}

bool PulseRoute::switchToSilent(PulseConnection& c, const SinkInfo& silent) {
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
    for (const InputInfo& i : *inputs) {
        auto on =
            std::ranges::find_if(*sinks, [&](const SinkInfo& s) { return s.index == i.sink; });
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
        if (c.systemCaptures() == 0 && !pacer_)
            openPacer(c, silent.index);
    }
    // The captures hear the silent sink before any stream reaches it, and the
    // old default until the default changes: nothing played is lost.
    handOver(c, silent.index);
    moveInputs(c, moving, silent.index);
    makeDefault(c, silent.name);
    // Streams that started on the old default meanwhile follow.
    if (auto late = queryInputs(c); late && current && !fromSilent) {
        std::set<std::uint32_t> stragglers;
        for (const InputInfo& i : *late) {
            auto on =
                std::ranges::find_if(*sinks, [&](const SinkInfo& s) { return s.index == i.sink; });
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

void PulseRoute::plainSwitch(PulseConnection& c, const SinkInfo& to) {
    auto inputs = queryInputs(c);
    auto current = queryDefaultSink(c);
    auto sinks = querySinks(c);
    if (!inputs || !sinks)
        return;
    std::set<std::uint32_t> from;
    for (const SinkInfo& s : *sinks)
        if (s.index != to.index && current && s.name == *current)
            from.insert(s.index);
    std::set<std::uint32_t> moving;
    for (const InputInfo& i : *inputs)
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
    closePacer();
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
    stopGuardian();
    return restored;
}

bool PulseRoute::restoreRecord(PulseConnection& c, const RouteRecord& record,
                               const std::optional<std::string>& fallback) {
    auto sinks = querySinks(c);
    auto current = queryDefaultSink(c);
    if (!sinks)
        return false; // the server cannot be read: the record stays for the next try
    auto named = [&](const std::string& name) -> const SinkInfo* {
        auto it = std::ranges::find_if(*sinks, [&](const SinkInfo& s) { return s.name == name; });
        return it == sinks->end() ? nullptr : &*it;
    };
    const SinkInfo* silent = named(kSilentSinkName);
    const SinkInfo* target = nullptr;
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
        const SinkInfo* home = nowDefault != kSilentSinkName ? named(nowDefault) : target;
        std::map<std::uint32_t, std::set<std::uint32_t>> moves; // sink -> inputs
        if (auto inputs = queryInputs(c)) {
            for (const InputInfo& i : *inputs) {
                if (i.sink != silent->index)
                    continue; // never moved, or moved elsewhere by the user
                const SinkInfo* to = nullptr;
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
        removeSink(c, *record.createdModule);
    state_.erase();
    (void)c.refresh();
    // The server's state, not the replies, says whether the speakers are back.
    const auto after = queryDefaultSink(c);
    return after && *after != kSilentSinkName;
}

void PulseRoute::handOver(PulseConnection& c, std::uint32_t sink) {
    auto lock = c.lock();
    c.setRouteSink(sink);
    if (sink == PA_INVALID_INDEX)
        return;
    c.wait([&] { return c.routeSinkHeard(); }, kHandOverTimeout);
    // Heard, but an idle null sink would deliver only seconds later.
    wakeIdleNullSink(c, sink);
}

void PulseRoute::openPacer(PulseConnection& c, std::uint32_t sink) {
    auto owner = connection_();
    if (!owner || owner->get() != &c)
        return;
    const std::uint32_t monitor = monitorOf(c, sink);
    if (monitor == PA_INVALID_INDEX)
        return;
    const pa_sample_spec spec{PA_SAMPLE_S16LE, 48000, 2};
    StreamPtr stream(pa_stream_new(c.context(), "Murmelo 静音输出", &spec, nullptr));
    if (!stream)
        return;
    // Read and dropped: only its small fragments matter.
    pa_stream_set_read_callback(
        stream.get(),
        [](pa_stream* s, std::size_t, void*) {
            const void* data = nullptr;
            std::size_t bytes = 0;
            while (pa_stream_peek(s, &data, &bytes) == 0 && bytes > 0)
                pa_stream_drop(s);
        },
        nullptr);
    pa_stream_set_state_callback(
        stream.get(), [](pa_stream*, void* ud) { static_cast<PulseConnection*>(ud)->signal(); },
        &c);
    pa_buffer_attr attr;
    attr.maxlength = static_cast<std::uint32_t>(-1);
    attr.tlength = static_cast<std::uint32_t>(-1);
    attr.prebuf = static_cast<std::uint32_t>(-1);
    attr.minreq = static_cast<std::uint32_t>(-1);
    attr.fragsize = static_cast<std::uint32_t>(pa_usec_to_bytes(20000, &spec));
    const std::string device = std::to_string(monitor);
    if (pa_stream_connect_record(
            stream.get(), device.c_str(), &attr,
            static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE)) < 0)
        return;
    c.wait(
        [&] {
            const auto state = pa_stream_get_state(stream.get());
            return state == PA_STREAM_READY || !PA_STREAM_IS_GOOD(state);
        },
        kHandOverTimeout);
    if (pa_stream_get_state(stream.get()) != PA_STREAM_READY) {
        pa_stream_set_state_callback(stream.get(), nullptr, nullptr);
        return;
    }
    pa_stream_set_state_callback(stream.get(), nullptr, nullptr);
    pacerConnection_ = *owner;
    pacer_ = std::move(stream);
}

void PulseRoute::closePacer() {
    if (!pacer_)
        return;
    {
        auto lock = pacerConnection_->lock();
        pacer_.reset();
    }
    pacerConnection_.reset();
}

void PulseRoute::startGuardian() {
    std::vector<std::string> command;
    {
        std::lock_guard guard(guardianMutex);
        command = guardianCommand();
    }
    if (command.empty() || !holder_)
        return;
    command.push_back(holder_->path.string());
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return;
    // Out of the way of the descriptors the child is given.
    const int readEnd = ::fcntl(fds[0], F_DUPFD_CLOEXEC, 10);
    const int holderFd = ::fcntl(holder_->fd, F_DUPFD_CLOEXEC, 10);
    ::close(fds[0]);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, readEnd, 3);
    posix_spawn_file_actions_adddup2(&actions, holderFd, 4);
    posix_spawn_file_actions_addclosefrom_np(&actions, 5);
    // Holding no folder of the recorder's busy (an unmount must not wait for it).
    posix_spawn_file_actions_addchdir_np(&actions, "/");
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // Its own session: a Ctrl+C meant for the recorder does not end it.
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK);
    std::vector<char*> argv;
    for (std::string& a : command)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int spawned = ::posix_spawn(&pid, argv[0], &actions, &attr, argv.data(), environ);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    if (readEnd >= 0)
        ::close(readEnd);
    if (holderFd >= 0)
        ::close(holderFd);
    if (spawned != 0 || readEnd < 0 || holderFd < 0) {
        ::close(fds[1]);
        return;
    }
    guardianPipe_ = fds[1];
    guardianPid_ = pid;
}

void PulseRoute::stopGuardian() {
    if (guardianPipe_ < 0)
        return;
    // The pipe closing wakes it; it finds the holder gone (removed before
    // this) and ends without waiting for the state's lock.
    ::close(guardianPipe_);
    guardianPipe_ = -1;
    const pid_t pid = std::exchange(guardianPid_, -1);
    for (int i = 0; i < 100; ++i) {
        if (::waitpid(pid, nullptr, WNOHANG) != 0)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Slow to end (a loaded machine): reaped whenever it does, so no zombie
    // is left for the rest of the run.
    std::thread([pid] {
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
    }).detach();
}

bool PulseRoute::makeDefault(PulseConnection& c, const std::string& name) {
    const std::optional<std::string> before = queryDefaultSink(c);
    if (before == name)
        return true;
    for (int attempt = 0; attempt < kDefaultAttempts; ++attempt) {
        {
            auto lock = c.lock();
            c.roundTrip({pa_context_set_default_sink(c.context(), name.c_str(), nullptr, nullptr)});
        }
        // Believe the server's state, not its reply. A default that became
        // neither ours nor the old one is someone else's choice: it stays.
        // PipeWire's session manager carries the change out on its own time,
        // a second or more on a busy machine.
        for (int look = 0; look < kDefaultLooks; ++look) {
            const auto now = queryDefaultSink(c);
            if (now == name)
                return true;
            if (now && before && *now != *before)
                return false;
            std::this_thread::sleep_for(kSettle / 2);
        }
    }
    return false;
}

void PulseRoute::moveInputs(PulseConnection& c, const std::set<std::uint32_t>& inputs,
                            std::uint32_t target) {
    if (inputs.empty())
        return;
    // Where each stream was: only one still there is moved again, so a stream
    // someone else moves meanwhile is left where they put it.
    std::map<std::uint32_t, std::uint32_t> from;
    for (int attempt = 0; attempt < kMoveAttempts; ++attempt) {
        auto now = queryInputs(c);
        if (!now)
            return;
        std::vector<std::uint32_t> pending;
        for (const InputInfo& i : *now) {
            if (!inputs.contains(i.index) || i.sink == target)
                continue;
            auto [at, first] = from.try_emplace(i.index, i.sink);
            if (first || at->second == i.sink)
                pending.push_back(i.index);
        }
        if (pending.empty())
            return; // every one confirmed (or ended)
        {
            auto lock = c.lock();
            // A refused move (a stream that may not move) is retried like one
            // the server dropped; after the last attempt it stays. One at a
            // time, each with its own time to answer.
            for (std::uint32_t index : pending)
                c.roundTrip({pa_context_move_sink_input_by_index(c.context(), index, target,
                                                                 nullptr, nullptr)});
        }
        std::this_thread::sleep_for(kSettle);
    }
}

void PulseRoute::removeSink(PulseConnection& c, std::uint32_t module) {
    auto sinks = querySinks(c);
    std::optional<SinkInfo> sink;
    if (sinks)
        for (const SinkInfo& s : *sinks)
            if (s.ownerModule == module)
                sink = s;
    if (sink) {
        // Let the streams and the capture leave it first, so nothing is cut
        // off or rescued by the server to an output of its choosing.
        std::uint32_t monitor = PA_INVALID_INDEX;
        {
            auto lock = c.lock();
            monitor = monitorOf(c, sink->index);
        }
        const auto until = std::chrono::steady_clock::now() + kLeaveTimeout;
        while (std::chrono::steady_clock::now() < until) {
            auto inputs = queryInputs(c);
            int readers = 0; // captures still on its monitor
            auto count = [&](const pa_source_output_info& o) {
                if (o.source == monitor)
                    ++readers;
            };
            {
                auto lock = c.lock();
                c.roundTrip({pa_context_get_source_output_info_list(
                    c.context(), entries<pa_source_output_info>(count), &count)});
            }
            const bool inputsLeft = inputs && std::ranges::any_of(*inputs, [&](const InputInfo& i) {
                                        return i.sink == sink->index;
                                    });
            if (!inputsLeft && readers == 0)
                break;
            std::this_thread::sleep_for(kPoll);
        }
    }
    if (sink)
        unloadModule(c, module);
}

std::optional<std::uint32_t> PulseRoute::loadSilentSink(PulseConnection& c) {
    std::uint32_t module = PA_INVALID_INDEX;
    auto lock = c.lock();
    const bool answered = c.roundTrip({pa_context_load_module(
        c.context(), "module-null-sink", moduleArguments_.c_str(), indexed(module), &module)});
    if (!answered || module == PA_INVALID_INDEX)
        return std::nullopt;
    return module;
}

bool PulseRoute::unloadModule(PulseConnection& c, std::uint32_t module) {
    bool ok = false;
    {
        auto lock = c.lock();
        bool unloaded = false;
        ok = c.roundTrip(
                 {pa_context_unload_module(c.context(), module, succeeded(unloaded), &unloaded)}) &&
             unloaded;
    }
    // Gone only once the server no longer lists its sink.
    const auto until = std::chrono::steady_clock::now() + kAppearTimeout;
    while (ok && std::chrono::steady_clock::now() < until) {
        auto sinks = querySinks(c);
        if (!sinks || std::ranges::none_of(
                          *sinks, [&](const SinkInfo& s) { return s.ownerModule == module; }))
            break;
        std::this_thread::sleep_for(kPoll);
    }
    return ok;
}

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
    std::vector<SinkInfo> sinks;
    auto add = [&](const pa_sink_info& i) {
        sinks.push_back(SinkInfo{i.index, i.name ? i.name : "", i.owner_module});
    };
    auto lock = c.lock();
    if (!c.ready() || !c.roundTrip({pa_context_get_sink_info_list(
                          c.context(), entries<pa_sink_info>(add), &add)}))
        return std::nullopt;
    return sinks;
}

std::optional<std::vector<PulseRoute::InputInfo>> PulseRoute::queryInputs(PulseConnection& c) {
    std::vector<InputInfo> inputs;
    auto add = [&](const pa_sink_input_info& i) { inputs.push_back(InputInfo{i.index, i.sink}); };
    auto lock = c.lock();
    if (!c.ready() || !c.roundTrip({pa_context_get_sink_input_info_list(
                          c.context(), entries<pa_sink_input_info>(add), &add)}))
        return std::nullopt;
    return inputs;
}

std::optional<std::string> PulseRoute::refusal() {
    std::lock_guard guard(mutex_);
    return refusal_;
}

std::optional<std::string> PulseRoute::queryDefaultSink(PulseConnection& c) {
    // Unknown (nullopt) when the server does not answer in time.
    std::optional<std::string> name;
    auto take = [&](const pa_server_info& i) {
        name = i.default_sink_name ? i.default_sink_name : "";
    };
    auto lock = c.lock();
    if (!c.ready())
        return std::nullopt;
    c.roundTrip({pa_context_get_server_info(c.context(), info<pa_server_info>(take), &take)});
    return name;
}

} // namespace murmelo::pulse
