/*
 * Measures recordings for the tests and runs the command-line tools they need. decode() turns a
 * file into interleaved stereo floats, and the measuring functions read the first channel of those
 * over a time window, cut to the end of the recording. Failures of pactl and ffmpeg are reported
 * as test expectations, so the calling test carries on.
 */
#include "capture/audiocheck.h"

#include "support/files.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <numbers>
#include <thread>
#include <unistd.h>

namespace murmelo::test {

// Goertzel's algorithm: a two-term recurrence that yields the strength of one frequency without a
// full transform. `from` and `to` count frames, not samples; an empty window gives 0.
double toneAmplitude(const std::vector<float>& samples, double frequency, std::size_t from,
                     std::size_t to) {
    to = std::min(to, samples.size() / 2);
    if (to <= from)
        return 0;
    const double coeff = 2 * std::cos(2 * std::numbers::pi * frequency / kRate);
    double s1 = 0, s2 = 0;
    for (std::size_t i = from; i < to; ++i) {
        const double s0 = samples[2 * i] + coeff * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    const double power = s1 * s1 + s2 * s2 - coeff * s1 * s2;
    // A sine of amplitude A over N frames gives a magnitude of A * N / 2, which this undoes: 0.5
    // over 48000 frames gives 12000, and 2 * 12000 / 48000 is 0.5 again. The max() keeps a
    // rounding error below zero out of the root.
    return 2 * std::sqrt(std::max(power, 0.0)) / static_cast<double>(to - from);
}

double toneAt(const std::vector<float>& samples, double frequency, double fromSec, double toSec) {
    return toneAmplitude(samples, frequency, static_cast<std::size_t>(fromSec * kRate),
                         static_cast<std::size_t>(toSec * kRate));
}

// The result is in seconds. A window that starts past the end also gives 0, so 0 alone does not
// prove that sound was there.
double longestSilence(const std::vector<float>& samples, double fromSec, double toSec) {
    const std::size_t from = static_cast<std::size_t>(fromSec * kRate);
    const std::size_t to = std::min(static_cast<std::size_t>(toSec * kRate), samples.size() / 2);
    std::size_t run = 0, longest = 0;
    for (std::size_t i = from; i < to; ++i) {
        // A sine's zero crossings hardly count: at 440 Hz, amplitude 0.5 and 48 kHz, at most one
        // sample in a row falls below 0.005.
        run = std::abs(samples[2 * i]) < 0.005f ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    return static_cast<double>(longest) / kRate;
}

double rmsAt(const std::vector<float>& samples, double fromSec, double toSec) {
    const std::size_t from = static_cast<std::size_t>(fromSec * kRate);
    const std::size_t to = std::min(static_cast<std::size_t>(toSec * kRate), samples.size() / 2);
    if (to <= from)
        return 0;
    double sum = 0;
    for (std::size_t i = from; i < to; ++i)
        sum += samples[2 * i] * samples[2 * i];
    // A steady sine of amplitude 0.5 gives about 0.354 here, not 0.5.
    return std::sqrt(sum / static_cast<double>(to - from));
}

// `args` needs at least one entry, as the failure message reads the first.
void pactl(const std::vector<std::string>& args) {
    std::vector<std::string> argv{"pactl"};
    argv.insert(argv.end(), args.begin(), args.end());
    const ProcessResult r = run(argv);
    EXPECT_EQ(r.status, 0) << "pactl " << args.front() << ": " << r.err;
}

std::vector<float> decode(const std::string& file) {
    const std::string raw = murmelo::testing::tempPath(".f32");
    // Two channels at 48000 Hz are forced whatever the file holds, because the measuring functions
    // step through the samples in pairs.
    const ProcessResult r = run({"ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-i", file, "-f",
                                 "f32le", "-ac", "2", "-ar", "48000", raw});
    EXPECT_EQ(r.status, 0) << "ffmpeg could not decode " << file << ": " << r.err;
    const std::string bytes = murmelo::testing::textOf(raw);
    std::remove(raw.c_str());
    // The division drops an incomplete sample at the end, and the copy below then stays within
    // `bytes`.
    std::vector<float> samples(bytes.size() / sizeof(float));
    std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
    return samples;
}

std::string serverKind() {
    const char* kind = std::getenv("MURMELO_SOUND_SERVER");
    // A std::string must not be built from a null pointer, so an unset variable becomes an empty
    // string.
    return kind ? kind : "";
}

void sleepFor(std::chrono::milliseconds ms) {
    std::this_thread::sleep_for(ms);
}

} // namespace murmelo::test
