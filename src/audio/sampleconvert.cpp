/*
 * Turns captured audio chunks, float or 16-bit, planar or interleaved, into interleaved 16-bit
 * samples and measures their peak on the way. The two chunk functions work out the layout, then
 * convert each buffer with a stride: the channel count for planar input, 1 for interleaved. Float
 * samples go through convertFloat or its strided twin, and both clip in toInt16. The returned peak
 * is linear, which is the form chunkLevel expects, but a negative return means "drop the chunk"
 * and has to be checked first.
 */
#include "audio/sampleconvert.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace murmelo::sampleconvert {
namespace {

// Written as a max, a min and a mask so the loops vectorise; NaN becomes 0.
inline std::int16_t toInt16(double v) {
    // A comparison with NaN is false, so NaN turns into -1 here; the v == v test below then
    // replaces it with 0.
    double c = v > -1.0 ? v : -1.0;
    c = c < 1.0 ? c : 1.0;
    c = v == v ? c : 0.0;
    // Scaling by 32767 keeps both ends in range: 1.0 gives 32767, -1.0 gives -32767, and 0.5 gives
    // 16383 after truncation.
    return static_cast<std::int16_t>(static_cast<std::int32_t>(c * 32767.0));
}

std::size_t samplesIn(const AudioBuffer& b, std::size_t sampleBytes) {
    return b.data ? b.bytes / sampleBytes : 0;
}

// Largest |x| of the input, NaN ignored. Read as the bit patterns of |x|,
// which order like the values for every non-NaN float, so the loop is an
// integer maximum that vectorises (a floating-point maximum does not without
// fast-math).
float largestMagnitude(const float* in, std::size_t n) {
    std::int32_t largest = 0;
    for (std::size_t i = 0; i < n; ++i) {
        std::uint32_t bits;
        std::memcpy(&bits, in + i, 4);
        std::int32_t a = static_cast<std::int32_t>(bits & 0x7FFFFFFFu);
        // Clearing the sign bit gave |x|. Infinity is exactly 0x7F800000 and still counts; larger
        // patterns are NaN and must not win the maximum.
        a = a > 0x7F800000 ? 0 : a; // NaN
        largest = a > largest ? a : largest;
    }
    float f;
    std::memcpy(&f, &largest, 4);
    return f;
}

} // namespace

double chunkLevel(double peak) {
    const double db = 20.0 * std::log10(std::max(peak, 1e-9));
    const double v = std::min((db + 60.0) / 60.0, 1.0);
    return v < 0.0 ? 0.0 : v;
}

double convertFloat(std::span<const float> in, double gain, std::int16_t* out) {
    const std::size_t n = in.size();
    const float* src = in.data();
    for (std::size_t i = 0; i < n; ++i)
        out[i] = toInt16(static_cast<double>(src[i]) * gain);
    // Rounding is monotonic, so the largest |x × gain| is the largest |x| × |gain|.
    return static_cast<double>(largestMagnitude(src, n)) * std::fabs(gain);
}

double convertFloatStrided(std::span<const float> in, double gain, std::int16_t* out,
                           std::size_t stride) {
    const std::size_t n = in.size();
    const float* src = in.data();
    for (std::size_t i = 0; i < n; ++i)
        out[i * stride] = toInt16(static_cast<double>(src[i]) * gain);
    return static_cast<double>(largestMagnitude(src, n)) * std::fabs(gain);
}

