/*
 * Checks how MixedSource adds a delayed microphone stream to a system stream of 16-bit samples.
 * The tests send both through mixed(), which reads the result block by block, and compare it with
 * values worked out by hand or with reference(), a plain loop over samples. The delay goes in as
 * seconds and becomes silence ahead of the microphone.
 */
#include "journal/journalsource.h"
#include "save/miclayout.h"

#include <cstring>
#include <gtest/gtest.h>
#include <random>

using namespace murmelo;

namespace {

PcmView pcmOf(const std::vector<std::int16_t>& s) {
    PcmBuffer b;
    b.append(s);
    return b.view();
}

PcmView bytesOf(std::size_t n, std::uint8_t fill) {
    PcmBuffer b;
    std::vector<std::uint8_t> v(n, fill);
    b.append(v.data(), v.size());
    return b.view();
}

// Everything the one mixer gives for two streams held in memory, read in
// blocks of `block` bytes, as a save reads it (48 kHz stereo; sources of
// single samples, so a partial sample is what each drops).
std::vector<std::byte> mixed(const PcmView& system, const PcmView& mic, double delay,
                             std::size_t block = 96000) {
    const MemorySource s(system, 2), m(mic, 2);
    const MixedSource mix(
        s, m, [delay] { return miclayout::padBytes(delay, 48000, 2); }, false);
    // The full length is asked for once and the last block is cut to the rest: 5,000 bytes in
    // blocks of 4,098 are read as 4,098 and 902.
    std::vector<std::byte> out(mix.available(true));
    for (std::size_t at = 0; at < out.size(); at += block)
        EXPECT_TRUE(mix.read(at, out.data() + at, std::min(block, out.size() - at)));
    return out;
}

std::vector<std::int16_t> samplesOf(const std::vector<std::byte>& b) {
    std::vector<std::int16_t> out(b.size() / 2);
    std::memcpy(out.data(), b.data(), out.size() * 2);
    return out;
}

// The mixer written the obvious way, to compare the block-wise one against.
std::vector<std::int16_t> reference(const std::vector<std::int16_t>& sys,
                                    const std::vector<std::int16_t>& mic, double delay) {
    // Truncation happens in frames, before doubling for stereo: 0.25 s gives 12,000 frames or
    // 24,000 samples, 0.00001 s gives 0.48 of a frame and so none. A negative delay counts as
    // zero.
    const std::size_t pad = std::size_t(std::max(delay, 0.0) * 48000) * 2;
    std::vector<std::int16_t> out(std::max(sys.size(), pad + mic.size()), 0);
    std::copy(sys.begin(), sys.end(), out.begin());
    // The addition is done in int, so 30000 + 10000 reaches the clamp as 40000 and becomes 32767
    // instead of wrapping.
    for (std::size_t i = 0; i < mic.size(); ++i)
        out[pad + i] = std::int16_t(std::clamp(out[pad + i] + mic[i], -32768, 32767));
    return out;
}

} // namespace

TEST(Mixer, EmptyMicrophoneGivesTheSystemBytesExactly) {
    const auto sys = bytesOf(8, 0x5A);
    EXPECT_EQ(mixed(sys, PcmView(), 0.5), sys.toBytes());
}

struct DelayCase {
    double delay;
    std::size_t silentSamples;
};

TEST(Mixer, DelayInsertsSilenceBeforeTheMicrophoneTruncatedToWholeFrames) {
    // 0.5 s is 24,000 frames, or 48,000 samples.
    const DelayCase cases[] = {{0.5, 48000}, {-0.3, 0}, {0.00001, 0}, {0.0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.delay);
        const std::vector<std::int16_t> mic(100, 1000);
        const auto out = samplesOf(mixed(PcmView(), pcmOf(mic), c.delay));
        // Without system audio the output is silence plus microphone; a wrong length must stop the
        // test before the indexing below.
        ASSERT_EQ(out.size(), c.silentSamples + mic.size());
        EXPECT_TRUE(std::all_of(out.begin(), out.begin() + std::ptrdiff_t(c.silentSamples),
                                [](std::int16_t s) { return s == 0; }));
        EXPECT_EQ(out[c.silentSamples], 1000);
    }
}

TEST(Mixer, EmptySystemGivesTheMicrophoneBytes) {
    const auto mic = bytesOf(1000, 0x11);
    EXPECT_EQ(mixed(PcmView(), mic, 0), mic.toBytes());
}

TEST(Mixer, AddsWithSaturationAndCopiesTheLongerTail) {
    struct Case {
        std::int16_t a, b, sum;
    };
    const Case cases[] = {{30000, 10000, 32767}, {-30000, -10000, -32768}, {20000, -5000, 15000}};
    for (const auto& c : cases) {
        // The second stream ends after two samples, so 7 and 8 must come through unchanged.
        const auto out = samplesOf(mixed(pcmOf({c.a, 0, 7, 8}), pcmOf({c.b, 0}), 0));
        EXPECT_EQ(out, (std::vector<std::int16_t>{c.sum, 0, 7, 8}));
    }
}

TEST(Mixer, DropsATrailingOddByteOfEitherInput) {
    // Five bytes hold two whole samples, which leaves 4 bytes.
    EXPECT_EQ(mixed(bytesOf(5, 1), bytesOf(2, 0), 0).size(), 4u);
    EXPECT_EQ(mixed(bytesOf(2, 0), bytesOf(5, 1), 0).size(), 4u);
    EXPECT_EQ(mixed(bytesOf(7, 0x5A), PcmView(), 0), bytesOf(6, 0x5A).toBytes());
}

TEST(Mixer, MatchesTheSampleBySampleMixAcrossBlockBoundaries) {
    // The fixed seed makes a failure repeatable.
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> sample(-32768, 32767);
    // Several blocks long, with pads that put the microphone at odd offsets.
    for (double delay : {0.0, 0.25, 3.3}) {
        SCOPED_TRACE(delay);
        // An odd number of microphone samples ends in the middle of a stereo frame.
        std::vector<std::int16_t> sys(1'300'000), mic(900'001);
        for (auto& s : sys)
            s = std::int16_t(sample(rng));
        for (auto& s : mic)
            s = std::int16_t(sample(rng));
        // Blocks that end inside the pad, inside a sample frame, past the system.
        for (std::size_t block : {std::size_t{96000}, std::size_t{4098}, std::size_t{1 << 21}})
            EXPECT_EQ(samplesOf(mixed(pcmOf(sys), pcmOf(mic), delay, block)),
                      reference(sys, mic, delay))
                << block;
    }
}
