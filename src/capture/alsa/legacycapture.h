#pragma once

#include "capture/alsa/pcmreader.h"
#include "capture/systemaudiostream.h"

#include <string>

namespace murmelo::alsa {

/// The compatibility capture: records what the system plays from the capture
/// side of the ALSA loopback card (or whichever capture device the user named),
/// for systems without a sound server.
///
/// Chunks are interleaved 32-bit float in the device's own rate and channel
/// count, at most 4096 frames each, delivered on the capture thread.
///
/// Errors of `start()`: code 20 (domain "murmelo") when the device does not
/// exist, code 21 when it offers no channels that can be read, and the
/// device's own error (domain "alsa", the negative errno) otherwise. The
/// engine shows each message as it stands.
///
/// A pause stops the stream and a resume starts it again: the device stays
/// open and configured in between, so a paused recording records nothing and
/// goes on in the same format.
class LegacyCapture final : public SystemAudioStream {
public:
    LegacyCapture(std::string device, CaptureCallbacks callbacks);
    ~LegacyCapture() override;

    Result<void> start() override;
    void stop() override;

    /// The format of the running device; 0 before the first start.
    double sampleRate() const { return reader_.sampleRate(); }
    std::uint32_t channels() const { return reader_.channels(); }

private:
    static Error describe(const PcmError& error);

    CaptureCallbacks callbacks_;
    PcmReader reader_;
};

} // namespace murmelo::alsa
