#include "app/capturebackends.h"

#include "capture/alsa/alsabackend.h"
#include "capture/pulse/pulsebackend.h"
#include "storage/settings.h"

namespace murmelo {

Result<std::shared_ptr<CaptureBackend>> makeCaptureBackend() {
    auto pulse = pulse::PulseBackend::create();
    if (pulse)
        return std::shared_ptr<CaptureBackend>(std::move(*pulse));
    return std::shared_ptr<CaptureBackend>(std::make_shared<alsa::AlsaBackend>(
        [] { return Settings::compatCaptureDevice().toStdString(); }));
}

bool compatibilityMode(const CaptureBackend& backend) {
    return dynamic_cast<const alsa::AlsaBackend*>(&backend) != nullptr;
}

} // namespace murmelo
