#pragma once

#include "base/pcmbuffer.h"
#include "base/result.h"

#include <cstdint>
#include <filesystem>
#include <vector>

namespace murmelo {

/// The header `writeWAV` puts before `dataBytes` bytes of PCM: 44 bytes, or
/// 80 bytes of RF64 when the sizes do not fit 32 bits. Fails when the rate or
/// channel count do not fit the header.
Result<std::vector<std::byte>> wavHeader(std::uint64_t dataBytes, double sampleRate,
                                         std::uint32_t channels);

/// Writes `data` (interleaved little-endian 16-bit PCM) as a WAV file at `to`,
/// creating it or replacing a file of that name.
///
/// The file is the canonical 44-byte-header RIFF/WAVE form. When the data is
/// too large for the 32-bit size fields it is written as RF64 instead (a
/// `ds64` chunk carries the sizes and the RIFF and data sizes read
/// 0xFFFFFFFF), so no size field ever wraps. The PCM is written straight from
/// the view's segments, without first copying it into one buffer.
///
/// Fails with the system's description when the file cannot be written, and
/// with a description of the bound when the rate or channel count do not fit
/// the header. Runs on the calling thread and blocks on the disk.
Result<void> writeWAV(const PcmView& data, double sampleRate, std::uint32_t channels,
                      const std::filesystem::path& to);

} // namespace murmelo
