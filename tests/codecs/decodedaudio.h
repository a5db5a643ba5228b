#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace murmelo::testing {

/// A file decoded with FFmpeg (libavformat + libavcodec), as any player would
/// read it: the container's edit list and skip information are applied.
struct DecodedAudio {
    /// Empty on success; otherwise what failed.
    std::string error;
    std::string container;
    std::string codec;
    /// The codec profile's name, e.g. "LC"; empty when none is declared.
    std::string profile;
    int sampleRate = 0;
    int channels = 0;
    /// The stream's declared bit rate, 0 when the container declares none.
    std::int64_t declaredBitRate = 0;
    /// Sum of the compressed packet sizes.
    std::int64_t packetBytes = 0;
    /// Decoded samples, one vector per channel, in [-1, 1].
    std::vector<std::vector<float>> planes;

    std::size_t frames() const { return planes.empty() ? 0 : planes.front().size(); }
};

DecodedAudio decodeFile(const std::filesystem::path& file);

} // namespace murmelo::testing
