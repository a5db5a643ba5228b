#pragma once

#include "base/pcmbuffer.h"

#include <cstdint>
#include <filesystem>

namespace murmelo {

/// Encodes interleaved 16-bit PCM to AAC-LC at 256 kbit/s in an MPEG-4 audio
/// file (.m4a) at `to`. Returns true when a complete file was written. Runs on
/// the calling thread.
bool encodeM4A(const PcmView& pcm, double sampleRate, std::uint32_t channels,
               const std::filesystem::path& to);

} // namespace murmelo
