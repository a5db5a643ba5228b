#pragma once

#include "capture/audioroute.h"

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

namespace murmelo {

/// Keeps the speakers silent during a recording: switches the default output
/// to the silent virtual sink, remembering the output it replaced, and
/// switches back afterwards.
///
/// Every call may block on the sound server, so none is made on the main
/// thread; the recorder makes them on its transport worker. Thread-safe.
class OutputRouting {
public:
    explicit OutputRouting(AudioRoute& route)
        : route_(route) {}

    /// Why the speakers were not silenced; whatever was switched is back.
    struct Refused {
        /// The record that undoes the switch after a crash could not be
        /// written: the system's text. Empty: no silent sink, or the switch failed.
        std::optional<std::string> unrecorded;
    };
    /// Switches the default output to the silent sink, remembering the old one.
    std::optional<Refused> silence();
    /// Switches the default output back, if it was switched; when another
    /// recorder had switched it, gives up this one's hold on the silent sink.
    /// False when the default may still be the silent sink.
    bool restore();
    /// Whether the silent sink exists or could be created now.
    bool available() { return route_.hasVirtualSink(); }

private:
    AudioRoute& route_;
    std::mutex lock_;
    std::optional<std::uint32_t> previousOutput_;
    // The silent sink was taken by `virtualSinkID()` and not yet given back.
    bool held_ = false;
};

} // namespace murmelo
