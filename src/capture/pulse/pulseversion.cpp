/*
 * Asks libpulse for its version, turning a null answer into an empty string.
 */
#include "capture/pulse/pulseversion.h"

#include <pulse/version.h>

namespace murmelo::pulse {

std::string libraryVersion() {
    const char* v = pa_get_library_version();
    return v ? v : "";
}

} // namespace murmelo::pulse
