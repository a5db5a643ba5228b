/*
 * Tries the sound server's backend first and builds the ALSA one when that cannot be created. The
 * reason for the first failure is dropped, so neither return path carries an error.
 * compatibilityMode() later tells the two apart by the object's type alone.
 */
#include "app/capturebackends.h"

#include "capture/alsa/alsabackend.h"
#include "capture/pulse/pulsebackend.h"
#include "capture/pulse/pulseversion.h"
#include "recording/recorder.h"
#include "storage/settings.h"

#include <QCoreApplication>

namespace murmelo {

Result<std::shared_ptr<CaptureBackend>> makeCaptureBackend() {
    // A muted recording starts this executable as its guardian.
    pulse::PulseRoute::setGuardianCommand(
        {QCoreApplication::applicationFilePath().toStdString(), "__route-guardian"});
    Recorder::registerSoundServerLibrary({"libpulse", pulse::libraryVersion(), "LGPL 2.1+", {}});
    auto pulse = pulse::PulseBackend::create();
    if (pulse)
        return std::shared_ptr<CaptureBackend>(std::move(*pulse));
    // The device is passed as a function, so the setting is read when that function is called, not
    // here.
    return std::shared_ptr<CaptureBackend>(std::make_shared<alsa::AlsaBackend>(
        [] { return Settings::compatCaptureDevice().toStdString(); }));
}

bool compatibilityMode(const CaptureBackend& backend) {
    return dynamic_cast<const alsa::AlsaBackend*>(&backend) != nullptr;
}

} // namespace murmelo
