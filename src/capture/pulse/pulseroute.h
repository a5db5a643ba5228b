#pragma once

#include "capture/audioroute.h"
#include "capture/pulse/pulseconnection.h"

#include <functional>
#include <memory>

namespace murmelo::pulse {

/// The output routing over the sound server, in its first form: it reads the
/// sinks and the default sink, but neither switches the default nor creates the
/// silent sink yet (`setDefaultOutput` fails, there is no virtual sink), so a
/// muted recording proceeds unmuted with the missing-device text. The routing
/// work replaces this file.
class PulseRoute final : public AudioRoute {
public:
    using ConnectionSource = std::function<Result<std::shared_ptr<PulseConnection>>()>;
    explicit PulseRoute(ConnectionSource connection)
        : connection_(std::move(connection)) {}

    std::vector<AudioDevice> devices() override;
    std::optional<std::uint32_t> defaultOutputID() override;
    bool setDefaultOutput(std::uint32_t id) override;
    std::optional<std::uint32_t> virtualSinkID() override { return std::nullopt; }
    bool hasVirtualSink() override { return false; }

private:
    ConnectionSource connection_;
};

} // namespace murmelo::pulse
