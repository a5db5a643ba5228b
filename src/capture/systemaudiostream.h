#pragma once

#include "base/result.h"
#include "capture/audiochunk.h"

#include <functional>

namespace murmelo {

/// Where a capture delivers its audio. Both callbacks run on the backend's own
/// thread; they must not block and must not wait for the main thread.
struct CaptureCallbacks {
    /// One chunk at a time, in capture order, never two at once.
    std::function<void(const AudioChunk&)> onChunk;
    /// The capture stopped by itself (server gone, device removed). Called at
    /// most once per start; no chunk follows it until the next start.
    std::function<void(const Error&)> onStoppedWithError;
};

/// A system-audio capture for one scope, created by `CaptureBackend`.
///
/// `start()` may be called again after `stop()`: that is how a pause ends.
/// Neither is called on the main thread: both may block on the server.
class SystemAudioStream {
public:
    virtual ~SystemAudioStream() = default;

    /// Starts delivering to the callbacks given at creation; returns once audio
    /// is flowing, or with the error that kept it from starting.
    virtual Result<void> start() = 0;

    /// Stops delivering. When it returns, no callback is running and none will
    /// run until `start()` is called again. Safe to call when stopped.
    virtual void stop() = 0;
};

} // namespace murmelo
