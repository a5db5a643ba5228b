#pragma once

#include "capture/capturebackend.h"
#include "capture/pulse/pulseconnection.h"
#include "capture/pulse/route/pulseroute.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace murmelo::pulse {

/// The capture services over the sound server (PulseAudio, or PipeWire's pulse
/// server), through one libpulse connection.
///
/// The connection is made by `create()` and again by `requestCaptureAccess()`
/// or `shareableContent()` once it is lost. `captureAccess()` reads a cached
/// status and never waits; when it finds the connection lost it starts a
/// reconnection in the background (at most one every few seconds), so a
/// restarted sound server is found again without the user asking. Every other
/// call may block on the server briefly and must not be made on the loop's
/// thread (no callback calls them).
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

    std::shared_ptr<PulseConnection> current() const;
    /// Replaces `old` with a new connection to the server (unless another
    /// caller already did); null when none can be made.
    std::shared_ptr<PulseConnection> reconnect(const std::shared_ptr<PulseConnection>& old);

    std::string server_;
    std::mutex connectMutex_;         // serialises connecting
    mutable std::mutex pointerMutex_; // guards connection_ only; held briefly
    std::shared_ptr<PulseConnection> connection_;
    std::jthread reconnector_;
    std::atomic<bool> reconnecting_ = false;
    std::chrono::steady_clock::time_point lastAttempt_{};
    PulseRoute route_;
    // Raised when the server refused a microphone stream; read by micAuthorization().
    std::shared_ptr<std::atomic<bool>> micRefused_ = std::make_shared<std::atomic<bool>>(false);
};

} // namespace murmelo::pulse
