#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace murmelo::testing {

/// The frame headers of an MPEG audio Layer III stream, read by walking the
/// file from its first byte to its last.
struct Mp3Frames {
    std::vector<int> kbps;
    std::vector<int> sampleRates;
    /// Empty when the walk ended exactly at the end of the file.
    std::string problem;
};

inline Mp3Frames walkMp3Frames(const std::vector<std::uint8_t>& b) {
    static constexpr int kMpeg1[16] = {0,   32,  40,  48,  56,  64,  80,  96,
                                       112, 128, 160, 192, 224, 256, 320, -1};
    static constexpr int kMpeg2[16] = {0,  8,  16, 24,  32,  40,  48,  56,
                                       64, 80, 96, 112, 128, 144, 160, -1};
    static constexpr int kRates[4] = {44100, 48000, 32000, 0};
    Mp3Frames out;
    std::size_t at = 0;
    while (at < b.size()) {
        if (b.size() - at < 4 || b[at] != 0xFF || (b[at + 1] & 0xE0) != 0xE0) {
            out.problem = "no frame header at byte " + std::to_string(at);
            return out;
        }
        const int version = (b[at + 1] >> 3) & 3; // 3: MPEG-1, 2: MPEG-2, 0: MPEG-2.5
        const int layer = (b[at + 1] >> 1) & 3;   // 1: Layer III
        const int rateIndex = (b[at + 2] >> 2) & 3;
        if (layer != 1 || version == 1 || rateIndex == 3) {
            out.problem = "not a Layer III header at byte " + std::to_string(at);
            return out;
        }
        const bool mpeg1 = version == 3;
        const int kbps = (mpeg1 ? kMpeg1 : kMpeg2)[b[at + 2] >> 4];
        const int rate = kRates[rateIndex] >> (mpeg1 ? 0 : version == 2 ? 1 : 2);
        const int padding = (b[at + 2] >> 1) & 1;
        if (kbps <= 0) {
            out.problem = "free or bad bit rate at byte " + std::to_string(at);
            return out;
        }
        out.kbps.push_back(kbps);
        out.sampleRates.push_back(rate);
        at += static_cast<std::size_t>((mpeg1 ? 144 : 72) * kbps * 1000 / rate + padding);
    }
    if (at != b.size())
        out.problem = "last frame runs past the end of the file";
    return out;
}

} // namespace murmelo::testing
