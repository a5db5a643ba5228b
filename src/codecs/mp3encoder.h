#pragma once

#include "base/pcmbuffer.h"

#include <cstdint>
#include <filesystem>

namespace murmelo {

/// Encodes interleaved 16-bit PCM to a 320 kbit/s CBR MP3 file at `to`,
/// replacing a file of that name. Returns true when a complete file was
/// written; false when the stream is unsupported, shorter than one frame, or a
/// write failed. Runs on the calling thread.
bool encodeMP3(const PcmView& pcm, double sampleRate, std::uint32_t channels,
               const std::filesystem::path& to);

} // namespace murmelo
