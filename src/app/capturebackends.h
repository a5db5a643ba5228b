#pragma once

#include "base/result.h"
#include "capture/capturebackend.h"

#include <memory>

namespace murmelo {

/// Chooses the capture backend for this run: the sound server (PulseAudio or
/// PipeWire's pulse server) when one answers. No backend at all is an error,
/// carrying why the sound server could not be used. May block for a few
/// seconds while it tries to connect; called once at start-up. Registers the
/// sound server's client library for `Recorder::libraryVersions()`.
Result<std::shared_ptr<CaptureBackend>> makeCaptureBackend();

} // namespace murmelo
