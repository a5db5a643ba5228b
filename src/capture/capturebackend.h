#pragma once

#include "base/result.h"
#include "capture/appentry.h"
#include "capture/audioroute.h"
#include "capture/micsource.h"
#include "capture/recordscope.h"
#include "capture/systemaudiostream.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace murmelo {

/// What can be captured right now.
struct ContentSnapshot {
    /// Capturable outputs (the default output's monitor); the first is used.
    std::vector<std::string> displays;
    /// Applications that play sound now, in the server's order, possibly with
    /// the same id more than once.
    std::vector<AppEntry> applications;
};

/// Error codes (domain "murmelo") that backends and the engine share.
namespace captureerror {
/// No display to capture: the server has no default output with a monitor.
inline constexpr int kNoDisplay = 1;
/// The scope's application plays nothing the server knows of.
inline constexpr int kAppNotFound = 2;
/// The sound server is unreachable or refuses access. The engine reports it
/// as the missing permission.
inline constexpr int kNoServerAccess = 3;
/// Compatibility mode: the capture device (the ALSA loopback card) does not exist.
inline constexpr int kNoLoopback = 20;
/// Compatibility mode: the capture device offers no channels that can be read.
inline constexpr int kLoopbackUnreadable = 21;
/// Domain of the errors the compatibility capture's device reports itself
/// (the code is the negative errno). Like codes 20 and 21, shown as they stand.
inline constexpr std::string_view kAlsaDomain = "alsa";
} // namespace captureerror

enum class MicAuthorization { NotDetermined, Restricted, Denied, Authorized };

/// The platform's capture services as the engine sees them. A backend does
/// only platform work: the engine validates, caches, sorts and reports.
///
/// Every call may come from any thread unless it says otherwise.
class CaptureBackend {
public:
    virtual ~CaptureBackend() = default;

    /// Cheap status read, never a round trip: whether capture is possible now
    /// (the server is connected and a default output with a monitor exists).
    virtual bool captureAccess() = 0;
    /// Tries to (re)connect now; returns whether capture is possible. May block.
    virtual bool requestCaptureAccess() = 0;

    /// A fresh snapshot of what can be captured. May block.
    virtual Result<ContentSnapshot> shareableContent() = 0;

    /// Creates a stream for `scope` over `snapshot` (whose checks the engine has
    /// made). The stream is created stopped. May block.
    virtual Result<std::unique_ptr<SystemAudioStream>> createStream(const ContentSnapshot& snapshot,
                                                                    const RecordScope& scope,
                                                                    CaptureCallbacks callbacks) = 0;

    virtual MicAuthorization micAuthorization() = 0;
    /// Asks for microphone access; `done` runs once with the answer, on any thread.
    virtual void requestMicAccess(std::function<void(bool)> done) = 0;
    /// The microphones, in the server's order; no entry for the default.
    virtual std::vector<AppEntry> availableMics() = 0;
    virtual std::unique_ptr<MicSource> createMicSource() = 0;

    /// The output routing of this backend; lives as long as the backend.
    virtual AudioRoute& route() = 0;
};

} // namespace murmelo
