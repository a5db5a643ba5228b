#include "codecs/mp3encoder.h"

namespace murmelo {

// Not built yet: reporting failure sends every recording to the WAV fallback.
bool encodeMP3(const PcmView&, double, std::uint32_t, const std::filesystem::path&) {
    return false;
}

} // namespace murmelo
