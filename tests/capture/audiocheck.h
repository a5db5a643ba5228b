#pragma once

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

struct ProcessResult {
    int status = -1; // exit status, or 128 + signal
    std::string out;
    std::string err;
};
/// Runs `argv` (never through a shell) and waits for it.
ProcessResult run(const std::vector<std::string>& argv);
/// Starts `argv` in the background; returns its pid.
int spawn(const std::vector<std::string>& argv, const std::string& stdoutFile = {});
/// Waits for `pid`; returns its exit status (128 + signal when killed).
int waitFor(int pid);

/// `pactl` with these arguments; fails the test when it does.
void pactl(const std::vector<std::string>& args);

/// Decodes an audio file with FFmpeg to 48 kHz stereo float.
std::vector<float> decode(const std::string& file);

/// The server the suite runs against ("pulseaudio" or "pipewire").
std::string serverKind();

void sleepFor(std::chrono::milliseconds ms);

} // namespace murmelo::test
