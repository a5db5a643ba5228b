#include "codecs/m4aencoder.h"

namespace murmelo {

// Not built yet: reporting failure sends every recording to the WAV fallback.
bool encodeM4A(const PcmView&, double, std::uint32_t, const std::filesystem::path&) {
    return false;
}

} // namespace murmelo
