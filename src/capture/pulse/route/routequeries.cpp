/*
 * Each query sends one request and lets a local callback copy the needed fields out of the reply
 * while the server's structures are still valid. The two list queries return nothing if the round
 * trip fails, so a partial list is never taken for the whole; an empty list is a real answer.
 */
#include "capture/pulse/route/routequeries.h"

namespace murmelo::pulse {

std::optional<std::vector<RouteSink>> querySinks(PulseConnection& c) {
    std::vector<RouteSink> sinks;
    auto add = [&](const pa_sink_info& i) {
        sinks.push_back(RouteSink{i.index, i.name ? i.name : "", i.owner_module});
    };
    auto lock = c.lock();
    if (!c.ready() || !c.roundTrip({pa_context_get_sink_info_list(
                          c.context(), entries<pa_sink_info>(add), &add)}))
        return std::nullopt;
    return sinks;
}

std::optional<std::vector<RouteInput>> queryInputs(PulseConnection& c) {
    std::vector<RouteInput> inputs;
    auto add = [&](const pa_sink_input_info& i) { inputs.push_back(RouteInput{i.index, i.sink}); };
    auto lock = c.lock();
    if (!c.ready() || !c.roundTrip({pa_context_get_sink_input_info_list(
                          c.context(), entries<pa_sink_input_info>(add), &add)}))
        return std::nullopt;
    return inputs;
}

std::optional<std::string> queryDefaultSink(PulseConnection& c) {
    std::optional<std::string> name;
    auto take = [&](const pa_server_info& i) {
        // A server without a default gives an empty name, which stays distinct from no answer.
        name = i.default_sink_name ? i.default_sink_name : "";
    };
    auto lock = c.lock();
    if (!c.ready())
        return std::nullopt;
    // The result needs no check: without a reply, `name` stays unset.
    c.roundTrip({pa_context_get_server_info(c.context(), info<pa_server_info>(take), &take)});
    return name;
}

std::uint32_t queryMonitor(PulseConnection& c, std::uint32_t sink) {
    std::uint32_t monitor = PA_INVALID_INDEX;
    auto take = [&](const pa_sink_info& i) { monitor = i.monitor_source; };
    c.roundTrip(
        {pa_context_get_sink_info_by_index(c.context(), sink, entries<pa_sink_info>(take), &take)});
    // Still PA_INVALID_INDEX if the callback never ran, for instance because the sink is gone.
    return monitor;
}

} // namespace murmelo::pulse
