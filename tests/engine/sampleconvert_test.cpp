/*
 * Checks how float and 16-bit audio chunks become interleaved 16-bit samples, and which peak and
 * level values go with them. Most tests build a chunk with chunkOf, pass it with an output vector
 * to the system or the microphone converter, and compare the samples with the returned peak. A
 * negative return value means the chunk was dropped. The two converters part ways on an
 * interleaved chunk without data: the system one drops it, the microphone one keeps it as silence.
 */
#include "audio/sampleconvert.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

using namespace murmelo;
using namespace murmelo::sampleconvert;

namespace {

// Checks nothing against the buffers, so a test can claim more channels or frames than its buffers
// hold. The buffer array and its samples must stay alive until the conversion is done, which is
// why callers keep them in named locals.
AudioChunk chunkOf(std::span<const AudioBuffer> buffers, std::uint32_t channels,
                   std::int64_t frames, std::uint32_t flags) {
    AudioChunk c;
    c.sampleRate = 48000;
    c.channels = channels;
    c.frameCount = frames;
    c.formatFlags = flags;
    c.buffers = buffers;
    return c;
}

constexpr auto kFloat = AudioChunk::kFlagIsFloat;
constexpr auto kPlanar = AudioChunk::kFlagNonInterleaved;

} // namespace

TEST(SampleConvert, ConvertsWithGainClippingAndTruncation) {
    struct Case {
        float x;
        double gain;
        std::int16_t stored;
    };
    const double plus6 = std::pow(10.0, 6.0 / 20.0);
    // Samples are scaled by 32767 and cut toward zero: 0.5 gives 16383.5, stored as 16383. A gain
    // of 6 dB is a factor of about 1.995, so 0.6 becomes 1.197 and is clipped to 1.0. Clipping is
    // symmetric, so -32768 is not produced even for -2.0. NaN needs a case of its own because
    // converting it to an integer is undefined in C++.
    const Case cases[] = {
        {0.5f, 1.0, 16383},
        {-1.0f, 1.0, -32767},
        {1.0f, 1.0, 32767},
        {0.6f, plus6, 32767},
        {-2.0f, 1.0, -32767},
        {0.0f, 1.0, 0},
        {std::numeric_limits<float>::quiet_NaN(), 1.0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.x);
        // Starts at 1 so that the cases expecting 0 also prove that a sample was written.
        std::int16_t out = 1;
        convertFloat(std::span(&c.x, 1), c.gain, &out);
        EXPECT_EQ(out, c.stored);
    }
    // The peak is taken after the gain and before clipping.
    const float x = 0.6f;
    std::int16_t out;
    EXPECT_NEAR(convertFloat(std::span(&x, 1), plus6, &out), 1.197, 0.001);
}

TEST(SampleConvert, ChunkLevelIsLinearInDecibelsBetweenMinus60AndZero) {
    EXPECT_DOUBLE_EQ(chunkLevel(0.0), 0.0);
    // The level is (dB + 60) / 60: 0.001 is -60 dB and gives 0, 0.1 is -20 dB and gives 40/60. A
    // peak of 0 has no finite decibel value, and a peak above 1.0 is held at 1.0.
    EXPECT_NEAR(chunkLevel(0.001), 0.0, 1e-12);
    EXPECT_NEAR(chunkLevel(0.1), 2.0 / 3.0, 1e-9);
    EXPECT_DOUBLE_EQ(chunkLevel(1.0), 1.0);
    EXPECT_DOUBLE_EQ(chunkLevel(2.0), 1.0);
}

TEST(SampleConvert, PlanarStereoChunkIsInterleavedLeftRight) {
    std::vector<float> left(1024, 0.5f), right(1024, -0.25f);
    const AudioBuffer buffers[] = {{left.data(), 4096}, {right.data(), 4096}};
    std::vector<std::int16_t> out;
    const double peak = convertSystemChunk(chunkOf(buffers, 2, 1024, kFloat | kPlanar), 1.0, out);
    // 1024 frames of 2 channels at 2 bytes make 4096 bytes. The last frame, 1023, sits at indexes
    // 2046 and 2047.
    ASSERT_EQ(out.size() * 2, 4096u);
    EXPECT_EQ(out[0], 16383);
    EXPECT_EQ(out[1], -8191);
    EXPECT_EQ(out[2046], 16383);
    EXPECT_EQ(out[2047], -8191);
    EXPECT_DOUBLE_EQ(peak, 0.5);
}

