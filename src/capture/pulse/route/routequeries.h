#pragma once

#include "capture/pulse/pulseconnection.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace murmelo::pulse {

/// The route's reads of the server's state, asked afresh each time (the
/// connection's caches may lag behind a change the route just made). Each is
/// one round trip and empty (`nullopt`) when the server cannot be read or does
/// not answer in time.

/// A sink as the route sees it.
struct RouteSink {
    std::uint32_t index = PA_INVALID_INDEX;
    std::string name;
    /// The module that made it (a loaded null sink's), PA_INVALID_INDEX when none.
    std::uint32_t ownerModule = PA_INVALID_INDEX;
};

/// A playback stream (sink input) and the sink it plays on.
struct RouteInput {
    std::uint32_t index = PA_INVALID_INDEX;
    std::uint32_t sink = PA_INVALID_INDEX;
};

// Each of these takes the loop's lock itself.
std::optional<std::vector<RouteSink>> querySinks(PulseConnection& c);
std::optional<std::vector<RouteInput>> queryInputs(PulseConnection& c);
std::optional<std::string> queryDefaultSink(PulseConnection& c);

/// Lock held: the monitor source of `sink`; PA_INVALID_INDEX when the server
/// does not tell it in time.
std::uint32_t queryMonitor(PulseConnection& c, std::uint32_t sink);

} // namespace murmelo::pulse
