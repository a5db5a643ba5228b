#pragma once

#include "capture/audioroute.h"

namespace murmelo::alsa {

/// Output routing without a sound server. The system's sound reaches the
/// loopback card through the user's ALSA configuration, so there is no default
/// output to switch: the speakers are silent while recording by that routing.
/// The silent output is therefore always "there" (`kLoopbackOutput`), and
/// switching to it changes nothing.
class AlsaRoute final : public AudioRoute {
public:
    /// The id under which the loopback card's playback side is reported.
    static constexpr std::uint32_t kLoopbackOutput = 0;

    std::vector<AudioDevice> devices() override;
    std::optional<std::uint32_t> defaultOutputID() override;
    bool setDefaultOutput(std::uint32_t id) override;
    std::optional<std::uint32_t> virtualSinkID() override;
    bool hasVirtualSink() override;
};

} // namespace murmelo::alsa
