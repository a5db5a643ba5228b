#pragma once

#include "base/pcmbuffer.h"

#include <cstdint>
#include <filesystem>

namespace murmelo {

/// Encodes interleaved 16-bit PCM to AAC-LC at 256 kbit/s in an MPEG-4 audio
/// file (.m4a) at `to`, at the recording's own rate and channel count, with
/// FFmpeg's native AAC encoder. The PCM is read in blocks of at most 48 000
/// frames and the file is written as it goes; a trailing partial frame of the
/// input is ignored, the encoder's last partial frame is flushed.
///
/// Returns true when the whole file, its index included, was written. Returns
/// false without touching any file when the input is shorter than one frame or
/// AAC does not support the rate or channel count; otherwise an existing file
/// at `to` is replaced, and false means creating the file, encoding, a write or
/// writing the index failed (a partial file is left as it is).
///
/// Runs on the calling thread and blocks on the CPU and the disk; calls on
/// different threads share nothing.
bool encodeM4A(const PcmView& pcm, double sampleRate, std::uint32_t channels,
               const std::filesystem::path& to);

} // namespace murmelo
