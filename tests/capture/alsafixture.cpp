#include "capture/alsafixture.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <numbers>
#include <vector>

namespace murmelo::test {
namespace {

constexpr double kRate = 48000;
constexpr int kToneSeconds = 10; // longer than any recording of the tests

template <typename Sample> void writeTone(const std::string& path, double hz, int channels) {
    std::vector<Sample> samples;
    const auto frames = std::int64_t(kRate) * kToneSeconds;
    samples.reserve(std::size_t(frames * channels));
    for (std::int64_t k = 0; k < frames; ++k) {
        const double v = 0.5 * std::sin(2 * std::numbers::pi * hz * double(k) / kRate);
        for (int c = 0; c < channels; ++c) {
            if constexpr (std::is_floating_point_v<Sample>)
                samples.push_back(Sample(v));
            else
                samples.push_back(Sample(std::lround(v * 32767)));
        }
    }
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(samples.data()),
               std::streamsize(samples.size() * sizeof(Sample)));
}

} // namespace

void installAlsaConfiguration(const std::string& dir) {
    const std::string stereo = dir + "/tone-f32-stereo.raw";
    const std::string mono = dir + "/tone-s16-mono.raw";
    const std::string mic = dir + "/tone-s16-stereo.raw";
    writeTone<float>(stereo, alsadevice::kToneStereoHz, 2);
    writeTone<std::int16_t>(mono, alsadevice::kToneMono16Hz, 1);
    writeTone<std::int16_t>(mic, alsadevice::kMicHz, 2);

    const std::string conf = dir + "/asound.conf";
    std::ofstream(conf) << "pcm." << alsadevice::kSilence << " { type null }\n"
                        << "pcm." << alsadevice::kToneStereo << " {\n"
                        << "  type file\n"
                        << "  slave.pcm \"" << alsadevice::kSilence << "\"\n"
                        << "  file \"/dev/null\"\n"
                        << "  infile \"" << stereo << "\"\n"
                        << "  format \"raw\"\n"
                        << "}\n"
                        << "pcm." << alsadevice::kMic << " {\n"
                        << "  type file\n"
                        << "  slave.pcm \"" << alsadevice::kSilence << "\"\n"
                        << "  file \"/dev/null\"\n"
                        << "  infile \"" << mic << "\"\n"
                        << "  format \"raw\"\n"
                        << "}\n"
                        << "pcm." << alsadevice::kToneMono16 << " {\n"
                        << "  type file\n"
                        << "  slave.pcm \"murmelo_mono_int\"\n"
                        << "  file \"/dev/null\"\n"
                        << "  infile \"" << mono << "\"\n"
                        << "  format \"raw\"\n"
                        << "}\n"
                        // One channel only (multi), integer formats only (route).
                        << "pcm.murmelo_mono_int {\n"
                        << "  type multi\n"
                        << "  slaves.a { pcm \"murmelo_int_only\" channels 1 }\n"
                        << "  bindings.0 { slave a channel 0 }\n"
                        << "}\n"
                        << "pcm.murmelo_int_only {\n"
                        << "  type route\n"
                        << "  slave.pcm \"" << alsadevice::kSilence << "\"\n"
                        << "  ttable.0.0 1\n"
                        << "}\n"
                        << "pcm." << alsadevice::kMuLawOnly << " {\n"
                        << "  type mulaw\n"
                        << "  slave { pcm \"" << alsadevice::kSilence << "\" format S16_LE }\n"
                        << "}\n"
                        << "pcm." << alsadevice::kViaServer << " { type pulse }\n"
                        << "pcm." << alsadevice::kMissingPlugin
                        << " { type murmelo_no_such_type }\n";
    setenv("ALSA_CONFIG_PATH", conf.c_str(), 1);
}

} // namespace murmelo::test
