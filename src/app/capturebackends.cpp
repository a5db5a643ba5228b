#include "app/capturebackends.h"

#include "capture/pulse/pulsebackend.h"
#include "capture/pulse/pulseversion.h"
#include "engine/recorder.h"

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
    return fail(captureerror::kNoServerAccess,
                "没有可用的声音后端：无法连接系统声音服务（" + pulse.error().message + "）");
}

} // namespace murmelo
