#pragma once

#include "capture/alsa/pcmreader.h"
#include "capture/micsource.h"

#include <memory>
#include <string>

namespace murmelo::alsa {

/// The microphone without a sound server: an ALSA capture device read as
/// 48 kHz stereo 16-bit, ALSA converting when the device differs. The device
/// id is an ALSA PCM name; none means "default".
class AlsaMicSource final : public MicSource {
public:
    ~AlsaMicSource() override;

    Result<void> start(const std::optional<std::string>& deviceId,
                       CaptureCallbacks callbacks) override;
    void stop() override;

private:
    std::unique_ptr<PcmReader> reader_;
    std::string device_;
};

} // namespace murmelo::alsa
