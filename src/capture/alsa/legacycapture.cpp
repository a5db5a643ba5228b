/*
 * Runs a float PcmReader as the system audio stream and turns its typed start failures into errors
 * for the user.
 */
#include "capture/alsa/legacycapture.h"

#include "base/uitext.h"
#include "capture/capturebackend.h"

namespace murmelo::alsa {

LegacyCapture::LegacyCapture(std::string device, CaptureCallbacks callbacks)
    : callbacks_(std::move(callbacks))
    , reader_(std::move(device), PcmReader::Output::float32) {}

LegacyCapture::~LegacyCapture() {
    stop();
}

Result<void> LegacyCapture::start() {
    // Passes a copy, so a later start still has the callbacks.
    auto started = reader_.start(callbacks_);
    if (!started)
        return std::unexpected(describe(started.error()));
    return {};
}

Error LegacyCapture::describe(const PcmError& e) {
    // The reader sorts -ENOENT and -ENODEV into noDevice; -EBUSY, for one, arrives as device and
    // keeps its number.
    switch (e.kind) {
    case PcmFailure::noDevice:
        return Error{"murmelo", captureerror::kNoLoopback,
                     MURMELO_TR("Capture", "兼容模式需要先加载 ALSA 回环声卡（snd-aloop）。")};
    case PcmFailure::noChannels:
        return Error{
            "murmelo", captureerror::kLoopbackUnreadable,
            MURMELO_TR("Capture", "无法从回环声卡读取音频，请确认已加载 snd-aloop 并重启 App。")};
    case PcmFailure::device:
        break;
    }
    return Error{std::string(captureerror::kAlsaDomain), e.code,
                 uitext::format(MURMELO_TR("Capture", "回环声卡无法启动（%1）"), {e.message})};
}

// Joins the capture thread, so a callback running on it must not call this.
void LegacyCapture::stop() {
    reader_.stop();
}

} // namespace murmelo::alsa
