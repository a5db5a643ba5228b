#pragma once

#include "base/pcmbuffer.h"

#include <cmath>
#include <cstdint>
#include <iterator>
#include <numbers>
#include <span>
#include <vector>

namespace murmelo::testing {

/// One distinct tone per channel, so a swap or a garbled interleave shows in
/// the decoded audio. Channel 3 is the low-frequency channel of 5.1 layouts
/// and gets a low tone.
inline constexpr double kChannelTones[] = {440.0, 1250.0, 2000.0, 60.0, 3000.0, 700.0};
/// Quiet white noise under the tones, so the encoders have detail to spend
/// their bit rate on, as with real recordings.
inline constexpr double kNoiseAmplitude = 0.03;

/// The tones swell from 0.15 to 0.45 over the input, so audio read from the
/// wrong place (a block repeated or skipped) shows up as the wrong level.
inline double toneAmplitude(double frame, std::size_t frames) {
    return 0.15 + 0.3 * frame / static_cast<double>(frames);
}

/// The RMS level the input has over frames [from, to) of every channel.
inline double expectedRms(std::size_t from, std::size_t to, std::size_t frames) {
    double sum = 0;
    for (std::size_t i = from; i < to; ++i) {
        const double a = toneAmplitude(static_cast<double>(i), frames);
        sum += a * a / 2;
    }
    return std::sqrt(sum / static_cast<double>(to - from) + kNoiseAmplitude * kNoiseAmplitude / 3);
}

/// `frames` frames of 16-bit PCM carrying `kChannelTones[c]` on channel c,
/// over quiet noise.
inline PcmBuffer tonePcm(std::size_t frames, std::uint32_t channels, double rate) {
    std::vector<std::int16_t> samples(frames * channels);
    std::uint32_t noise = 12345;
    for (std::size_t i = 0; i < frames; ++i) {
        for (std::uint32_t c = 0; c < channels; ++c) {
            noise = noise * 1664525u + 1013904223u;
            const double white = (static_cast<double>(noise >> 8) / (1 << 23)) * 2 - 1;
            const double v =
                toneAmplitude(static_cast<double>(i), frames) *
                    std::sin(2 * std::numbers::pi * kChannelTones[c % std::size(kChannelTones)] *
                             static_cast<double>(i) / rate) +
                kNoiseAmplitude * white;
            samples[i * channels + c] = static_cast<std::int16_t>(std::lround(v * 32767));
        }
    }
    return PcmBuffer(samples.data(), samples.size() * sizeof(std::int16_t));
}

/// Power of `signal` at `freq` (Goertzel), normalised by the length.
inline double tonePower(std::span<const float> signal, double freq, double rate) {
    const double k = 2 * std::cos(2 * std::numbers::pi * freq / rate);
    double s1 = 0, s2 = 0;
    for (float x : signal) {
        const double s0 = x + k * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    const double p = s1 * s1 + s2 * s2 - k * s1 * s2;
    const double n = static_cast<double>(signal.size());
    return p / (n * n);
}

inline double rms(std::span<const float> signal) {
    double sum = 0;
    for (float x : signal)
        sum += double{x} * x;
    return signal.empty() ? 0.0 : std::sqrt(sum / static_cast<double>(signal.size()));
}

} // namespace murmelo::testing
