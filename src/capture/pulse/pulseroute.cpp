#include "capture/pulse/pulseroute.h"

namespace murmelo::pulse {

std::vector<AudioDevice> PulseRoute::devices() {
    std::vector<AudioDevice> out;
    auto c = connection_();
    if (!c || !(*c)->refresh())
        return out;
    auto lock = (*c)->lock();
    for (const auto& [index, sink] : (*c)->sinks())
        out.push_back(AudioDevice{index, sink.description});
    return out;
}

std::optional<std::uint32_t> PulseRoute::defaultOutputID() {
    auto c = connection_();
    if (!c || !(*c)->refresh())
        return std::nullopt;
    auto lock = (*c)->lock();
    if (const SinkState* sink = (*c)->defaultSink())
        return sink->index;
    return std::nullopt;
}

bool PulseRoute::setDefaultOutput(std::uint32_t) {
    return false;
}

} // namespace murmelo::pulse
