#include "save/miclayout.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace murmelo {
namespace {

constexpr double kMicRate = 48000.0;
constexpr std::uint64_t kMicFrameBytes = 4;

/// The input frame an output frame starts from; the same sum everywhere, so
/// every reader agrees on each frame.
std::uint64_t inputFrame(std::uint64_t outFrame, double step) {
    return static_cast<std::uint64_t>(std::floor(double(outFrame) * step));
}

/// How many output frames start before input frame `limit`.
std::uint64_t framesBefore(std::uint64_t limit, double step) {
    if (limit == 0)
        return 0;
    auto n = static_cast<std::uint64_t>(std::ceil(double(limit) / step));
    while (n > 0 && inputFrame(n - 1, step) >= limit)
        --n;
    while (inputFrame(n, step) < limit)
        ++n;
    return n;
}

} // namespace

namespace miclayout {

bool differs(double sampleRate, std::uint32_t channels) {
    // A layout no capture gives (no channels, no rate) is left alone.
    return (sampleRate != kMicRate || channels != 2) && sampleRate >= 1.0 && channels > 0;
}

std::uint64_t padBytes(double micDelay, double sampleRate, std::uint32_t channels) {
    // Not "max(delay, 0)": a NaN delay must not become a huge pad.
    const double delay = micDelay > 0 ? micDelay : 0.0;
    return static_cast<std::uint64_t>(std::trunc(delay * sampleRate)) * channels * 2;
}

} // namespace miclayout

MicLayoutSource::MicLayoutSource(const PcmSource& mic, double sampleRate, std::uint32_t channels)
    : mic_(mic)
    , step_(kMicRate / sampleRate)
    , channels_(channels) {}

std::uint64_t MicLayoutSource::available(bool final) const {
    const std::uint64_t in = mic_.available(final) / kMicFrameBytes;
    // A frame between two input frames needs the later one; only at the end
    // does the last frame stand for itself.
    const std::uint64_t limit = final ? in : (in > 0 ? in - 1 : 0);
    return framesBefore(limit, step_) * channels_ * 2;
}

bool MicLayoutSource::read(std::uint64_t offset, std::byte* out, std::size_t bytes) const {
    const std::uint64_t firstSample = offset / 2;
    const std::uint64_t samples = bytes / 2;
    if (samples == 0)
        return true;
    const std::uint64_t inFrames = mic_.available(true) / kMicFrameBytes;
    if (inFrames == 0)
        return false;
    const std::uint64_t firstFrame = firstSample / channels_;
    const std::uint64_t lastFrame = (firstSample + samples - 1) / channels_;
    const std::uint64_t inFirst = std::min(inputFrame(firstFrame, step_), inFrames - 1);
    const std::uint64_t inLast = std::min(inputFrame(lastFrame, step_) + 1, inFrames - 1);
    thread_local std::vector<std::int16_t> in;
    in.resize(std::size_t(inLast - inFirst + 1) * 2);
    if (!mic_.read(inFirst * kMicFrameBytes, reinterpret_cast<std::byte*>(in.data()),
                   in.size() * sizeof(std::int16_t)))
        return false;

    auto* dst = reinterpret_cast<std::int16_t*>(out);
    for (std::uint64_t s = firstSample; s < firstSample + samples; ++s) {
        const std::uint64_t frame = s / channels_;
        const std::uint32_t channel = std::uint32_t(s % channels_);
        std::int16_t value = 0;
        if (channels_ == 1 || channel < 2) {
            const double pos = double(frame) * step_;
            const std::uint64_t i = std::min(inputFrame(frame, step_), inFrames - 1);
            const std::uint64_t j = std::min(i + 1, inFrames - 1);
            const double f = std::clamp(pos - double(i), 0.0, 1.0);
            auto at = [&](std::uint64_t k, int c) { return double(in[(k - inFirst) * 2 + c]); };
            auto lerp = [&](int c) { return at(i, c) * (1 - f) + at(j, c) * f; };
            const double v = channels_ == 1 ? (lerp(0) + lerp(1)) / 2 : lerp(int(channel));
            value = static_cast<std::int16_t>(std::clamp(std::lround(v), -32768L, 32767L));
        }
        dst[s - firstSample] = value;
    }
    return true;
}

} // namespace murmelo
