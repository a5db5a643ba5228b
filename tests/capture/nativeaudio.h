/*
 * Runs ffprobe for the first audio stream's rate and channel count, then ffmpeg for the samples as
 * raw 32-bit floats. The two results meet in one struct, whose measurements turn seconds into
 * frames with that rate and step through the interleaved samples by that channel count. A failed
 * tool run fails the running test but still returns whatever was read, and a rate or count left at
 * zero makes the measurements give 0.
 */
#pragma once

#include "capture/audiocheck.h"

#include <QFile>
#include <QTemporaryFile>
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <numbers>
#include <string>
#include <vector>

namespace murmelo::test {

/// An audio file decoded in its own rate and channel count, so a check sees
/// the layout it was written in rather than one FFmpeg converted it to.
struct NativeAudio {
    int rate = 0;
    int channels = 0;
    std::vector<float> samples; // interleaved

    double seconds() const {
        return rate > 0 && channels > 0 ? double(samples.size() / std::size_t(channels)) / rate
                                        : 0.0;
    }

    /// The amplitude of the sine at `hz` in `channel`, seconds [from, to) (Goertzel).
    double tone(double hz, double from, double to, int channel = 0) const {
        if (channels == 0 || rate == 0)
            return 0;
        const auto frames = samples.size() / std::size_t(channels);
        // Both ends are clamped to the frames there are, so a window reaching past the end is
        // shortened and one wholly beyond it gives 0.
        const auto a = std::min(frames, std::size_t(from * rate));
        const auto b = std::min(frames, std::size_t(to * rate));
        if (b <= a)
            return 0;
        const double coeff = 2 * std::cos(2 * std::numbers::pi * hz / rate);
        double s1 = 0, s2 = 0;
        for (std::size_t i = a; i < b; ++i) {
            const double s0 =
                samples[i * std::size_t(channels) + std::size_t(channel)] + coeff * s1 - s2;
            s2 = s1;
            s1 = s0;
        }
        const double power = s1 * s1 + s2 * s2 - coeff * s1 * s2;
        // A sine of amplitude A over N frames gives a magnitude near A*N/2, hence the factor 2/N:
        // 7200 over 48000 frames is 0.3. Rounding can push the power just below zero, which the
        // square root must not see.
        return 2 * std::sqrt(std::max(power, 0.0)) / double(b - a);
    }
};

inline NativeAudio decodeNative(const std::string& file) {
    NativeAudio audio;
    const ProcessResult probe =
        run({"ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries",
             "stream=sample_rate,channels", "-of", "default=noprint_wrappers=1", file});
    EXPECT_EQ(probe.status, 0) << file << ": " << probe.err;
    for (const std::string key : {"sample_rate=", "channels="}) {
        const auto at = probe.out.find(key);
        // Found by key, so the order ffprobe prints them in does not matter.
        if (at != std::string::npos)
            (key[0] == 's' ? audio.rate : audio.channels) =
                std::atoi(probe.out.c_str() + at + key.size());
    }
    QTemporaryFile raw;
    if (!raw.open())
        return audio;
    const std::string rawPath = raw.fileName().toStdString();
    const ProcessResult r =
        run({"ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-i", file, "-f", "f32le", rawPath});
    EXPECT_EQ(r.status, 0) << "ffmpeg could not decode " << file << ": " << r.err;
    QFile in(raw.fileName());
    if (!in.open(QIODevice::ReadOnly))
        return audio;
    const QByteArray bytes = in.readAll();
    audio.samples.resize(std::size_t(bytes.size()) / sizeof(float));
    std::memcpy(audio.samples.data(), bytes.constData(), audio.samples.size() * sizeof(float));
    return audio;
}

} // namespace murmelo::test
