#include "capture/pulse/route/silentsink.h"

#include "capture/pulse/route/pulseroute.h"
#include "capture/pulse/route/routequeries.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace murmelo::pulse {

namespace {

// How long the capture may take to leave the silent sink's monitor before the
// sink is removed under it.
constexpr auto kLeaveTimeout = std::chrono::seconds(1);
constexpr auto kAppearTimeout = std::chrono::seconds(3);
constexpr auto kPoll = std::chrono::milliseconds(25);

} // namespace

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

std::optional<std::uint32_t> loadSilentSink(PulseConnection& c, const std::string& arguments) {
    std::uint32_t module = PA_INVALID_INDEX;
    auto lock = c.lock();
    const bool answered = c.roundTrip({pa_context_load_module(
        c.context(), "module-null-sink", arguments.c_str(), indexed(module), &module)});
    if (!answered || module == PA_INVALID_INDEX)
        return std::nullopt;
    return module;
}

bool unloadModule(PulseConnection& c, std::uint32_t module) {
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
                          *sinks, [&](const RouteSink& s) { return s.ownerModule == module; }))
            break;
        std::this_thread::sleep_for(kPoll);
    }
    return ok;
}

std::optional<std::uint32_t> awaitSinkOf(PulseConnection& c, std::uint32_t module) {
    // On PipeWire a loaded sink appears a moment after the module's reply.
    const auto until = std::chrono::steady_clock::now() + kAppearTimeout;
    while (std::chrono::steady_clock::now() < until) {
        auto sinks = querySinks(c);
        if (!sinks)
            return std::nullopt;
        for (const RouteSink& s : *sinks)
            if (s.ownerModule == module)
                return s.index;
        std::this_thread::sleep_for(kPoll);
    }
    return std::nullopt;
}

void removeSilentSink(PulseConnection& c, std::uint32_t module) {
    auto sinks = querySinks(c);
    std::optional<RouteSink> sink;
    if (sinks)
        for (const RouteSink& s : *sinks)
            if (s.ownerModule == module)
                sink = s;
    if (sink) {
        // Let the streams and the capture leave it first, so nothing is cut
        // off or rescued by the server to an output of its choosing.
        std::uint32_t monitor = PA_INVALID_INDEX;
        {
            auto lock = c.lock();
            monitor = queryMonitor(c, sink->index);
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
            const bool inputsLeft =
                inputs && std::ranges::any_of(
                              *inputs, [&](const RouteInput& i) { return i.sink == sink->index; });
            if (!inputsLeft && readers == 0)
                break;
            std::this_thread::sleep_for(kPoll);
        }
    }
    if (sink)
        unloadModule(c, module);
}

} // namespace murmelo::pulse
