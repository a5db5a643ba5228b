#pragma once

#include "capture/audiochunk.h"

#include <cstdint>
#include <span>
#include <vector>

namespace murmelo::sampleconvert {

/// The meter value of a chunk peak: −60 dBFS and below give 0, 0 dBFS and
/// above give 1, linear in decibels between.
double chunkLevel(double peak);

/// Converts `in` to 16-bit samples with `gain` into `out` (same length):
/// v = x × gain, clipped to −1…1, × 32767, truncated toward zero. NaN reads as
/// silence. Returns the chunk peak, the largest |v| before clipping.
double convertFloat(std::span<const float> in, double gain, std::int16_t* out);

/// The same for one channel of planar input, written every `stride` samples.
double convertFloatStrided(std::span<const float> in, double gain, std::int16_t* out,
                           std::size_t stride);

/// Converts a system-audio chunk into interleaved 16-bit samples in `out`
/// (resized to channels × frames). Returns the chunk peak, or a negative value
/// when the chunk must be dropped (too few buffers for a planar chunk, or an
/// interleaved chunk without data). A planar buffer without data leaves its
/// channel silent. Samples are read as 32-bit floats, or as 16-bit integers
/// when the chunk is not float.
double convertSystemChunk(const AudioChunk& chunk, double gain, std::vector<std::int16_t>& out);

/// Converts a microphone chunk (float or 16-bit, interleaved or planar) with
/// gain 1 into interleaved 16-bit samples, widening mono to stereo. Returns the
/// chunk peak (largest |sample| / 32768), or a negative value to drop it.
double convertMicChunk(const AudioChunk& chunk, std::vector<std::int16_t>& out);

} // namespace murmelo::sampleconvert
