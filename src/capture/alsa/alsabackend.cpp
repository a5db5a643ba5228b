#include "capture/alsa/alsabackend.h"

#include "capture/alsa/alsamicsource.h"
#include "capture/alsa/legacycapture.h"

namespace murmelo::alsa {

AlsaBackend::AlsaBackend(std::function<std::string()> captureDevice)
    : captureDevice_(std::move(captureDevice)) {}

bool AlsaBackend::captureAccess() {
    return true;
}

bool AlsaBackend::requestCaptureAccess() {
    return true;
}

Result<ContentSnapshot> AlsaBackend::shareableContent() {
    ContentSnapshot snapshot;
    snapshot.displays.push_back(captureDevice_());
    return snapshot;
}

Result<std::unique_ptr<SystemAudioStream>>
AlsaBackend::createStream(const ContentSnapshot&, const RecordScope&, CaptureCallbacks callbacks) {
    // Asked afresh rather than taken from a snapshot the engine may have
    // cached, so a device changed just before the start is the one recorded.
    return std::unique_ptr<SystemAudioStream>(
        std::make_unique<LegacyCapture>(captureDevice_(), std::move(callbacks)));
}

MicAuthorization AlsaBackend::micAuthorization() {
    // ALSA has no access control of its own; a microphone that cannot be
    // opened is reported when the recording starts it.
    return MicAuthorization::Authorized;
}

void AlsaBackend::requestMicAccess(std::function<void(bool)> done) {
    done(true);
}

std::vector<AppEntry> AlsaBackend::availableMics() {
    return {};
}

std::unique_ptr<MicSource> AlsaBackend::createMicSource() {
    return std::make_unique<AlsaMicSource>();
}

AudioRoute& AlsaBackend::route() {
    return route_;
}

} // namespace murmelo::alsa
