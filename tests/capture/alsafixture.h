#pragma once

#include <string>

namespace murmelo::test {

// ALSA devices of the compatibility tests, defined in an ALSA configuration of
// the test program's own (ALSA_CONFIG_PATH), since the loopback card cannot be
// loaded here. The "file" plugin reads a prepared tone in place of what its
// "null" slave would capture; like every device without a clock of its own,
// it answers reads at once.
namespace alsadevice {
/// 32-bit float stereo; both channels a 440 Hz sine at 0.5.
inline constexpr const char* kToneStereo = "murmelo_tone_stereo";
inline constexpr double kToneStereoHz = 440;
/// Integer formats only, exactly one channel; a 660 Hz sine at 0.5 as S16.
inline constexpr const char* kToneMono16 = "murmelo_tone_mono16";
inline constexpr double kToneMono16Hz = 660;
/// Devices with a rate or channel count of their own, a 440 Hz sine at 0.5 as
/// 32-bit float in every channel: stereo at 44.1 and 96 kHz (no resampling
/// offered), and exactly six channels at 48 kHz.
inline constexpr const char* kTone44k = "murmelo_tone_44k";
inline constexpr const char* kTone96k = "murmelo_tone_96k";
inline constexpr const char* kToneSixChannels = "murmelo_tone_6ch";
inline constexpr double kToneFormatsHz = 440;
/// A microphone: signed 16-bit stereo, an 880 Hz sine at 0.5 in both channels.
inline constexpr const char* kMic = "murmelo_mic";
inline constexpr double kMicHz = 880;
/// Through the sound server named by PULSE_SERVER (the ALSA pulse plugin): a
/// device that fails mid-recording when that server is killed.
inline constexpr const char* kViaServer = "murmelo_via_server";
/// Silence: the null plugin alone.
inline constexpr const char* kSilence = "murmelo_silence";
/// Offers only mu-law samples: no channel that can be read as PCM.
inline constexpr const char* kMuLawOnly = "murmelo_mulaw_only";
/// A plugin type whose module does not exist: opening fails with ENXIO.
inline constexpr const char* kMissingPlugin = "murmelo_missing_plugin";
} // namespace alsadevice

/// Writes the tone files and the configuration into `dir` and points
/// ALSA_CONFIG_PATH at it. Call before the first ALSA call of the process.
void installAlsaConfiguration(const std::string& dir);

} // namespace murmelo::test
