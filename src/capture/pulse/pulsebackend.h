#pragma once

#include "capture/capturebackend.h"
#include "capture/pulse/pulseconnection.h"
#include "capture/pulse/pulseroute.h"

#include <memory>
#include <mutex>
#include <string>

namespace murmelo::pulse {

/// The capture services over the sound server (PulseAudio, or PipeWire's pulse
/// server), through one libpulse connection.
///
/// The connection is made by `create()` and again by `requestCaptureAccess()`
/// or `shareableContent()` once it is lost. `captureAccess()` reads a cached
/// status and never waits. Every other call may block on the server briefly
/// and must not be made on the loop's thread (no callback calls them).
class PulseBackend final : public CaptureBackend {
public:
    /// Connects to `server` (empty: the user's default server). Fails when no
    /// server answers: there is no sound-server backend then.
    static Result<std::unique_ptr<PulseBackend>> create(std::string server = {});
    ~PulseBackend() override;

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

    /// The current connection, made anew if it was lost; or the error.
    Result<std::shared_ptr<PulseConnection>> connection();

private:
    explicit PulseBackend(std::string server);

    std::string server_;
    std::mutex mutex_;
    std::shared_ptr<PulseConnection> connection_;
    PulseRoute route_;
};

} // namespace murmelo::pulse
