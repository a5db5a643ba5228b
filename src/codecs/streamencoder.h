#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>

namespace murmelo {

/// An encoder fed as the audio arrives: interleaved 16-bit frames in blocks of
/// any size, written to its file as they come, and finished once at the end.
/// The bytes it writes are those the whole-buffer encoder of the same format
/// writes for the same samples, however the input is split.
///
/// One thread at a time; every call blocks on the CPU and the disk.
class StreamEncoder {
public:
    virtual ~StreamEncoder() = default;

    /// Creates (or replaces) the file at `to`. False when it cannot be created.
    virtual bool open(const std::filesystem::path& to) = 0;
    /// Encodes `frames` frames; false once the encoder or a write has failed.
    virtual bool write(const std::int16_t* samples, std::size_t frames) = 0;
    /// Encodes what is buffered and completes the file. False when a write,
    /// the close or the container's index fails, and when fewer than one frame
    /// was written in all (as the whole-buffer encoders refuse such input).
    virtual bool finish() = 0;
};

/// 320 kbit/s CBR MP3 through the mp3enc layer, fed to LAME in the same
/// 5 760-frame blocks as `encodeMP3`. Null when the stream is unsupported
/// (rate below 1, not 1 or 2 channels).
std::unique_ptr<StreamEncoder> makeMP3StreamEncoder(double sampleRate, std::uint32_t channels);

/// AAC-LC 256 kbit/s in an MPEG-4 audio file, as `encodeM4A`. Null when AAC
/// does not support the rate or channel count.
std::unique_ptr<StreamEncoder> makeM4AStreamEncoder(double sampleRate, std::uint32_t channels);

} // namespace murmelo
