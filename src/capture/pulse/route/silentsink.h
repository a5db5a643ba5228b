#pragma once

#include "capture/pulse/pulseconnection.h"

#include <cstdint>
#include <optional>
#include <string>

namespace murmelo::pulse {

/// The silent output's life on the server: a null sink named
/// `PulseRoute::kSilentSinkName`, loaded as a module and unloaded by it. Each
/// call takes the loop's lock itself and may block for a few seconds.

/// The null sink's module arguments, with `extra` appended (empty: none).
std::string silentSinkArguments(const std::string& extra);

/// Loads the null sink with `arguments`; the module's index.
std::optional<std::uint32_t> loadSilentSink(PulseConnection& c, const std::string& arguments);
/// Unloads `module` and waits (briefly) until the server no longer lists its
/// sink; whether the server accepted the unload.
bool unloadModule(PulseConnection& c, std::uint32_t module);
/// Waits until the server lists a sink of module `module`; its index.
std::optional<std::uint32_t> awaitSinkOf(PulseConnection& c, std::uint32_t module);
/// Removes the silent sink of `module`, once no stream plays on it and no
/// capture reads its monitor (or a second has passed).
void removeSilentSink(PulseConnection& c, std::uint32_t module);

} // namespace murmelo::pulse
