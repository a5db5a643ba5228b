#pragma once

#include "base/result.h"
#include "capture/capturebackend.h"

#include <memory>

namespace murmelo {

/// Chooses the capture backend for this run, once, at start-up: the sound
/// server (PulseAudio or PipeWire's pulse server) when one answers; otherwise
/// the compatibility mode, which records the ALSA capture device named by the
/// `compatCaptureDevice` setting (normally the loopback card's capture side).
/// Whether that device exists shows when a recording starts (code 20). May
/// block for a few seconds while it tries the sound server. Registers the
/// sound server's client library for `Recorder::libraryVersions()`.
Result<std::shared_ptr<CaptureBackend>> makeCaptureBackend();

/// Whether `backend` is the compatibility mode's: no sound server was there at
/// launch, so only the whole system can be recorded, there is no application
/// list and no output switching. Cheap; the window asks it once at start-up.
bool compatibilityMode(const CaptureBackend& backend);

} // namespace murmelo
