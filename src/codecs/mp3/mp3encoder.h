#pragma once

#include "base/pcmbuffer.h"

#include <cstdint>
#include <filesystem>

namespace murmelo {

/// Encodes interleaved 16-bit PCM to a 320 kbit/s CBR MP3 file at `to`
/// through the mp3enc layer, in blocks of 5 760 frames, writing each block's
/// bytes to the file as they come; a trailing partial frame is ignored.
///
/// Returns true when the whole file was written. Returns false without
/// touching any file when the stream is unsupported (rate below 1, not 1 or 2
/// channels) or shorter than one frame; otherwise an existing file at `to` is
/// replaced, and false means the file could not be created, the encoder failed,
/// or a write or the final close failed (a full disk); the partial file is left.
///
/// Runs on the calling thread and blocks on the CPU and the disk; calls on
/// different threads share nothing.
bool encodeMP3(const PcmView& pcm, double sampleRate, std::uint32_t channels,
               const std::filesystem::path& to);

} // namespace murmelo
