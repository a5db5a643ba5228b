#include "capture/alsa/legacycapture.h"

#include "capture/capturebackend.h"

namespace murmelo::alsa {

LegacyCapture::LegacyCapture(std::string device, CaptureCallbacks callbacks)
    : callbacks_(std::move(callbacks))
    , reader_(std::move(device), PcmReader::Output::float32) {}

LegacyCapture::~LegacyCapture() {
    stop();
}

Result<void> LegacyCapture::start() {
    auto started = reader_.start(callbacks_);
    if (started)
        return {};
    const PcmError& e = started.error();
    switch (e.kind) {
    case PcmFailure::noDevice:
        return fail(captureerror::kNoLoopback, "兼容模式需要先加载 ALSA 回环声卡（snd-aloop）。");
    case PcmFailure::noChannels:
        return fail(captureerror::kLoopbackUnreadable,
                    "无法从回环声卡读取音频，请确认已加载 snd-aloop 并重启 App。");
    case PcmFailure::device:
        break;
    }
    return fail(e.code, "回环声卡无法启动（" + e.message + "）",
                std::string(captureerror::kAlsaDomain));
}

void LegacyCapture::stop() {
    reader_.stop();
}

} // namespace murmelo::alsa
