#include "capture/alsa/alsaroute.h"

namespace murmelo::alsa {

std::vector<AudioDevice> AlsaRoute::devices() {
    return {};
}

std::optional<std::uint32_t> AlsaRoute::defaultOutputID() {
    // Unknown: with no default to read, nothing is ever saved or restored.
    return std::nullopt;
}

bool AlsaRoute::setDefaultOutput(std::uint32_t) {
    return false;
}

std::optional<std::uint32_t> AlsaRoute::virtualSinkID() {
    return kLoopbackOutput;
}

bool AlsaRoute::hasVirtualSink() {
    return true;
}

} // namespace murmelo::alsa
