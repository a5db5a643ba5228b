/*
 * Prepares the sound devices that the tests record from: raw tone files, and an ALSA configuration
 * whose devices read them. writeTone() produces the files, and installAlsaConfiguration() names
 * them as infile of "file" plugins. Behind those stand plugins that limit the format, rate or
 * channel count, down to the null device. The environment variable is set last, when files and
 * configuration are complete.
 */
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

// Writes interleaved frames with the same sine in every channel. The file has no header, so
// Sample, channels and rate must agree with what the reading device offers; nothing in the file
// would reveal a mismatch.
template <typename Sample>
void writeTone(const std::string& path, double hz, int channels, double rate = kRate) {
    std::vector<Sample> samples;
    const auto frames = std::int64_t(rate) * kToneSeconds;
    // Samples, not frames: 10 s of stereo at 48 kHz are 480000 frames and 960000 samples.
    samples.reserve(std::size_t(frames * channels));
    for (std::int64_t k = 0; k < frames; ++k) {
        // Computed from the frame index rather than a running phase, so no rounding error builds
        // up over the file.
        const double v = 0.5 * std::sin(2 * std::numbers::pi * hz * double(k) / rate);
        for (int c = 0; c < channels; ++c) {
            // Floats keep the value as it is; integers are scaled to 16 bits, where the peak of
            // 0.5 becomes about 16384.
            if constexpr (std::is_floating_point_v<Sample>)
                samples.push_back(Sample(v));
            else
                samples.push_back(Sample(std::lround(v * 32767)));
        }
    }
    // The temporary stream is closed at the end of the statement, so the file is complete when the
    // function returns.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(samples.data()),
               std::streamsize(samples.size() * sizeof(Sample)));
}

} // namespace

// `dir` must already exist, since the streams create files but no folders. Its path goes into
// quoted configuration strings unescaped, so it must not contain a double quote.
void installAlsaConfiguration(const std::string& dir) {
    const std::string stereo = dir + "/tone-f32-stereo.raw";
    const std::string mono = dir + "/tone-s16-mono.raw";
    const std::string mic = dir + "/tone-s16-stereo.raw";
    writeTone<float>(stereo, alsadevice::kToneStereoHz, 2);
    writeTone<std::int16_t>(mono, alsadevice::kToneMono16Hz, 1);
    writeTone<std::int16_t>(mic, alsadevice::kMicHz, 2);
    const std::string tone44k = dir + "/tone-f32-44k.raw";
    const std::string tone96k = dir + "/tone-f32-96k.raw";
    const std::string tone6ch = dir + "/tone-f32-6ch.raw";
    // The rate given here has to equal the fixed rate of the device below. Read at 48000, this
    // file's 440 Hz would come out near 479 Hz.
    writeTone<float>(tone44k, alsadevice::kToneFormatsHz, 2, 44100);
    writeTone<float>(tone96k, alsadevice::kToneFormatsHz, 2, 96000);
    writeTone<float>(tone6ch, alsadevice::kToneFormatsHz, 6);
    // A file plugin reading `infile` in front of `slave`.
    const auto fileDevice = [](const char* name, const std::string& slave,
                               const std::string& infile) {
        // Captured samples come from infile; what the plugin itself writes out is dropped in
        // /dev/null. The slave still decides which formats, rates and channels can be opened.
        return "pcm." + std::string(name) + " {\n  type file\n  slave.pcm \"" + slave +
               "\"\n  file \"/dev/null\"\n  infile \"" + infile + "\"\n  format \"raw\"\n}\n";
    };

    const std::string conf = dir + "/asound.conf";
    // Devices refer to each other by name: the mono tone goes through murmelo_mono_int (one
    // channel) and murmelo_int_only (integer formats) to the null device. Renaming one means
    // changing its users too.
    std::ofstream(conf)
        << "pcm." << alsadevice::kSilence << " { type null }\n"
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
        << fileDevice(alsadevice::kTone44k, "murmelo_rate_44k", tone44k)
        << fileDevice(alsadevice::kTone96k, "murmelo_rate_96k", tone96k)
        << fileDevice(alsadevice::kToneSixChannels, "murmelo_six", tone6ch)
        // A fixed rate: plug converts only when asked to resample.
        << "pcm.murmelo_rate_44k { type plug slave { pcm \"" << alsadevice::kSilence
        << "\" rate 44100 } }\n"
        << "pcm.murmelo_rate_96k { type plug slave { pcm \"" << alsadevice::kSilence
        << "\" rate 96000 } }\n"
        << "pcm.murmelo_six {\n  type multi\n  slaves.a { pcm \"" << alsadevice::kSilence
        << "\" channels 6 }\n"
        << "  bindings.0 { slave a channel 0 }\n  bindings.1 { slave a channel 1 }\n"
        << "  bindings.2 { slave a channel 2 }\n  bindings.3 { slave a channel 3 }\n"
        << "  bindings.4 { slave a channel 4 }\n  bindings.5 { slave a channel 5 }\n}\n"
        << "pcm." << alsadevice::kMuLawOnly << " {\n"
        << "  type mulaw\n"
        << "  slave { pcm \"" << alsadevice::kSilence << "\" format S16_LE }\n"
        << "}\n"
        << "pcm." << alsadevice::kViaServer << " { type pulse }\n"
        << "pcm." << alsadevice::kMissingPlugin << " { type murmelo_no_such_type }\n";
    // The 1 replaces a value inherited from the environment. setenv copies the string, so `conf`
    // may go out of scope.
    setenv("ALSA_CONFIG_PATH", conf.c_str(), 1);
}

} // namespace murmelo::test
