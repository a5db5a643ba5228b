#include "capture/pulse/pulsemicsource.h"

#include "capture/pulse/pulsebackend.h"

namespace murmelo::pulse {

Result<void> PulseMicSource::start(const std::optional<std::string>&, CaptureCallbacks) {
    return fail(4, "找不到麦克风设备，本次只录系统声音。");
}

// The backend's microphone services, kept with the placeholder source so the
// microphone work can replace them together.

MicAuthorization PulseBackend::micAuthorization() {
    auto c = connection();
    return c ? MicAuthorization::Authorized : MicAuthorization::Denied;
}

void PulseBackend::requestMicAccess(std::function<void(bool)> done) {
    done(micAuthorization() == MicAuthorization::Authorized);
}

std::vector<AppEntry> PulseBackend::availableMics() {
    std::vector<AppEntry> mics;
    auto c = connection();
    if (!c)
        return mics;
    auto sources = (*c)->querySources();
    if (!sources)
        return mics;
    for (const SourceState& s : *sources)
        if (!s.isMonitor)
            mics.push_back(AppEntry{s.name, s.description});
    return mics;
}

std::unique_ptr<MicSource> PulseBackend::createMicSource() {
    return std::make_unique<PulseMicSource>();
}

} // namespace murmelo::pulse
