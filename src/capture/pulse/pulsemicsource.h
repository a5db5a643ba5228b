#pragma once

#include "capture/micsource.h"

namespace murmelo::pulse {

/// Placeholder for the microphone capture over the sound server: it has no
/// stream yet, so `start()` fails and the recording goes on with system audio
/// only. The microphone work replaces this file.
class PulseMicSource final : public MicSource {
public:
    Result<void> start(const std::optional<std::string>& deviceId,
                       CaptureCallbacks callbacks) override;
    void stop() override {}
};

} // namespace murmelo::pulse
