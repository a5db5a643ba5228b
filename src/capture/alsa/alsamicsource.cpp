#include "capture/alsa/alsamicsource.h"

#include "base/uitext.h"
#include "capture/capturebackend.h"

namespace murmelo::alsa {

AlsaMicSource::~AlsaMicSource() {
    stop();
}

Result<void> AlsaMicSource::start(const std::optional<std::string>& deviceId,
                                  CaptureCallbacks callbacks) {
    stop();
    const std::string device = deviceId && !deviceId->empty() ? *deviceId : "default";
    // The same device keeps its open handle across a pause; another one is
    // opened afresh.
    if (!reader_ || device != device_) {
        reader_ = std::make_unique<PcmReader>(device, PcmReader::Output::int16Stereo48k);
        device_ = device;
    }
    auto started = reader_->start(callbacks);
    if (!started && device != "default") {
        // A microphone that is gone falls back to the default one.
        reader_ = std::make_unique<PcmReader>("default", PcmReader::Output::int16Stereo48k);
        device_ = "default";
        started = reader_->start(std::move(callbacks));
    }
    if (!started)
        return fail(started.error().code,
                    uitext::format(MURMELO_TR("Capture", "找不到麦克风设备（%1）"),
                                   {started.error().message}),
                    std::string(captureerror::kAlsaDomain));
    return {};
}

void AlsaMicSource::stop() {
    if (reader_)
        reader_->stop();
}

} // namespace murmelo::alsa
