#pragma once

#include "support/process.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace murmelo::test {

constexpr double kRate = 48000;

/// The amplitude of the sine at `frequency` in the left channel of the
/// interleaved stereo `samples`, frames [from, to) (Goertzel).
double toneAmplitude(const std::vector<float>& samples, double frequency, std::size_t from,
                     std::size_t to);
/// Over seconds [fromSec, toSec) of the recording.
double toneAt(const std::vector<float>& samples, double frequency, double fromSec, double toSec);
/// The longest run of near-silent left-channel samples between the two
/// instants, in seconds.
double longestSilence(const std::vector<float>& samples, double fromSec, double toSec);
/// Root mean square of the left channel over seconds [fromSec, toSec).
double rmsAt(const std::vector<float>& samples, double fromSec, double toSec);
inline double seconds(const std::vector<float>& samples) {
    return static_cast<double>(samples.size() / 2) / kRate;
}

using murmelo::testing::ProcessResult;
using murmelo::testing::run;
using murmelo::testing::spawn;
using murmelo::testing::waitFor;

/// `pactl` with these arguments; fails the test when it does.
void pactl(const std::vector<std::string>& args);

/// Decodes an audio file with FFmpeg to 48 kHz stereo float.
std::vector<float> decode(const std::string& file);

/// The server the suite runs against ("pulseaudio" or "pipewire").
std::string serverKind();

void sleepFor(std::chrono::milliseconds ms);

} // namespace murmelo::test