TEST(SampleConvert, SystemChunksWithMissingDataAreDroppedOrSilenced) {
    std::vector<float> ch(8, 0.5f);
    std::vector<std::int16_t> out;
    // Fewer planar buffers than channels: dropped.
    const AudioBuffer one[] = {{ch.data(), 32}};
    EXPECT_LT(convertSystemChunk(chunkOf(one, 2, 8, kFloat | kPlanar), 1.0, out), 0);
    // A planar buffer without data: that channel is silent, the chunk kept.
    const AudioBuffer holey[] = {{ch.data(), 32}, {nullptr, 0}};
    EXPECT_DOUBLE_EQ(convertSystemChunk(chunkOf(holey, 2, 8, kFloat | kPlanar), 1.0, out), 0.5);
    EXPECT_EQ(out[0], 16383);
    EXPECT_EQ(out[1], 0);
    // An interleaved chunk without data: dropped.
    const AudioBuffer none[] = {{nullptr, 0}};
    EXPECT_LT(convertSystemChunk(chunkOf(none, 2, 4, kFloat), 1.0, out), 0);
    // A buffer shorter than the chunk claims is never read past its end.
    const AudioBuffer shortBuf[] = {{ch.data(), 16}};
    // 16 bytes hold four floats, which is two of the four stereo frames claimed; the other two
    // frames come out as zeros.
    EXPECT_GE(convertSystemChunk(chunkOf(shortBuf, 2, 4, kFloat), 1.0, out), 0);
    EXPECT_EQ(out, (std::vector<std::int16_t>{16383, 16383, 16383, 16383, 0, 0, 0, 0}));
}

TEST(SampleConvert, MicChunksOfEveryLayoutBecomeInterleavedStereo) {
    std::vector<std::int16_t> out;
    // Mono 16-bit, 480 frames: 1920 bytes, each sample twice.
    std::vector<std::int16_t> mono(480);
    // A ramp gives each sample its own value, so a shifted or skipped one shows: sample i lands at
    // 2i and 2i + 1, which puts 5 at indexes 10 and 11.
    for (std::size_t i = 0; i < mono.size(); ++i)
        mono[i] = std::int16_t(i);
    const AudioBuffer monoBuf[] = {{mono.data(), 960}};
    convertMicChunk(chunkOf(monoBuf, 1, 480, 0), out);
    ASSERT_EQ(out.size() * 2, 1920u);
    EXPECT_EQ(out[10], 5);
    EXPECT_EQ(out[11], 5);

    // Stereo 16-bit interleaved: byte for byte, and -32768 is a full-scale peak.
    const std::vector<std::int16_t> stereo{-32768, 1, 2, 3};
    const AudioBuffer stereoBuf[] = {{stereo.data(), 8}};
    EXPECT_DOUBLE_EQ(convertMicChunk(chunkOf(stereoBuf, 2, 2, 0), out), 1.0);
    EXPECT_EQ(out, stereo);
    const std::vector<std::int16_t> loud{32767, 0};
    const AudioBuffer loudBuf[] = {{loud.data(), 4}};
    // The largest positive sample is one step short of 32768, so its peak must stay below 1.0.
    // Dividing by 32767 would fail here.
    EXPECT_LT(convertMicChunk(chunkOf(loudBuf, 2, 1, 0), out), 1.0);

    // Planar 16-bit and planar float.
    const std::vector<std::int16_t> l{1, 2}, r{-1, -2};
    const AudioBuffer planar16[] = {{l.data(), 4}, {r.data(), 4}};
    convertMicChunk(chunkOf(planar16, 2, 2, kPlanar), out);
    EXPECT_EQ(out, (std::vector<std::int16_t>{1, -1, 2, -2}));
    const std::vector<float> lf{0.5f}, rf{-1.0f};
    const AudioBuffer planarF[] = {{lf.data(), 4}, {rf.data(), 4}};
    convertMicChunk(chunkOf(planarF, 2, 1, kFloat | kPlanar), out);
    EXPECT_EQ(out, (std::vector<std::int16_t>{16383, -32767}));

    // Interleaved without data: kept, silent.
    const AudioBuffer none[] = {{nullptr, 0}};
    EXPECT_DOUBLE_EQ(convertMicChunk(chunkOf(none, 2, 3, 0), out), 0.0);
    // 3 frames of 2 channels. The vector still held two samples from the conversion before, so the
    // size also shows that it is set anew.
    EXPECT_EQ(out.size(), 6u);
    // Planar with too few buffers: dropped.
    EXPECT_LT(convertMicChunk(chunkOf(planar16, 3, 2, kPlanar), out), 0);
}
