#pragma once

#include "capture/pulse/pulseconnection.h"

#include <cstdint>
#include <set>
#include <string>

namespace murmelo::pulse {

/// Switching the default sink and moving playback streams. The server's state,
/// not its replies, says whether a change was made: a server may acknowledge a
/// change it carries out later (PipeWire) or not at all. Each call takes the
/// loop's lock itself and may block for a few seconds.

/// Makes `name` the default sink; whether it became the default. A default
/// that becomes neither `name` nor the one before meanwhile is someone else's
/// choice: it stays, and the answer is false.
bool makeDefault(PulseConnection& c, const std::string& name);
/// Moves the playback streams `inputs` to `target`, confirming each move and
/// retrying; a stream someone else moves meanwhile is left where they put it.
void moveInputs(PulseConnection& c, const std::set<std::uint32_t>& inputs, std::uint32_t target);
/// Has the whole-system captures listen to `sink` and waits (briefly) until
/// they hear it; PA_INVALID_INDEX stops that.
void handOver(PulseConnection& c, std::uint32_t sink);

} // namespace murmelo::pulse
