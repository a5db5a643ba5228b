#pragma once

#include "base/result.h"
#include "capture/systemaudiostream.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <thread>

typedef struct _snd_pcm snd_pcm_t;

namespace murmelo::alsa {

/// Why a PCM could not be opened or configured, so callers can word it.
enum class PcmFailure {
    /// The device (or its card) does not exist.
    noDevice,
    /// The device exists but offers no channels in a sample format it can be read in.
    noChannels,
    /// Any other error of the device.
    device,
};

struct PcmError {
    PcmFailure kind = PcmFailure::device;
    int code = 0; // negative errno from ALSA
    std::string message;
};

/// One ALSA capture device read on a thread of its own.
///
/// `start()` opens the device (the first time, or again after it failed),
/// configures it and starts a capture thread that reads periods of up to
/// 4096 frames and hands each one to `onChunk`. `stop()` ends the thread and
/// drops what the device still holds, but keeps it open and configured, so a
/// restart after a pause gets the same device in the same format.
///
/// A device that is not driven by a clock (the `null` and `file` plugins
/// answer every read at once) would fill memory at the speed of the CPU; when
/// a device delivers more than real time allows in its first seconds, its
/// reads are paced to the wall clock from then on. A device with a clock of
/// its own is never held back, so its drift against the system clock cannot
/// make it overrun.
///
/// Not thread-safe: `start()` and `stop()` are called from one thread at a
/// time; both may block briefly on the device.
class PcmReader {
public:
    enum class Output {
        /// 32-bit float, the device's own rate and channels (48 kHz stereo
        /// preferred when it leaves the choice).
        float32,
        /// Signed 16-bit, exactly 48 kHz stereo; ALSA resamples if needed.
        int16Stereo48k,
    };

    PcmReader(std::string device, Output output);
    ~PcmReader();
    PcmReader(const PcmReader&) = delete;
    PcmReader& operator=(const PcmReader&) = delete;

    /// Starts delivering to `callbacks`; returns once the device runs.
    std::expected<void, PcmError> start(CaptureCallbacks callbacks);
    /// Stops delivering. When it returns no callback runs. Safe when stopped.
    void stop();

    /// The configured format; 0 before the first successful start.
    double sampleRate() const { return rate_; }
    std::uint32_t channels() const { return channels_; }

private:
    struct PcmCloser {
        void operator()(snd_pcm_t* pcm) const;
    };
    using PcmHandle = std::unique_ptr<snd_pcm_t, PcmCloser>;

    std::expected<void, PcmError> open();
    void run(CaptureCallbacks callbacks, std::chrono::steady_clock::time_point began);
    /// Waits up to `ms` for a wake-up; returns true when one came.
    bool waitForWake(int ms);

    std::string device_;
    Output output_;
    PcmHandle pcm_;
    int deviceFormat_ = 0; // snd_pcm_format_t
    double rate_ = 0;
    std::uint32_t channels_ = 0;
    std::uint32_t bufferFrames_ = 0;
    int wakeFd_ = -1;
    std::atomic<bool> failed_ = false;
    std::thread thread_;
};

} // namespace murmelo::alsa
