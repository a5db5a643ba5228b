#pragma once

#include "capture/pulse/pulseconnection.h"

#include <cstdint>
#include <memory>

namespace murmelo::pulse {

/// Keeps the silent sink rendering in small blocks while no whole-system
/// capture reads it (one application's capture joins it only once its
/// streams are there): a recording stream on the sink's monitor whose data is
/// dropped. It lives on the loop's thread of its connection, which it keeps.
class RoutePacer {
public:
    /// Lock of `c` held: starts reading the monitor of `sink`; stays closed
    /// when the stream cannot be set up (within a second).
    void open(const std::shared_ptr<PulseConnection>& c, std::uint32_t sink);
    /// Takes the lock of its connection itself.
    void close();
    bool isOpen() const { return stream_ != nullptr; }

private:
    std::shared_ptr<PulseConnection> connection_;
    StreamPtr stream_;
};

} // namespace murmelo::pulse
