#pragma once

#include <string>

namespace murmelo::pulse {

/// The version of the sound-server client library loaded at run time (not
/// the one compiled against), as in "16.1.0". Cheap; any thread.
std::string libraryVersion();

} // namespace murmelo::pulse