double convertSystemChunk(const AudioChunk& chunk, double gain, std::vector<std::int16_t>& out) {
    const std::size_t channels = chunk.channels;
    const auto frames = static_cast<std::size_t>(chunk.frameCount);
    const std::size_t total = channels * frames;
    const bool isFloat = chunk.isFloat();
    const std::size_t sampleBytes = isFloat ? 4 : 2;
    double peak = 0.0;

    // Writes one buffer to every stride-th slot from dst and returns its peak before clipping. For
    // planar stereo the second channel starts at out + 1 with stride 2 and fills slots 1, 3, 5 and
    // so on.
    auto convert = [&](const AudioBuffer& b, std::size_t count, std::int16_t* dst,
                       std::size_t stride) {
        // A buffer shorter than the chunk claims is read only as far as it goes.
        count = std::min(count, samplesIn(b, sampleBytes));
        if (isFloat) {
            std::span<const float> src(static_cast<const float*>(b.data), count);
            return stride == 1 ? convertFloat(src, gain, dst)
                               : convertFloatStrided(src, gain, dst, stride);
        }
        const auto* src = static_cast<const std::int16_t*>(b.data);
        double p = 0.0;
        for (std::size_t i = 0; i < count; ++i) {
            // Integers take the same path as floats, so even gain 1 is not bit-exact: 16384
            // becomes 0.5 and comes back as 16383.
            const double v = src[i] / 32768.0 * gain;
            p = std::max(p, std::fabs(v));
            dst[i * stride] = toInt16(v);
        }
        return p;
    };

    if (chunk.isNonInterleaved()) {
        if (chunk.buffers.size() < channels)
            return -1.0;
        // Zeroed up front because a missing or short channel leaves gaps scattered between the
        // other channels' samples.
        out.assign(total, 0);
        for (std::size_t c = 0; c < channels; ++c) {
            if (!chunk.buffers[c].data)
                continue;
            peak = std::max(peak, convert(chunk.buffers[c], frames, out.data() + c, channels));
        }
        return peak;
    }
    if (chunk.buffers.empty() || !chunk.buffers[0].data)
        return -1.0;
    // Interleaved data can only fall short at the end, so zeroing the tail is enough; the
    // conversion overwrites everything before it.
    out.resize(total);
    const std::size_t have = std::min(total, samplesIn(chunk.buffers[0], sampleBytes));
    if (have < total)
        std::fill(out.begin() + static_cast<std::ptrdiff_t>(have), out.end(), 0);
    return convert(chunk.buffers[0], total, out.data(), 1);
}

double convertMicChunk(const AudioChunk& chunk, std::vector<std::int16_t>& out) {
    const std::size_t channels = chunk.channels;
    const auto frames = static_cast<std::size_t>(chunk.frameCount);
    const std::size_t total = channels * frames;
    const bool isFloat = chunk.isFloat();
    const std::size_t sampleBytes = isFloat ? 4 : 2;
    std::vector<std::int16_t>& pcm = out;
    // This happens before the buffer count check, so a dropped chunk leaves zeros in out, whereas
    // convertSystemChunk leaves out untouched when it returns -1. An interleaved chunk without
    // data also stays at these zeros and reports peak 0 instead of being dropped.
    pcm.assign(total, 0);

    auto copyIn = [&](const AudioBuffer& b, std::size_t count, std::int16_t* dst,
                      std::size_t stride) {
        count = std::min(count, samplesIn(b, sampleBytes));
        if (isFloat) {
            std::span<const float> src(static_cast<const float*>(b.data), count);
            if (stride == 1)
                convertFloat(src, 1.0, dst);
            else
                convertFloatStrided(src, 1.0, dst, stride);
            return;
        }
        // With no gain to apply, 16-bit samples are copied unchanged, so -32768 survives here.
        const auto* src = static_cast<const std::int16_t*>(b.data);
        if (stride == 1) {
            std::memcpy(dst, src, count * 2);
            return;
        }
        for (std::size_t i = 0; i < count; ++i)
            dst[i * stride] = src[i];
    };

    if (chunk.isNonInterleaved()) {
        if (chunk.buffers.size() < channels)
            return -1.0;
        for (std::size_t c = 0; c < channels; ++c)
            if (chunk.buffers[c].data)
                copyIn(chunk.buffers[c], frames, pcm.data() + c, channels);
    } else if (!chunk.buffers.empty() && chunk.buffers[0].data) {
        copyIn(chunk.buffers[0], total, pcm.data(), 1);
    }

    // Each mono sample is written twice, so {5, 9} becomes {5, 5, 9, 9}. pcm refers to the
    // caller's vector, so the swap hands the widened samples over.
    if (channels == 1) {
        std::vector<std::int16_t> wide(2 * frames);
        for (std::size_t k = 0; k < frames; ++k)
            wide[2 * k] = wide[2 * k + 1] = pcm[k];
        pcm.swap(wide);
    }

    // Measured on the finished samples, so float input above full scale reads as clipped. The
    // widening to int matters because the magnitude of -32768 does not fit in 16 bits.
    int largest = 0;
    for (std::int16_t s : pcm)
        largest = std::max(largest, std::abs(static_cast<int>(s)));
    return largest / 32768.0;
}

} // namespace murmelo::sampleconvert
