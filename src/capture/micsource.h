#pragma once

#include "base/result.h"
#include "capture/systemaudiostream.h"

#include <optional>
#include <string>

namespace murmelo {

/// The microphone capture. Created once per recorder and reused; it asks the
/// server for 48 kHz stereo 16-bit interleaved audio and delivers its chunks
/// one at a time, in order, on a thread of its own (not the system intake's).
class MicSource {
public:
    virtual ~MicSource() = default;

    /// Opens the device with id `deviceId`, or the default one when it is
    /// empty or no longer exists, and starts delivering. Fails when there is no
    /// device at all or it cannot be opened. May block; not on the main thread
    /// for long.
    virtual Result<void> start(const std::optional<std::string>& deviceId,
                               CaptureCallbacks callbacks) = 0;

    /// Stops delivering. When it returns no callback runs. Safe when stopped.
    virtual void stop() = 0;
};

} // namespace murmelo
