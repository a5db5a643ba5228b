#include "capture/pulse/route/routeswitch.h"

#include "capture/pulse/route/routequeries.h"
#include "capture/pulse/sinkwake.h"

#include <chrono>
#include <map>
#include <optional>
#include <thread>
#include <vector>

namespace murmelo::pulse {

namespace {

constexpr int kDefaultAttempts = 5;
constexpr int kDefaultLooks = 20;
constexpr int kMoveAttempts = 5;
// How long a server may take to carry out a move or a default change it has
// acknowledged (PipeWire applies them after its reply).
constexpr auto kSettle = std::chrono::milliseconds(100);
// How long a switch waits for the captures to hear the sink the streams go to;
// a capture takes one stream set-up, a few tens of milliseconds.
constexpr auto kHandOverTimeout = std::chrono::seconds(1);

} // namespace

bool makeDefault(PulseConnection& c, const std::string& name) {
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

void moveInputs(PulseConnection& c, const std::set<std::uint32_t>& inputs, std::uint32_t target) {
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
        for (const RouteInput& i : *now) {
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

void handOver(PulseConnection& c, std::uint32_t sink) {
    auto lock = c.lock();
    c.setRouteSink(sink);
    if (sink == PA_INVALID_INDEX)
        return;
    c.wait([&] { return c.routeSinkHeard(); }, kHandOverTimeout);
    // Heard, but an idle null sink would deliver only seconds later.
    wakeIdleNullSink(c, sink);
}

} // namespace murmelo::pulse
