#include "audio/mixer.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace murmelo {
namespace {

// A plain loop over contiguous samples so that it vectorises.
void addSaturating(std::int16_t* __restrict out, const std::int16_t* __restrict in, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        const int s = out[i] + in[i];
        out[i] = static_cast<std::int16_t>(s > 32767 ? 32767 : (s < -32768 ? -32768 : s));
    }
}

} // namespace

PcmView mix(const PcmView& system, const PcmView& mic, double micDelay, double sampleRate,
            std::uint32_t channels) {
    if (mic.empty())
        return system;

    // Not "max(delay, 0)": a NaN delay must not become a huge pad.
    const double delay = micDelay > 0 ? micDelay : 0.0;
    const auto padFrames = static_cast<std::size_t>(std::trunc(delay * sampleRate));
    const std::size_t padBytes = padFrames * channels * 2;
    const std::size_t outSamples = std::max(system.size(), padBytes + mic.size()) / 2;
    const std::size_t systemBytes = std::min(system.size() / 2, outSamples) * 2;

    PcmBuffer out;
    system.prefix(systemBytes).forEachSegment([&](std::span<const std::byte> s) {
        out.append(s.data(), s.size());
    });
    out.appendZeros(outSamples * 2 - systemBytes);

    // Add the microphone, segment by segment, into the output's blocks. Both
    // are split at multiples of 4 bytes, so no sample is ever cut in two.
    std::size_t micOffset = 0;
    mic.forEachSegment([&](std::span<const std::byte> seg) {
        std::size_t done = 0;
        const std::size_t usable = seg.size() & ~std::size_t{1};
        while (done < usable) {
            auto dst = out.mutableSpanAt(padBytes + micOffset + done);
            const std::size_t n = std::min(dst.size(), usable - done) / 2;
            if (n == 0)
                break;
            addSaturating(reinterpret_cast<std::int16_t*>(dst.data()),
                          reinterpret_cast<const std::int16_t*>(seg.data() + done), n);
            done += n * 2;
        }
        micOffset += seg.size();
    });
    return out.view();
}

} // namespace murmelo
