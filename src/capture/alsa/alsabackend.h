#pragma once

#include "capture/alsa/alsaroute.h"
#include "capture/capturebackend.h"

#include <functional>
#include <memory>
#include <string>

namespace murmelo::alsa {

/// The capture services of the compatibility mode, for a system with no
/// sound server: the whole system from an ALSA capture device (normally the
/// capture side of the loopback card), the microphone from ALSA's default
/// capture device, and no output switching.
///
/// There is no permission to ask for: capture access is always granted, and
/// whether the device is there shows when a recording starts. No application
/// can be recorded on its own, so the snapshot never lists any.
class AlsaBackend final : public CaptureBackend {
public:
    /// `captureDevice` names the ALSA PCM to record; it is asked again at
    /// every start (from the worker that starts the capture), so a changed
    /// setting takes effect with the next recording.
    explicit AlsaBackend(std::function<std::string()> captureDevice);

    bool captureAccess() override;
    bool requestCaptureAccess() override;
    Result<ContentSnapshot> shareableContent() override;
    Result<std::unique_ptr<SystemAudioStream>> createStream(const ContentSnapshot& snapshot,
                                                            const RecordScope& scope,
                                                            CaptureCallbacks callbacks) override;

    MicAuthorization micAuthorization() override;
    void requestMicAccess(std::function<void(bool)> done) override;
    std::vector<AppEntry> availableMics() override;
    std::unique_ptr<MicSource> createMicSource() override;

    AudioRoute& route() override;

private:
    std::function<std::string()> captureDevice_;
    AlsaRoute route_;
};

} // namespace murmelo::alsa
