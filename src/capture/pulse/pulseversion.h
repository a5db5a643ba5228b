#pragma once

#include <string>

namespace murmelo::pulse {

/// The version of the libpulse client library loaded at run time, e.g.
/// "16.1.0". Cheap; any thread.
std::string libraryVersion();

} // namespace murmelo::pulse
