#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace murmelo {

/// An output device: its id and description.
struct AudioDevice {
    std::uint32_t id = 0;
    std::string name;

    friend bool operator==(const AudioDevice&, const AudioDevice&) = default;
};

/// The system's output routing: the devices, the default output, and the
/// silent virtual output used to keep the speakers quiet while recording.
/// Calls may block on the server briefly; they are made on the main thread
/// (switching) and on the worker pool (restoring after a stop).
class AudioRoute {
public:
    virtual ~AudioRoute() = default;

    virtual std::vector<AudioDevice> devices() = 0;
    virtual std::optional<std::uint32_t> defaultOutputID() = 0;
    /// Sets the default output and moves what was playing on the previous
    /// default to it. Returns whether the default was set.
    virtual bool setDefaultOutput(std::uint32_t id) = 0;
    /// The silent virtual output, created when needed; none when it cannot be had.
    virtual std::optional<std::uint32_t> virtualSinkID() = 0;
    /// Why the last `virtualSinkID()` or switch to it was refused while the
    /// server would have allowed it: the record that undoes the change after a
    /// crash could not be written (the system's text). Nothing stays changed.
    virtual std::optional<std::string> refusal() { return std::nullopt; }
    /// Whether the silent virtual output exists or could be created now,
    /// without leaving anything behind.
    virtual bool hasVirtualSink() = 0;
    /// Gives up the hold on the silent output that `virtualSinkID()` took when
    /// the default was not switched back with `setDefaultOutput` (another
    /// recorder had already switched it). The last holder restores the output.
    virtual void releaseVirtualSink() {}
    /// Undoes what an earlier run that ended without restoring left changed.
    /// Called once at start-up, off the main thread; may block on the server.
    virtual void restoreLeftovers() {}
};

} // namespace murmelo
