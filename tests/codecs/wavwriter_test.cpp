/*
 * Checks the WAV header field by field, then the files written with it. wavHeader builds the
 * header alone, so sizes of several gigabytes can be tried without writing them, while writeWAV
 * works in a temporary folder and its file is read back. The helpers le and text decode numbers
 * and chunk names at fixed offsets, and input the header cannot hold gives a false result.
 */
#include "codecs/wav/wavwriter.h"

#include "support/files.h"
#include "support/tempdir.h"

#include <cstring>
#include <fstream>
#include <gtest/gtest.h>

using namespace murmelo;
using murmelo::testing::TempDir;

namespace {

std::vector<std::byte> readFile(const std::filesystem::path& p) {
    const std::vector<char> raw = murmelo::testing::bytesOf(p);
    std::vector<std::byte> out(raw.size());
    std::memcpy(out.data(), raw.data(), raw.size());
    return out;
}

// Starts at the highest byte and shifts left, so the lowest address ends up as the lowest digit:
// bytes 0C 04 give 4, then 4 * 256 + 12 = 1036. Nothing checks the range, so callers assert the
// size of b first.
std::uint64_t le(const std::vector<std::byte>& b, std::size_t at, int n) {
    std::uint64_t v = 0;
    for (int i = n - 1; i >= 0; --i)
        v = (v << 8) | std::to_integer<std::uint64_t>(b[at + std::size_t(i)]);
    return v;
}

std::string text(const std::vector<std::byte>& b, std::size_t at, std::size_t n) {
    return std::string(reinterpret_cast<const char*>(b.data() + at), n);
}

} // namespace

// The last two fields follow from the stored rate, not the given one: 47999 * 2 channels * 2 bytes
// = 191996.
struct HeaderCase {
    double rate;
    std::uint32_t channels;
    std::uint32_t storedRate, byteRate, blockAlign;
};

TEST(WavWriter, HeaderFieldsFollowRateAndChannels) {
    const HeaderCase cases[] = {
        {48000.0, 2, 48000, 192000, 4},
        {44100.0, 1, 44100, 88200, 2},
        {47999.9, 2, 47999, 191996, 4}, // truncated, not rounded
    };
    for (const auto& c : cases) {
        auto h = wavHeader(1000, c.rate, c.channels);
        ASSERT_TRUE(h);
        const auto& b = *h;
        ASSERT_EQ(b.size(), 44u);
        EXPECT_EQ(text(b, 0, 4), "RIFF");
        // The RIFF size leaves out its own first 8 bytes: 44 - 8 + 1000 = 1036.
        EXPECT_EQ(le(b, 4, 4), 1036u);
        EXPECT_EQ(text(b, 8, 8), "WAVEfmt ");
        EXPECT_EQ(le(b, 16, 4), 16u);
        EXPECT_EQ(le(b, 20, 2), 1u);
        EXPECT_EQ(le(b, 22, 2), c.channels);
        EXPECT_EQ(le(b, 24, 4), c.storedRate);
        EXPECT_EQ(le(b, 28, 4), c.byteRate);
        EXPECT_EQ(le(b, 32, 2), c.blockAlign);
        EXPECT_EQ(le(b, 34, 2), 16u);
        EXPECT_EQ(text(b, 36, 4), "data");
        EXPECT_EQ(le(b, 40, 4), 1000u);
    }
}

TEST(WavWriter, SizesPastThirtyTwoBitsBecomeRf64InsteadOfWrapping) {
    const std::uint64_t n = 5'000'000'000ull;
    auto h = wavHeader(n, 48000, 2);
    ASSERT_TRUE(h);
    const auto& b = *h;
    ASSERT_EQ(b.size(), 80u);
    EXPECT_EQ(text(b, 0, 4), "RF64");
    // In RF64 the 32-bit size fields hold all ones, and the real sizes stand in the ds64 chunk as
    // 64-bit values.
    EXPECT_EQ(le(b, 4, 4), 0xFFFFFFFFu);
    EXPECT_EQ(text(b, 8, 8), "WAVEds64");
    EXPECT_EQ(le(b, 16, 4), 28u);
    EXPECT_EQ(le(b, 20, 8), 72 + n);
    EXPECT_EQ(le(b, 28, 8), n);
    // The count is in frames, at 4 bytes for a 16-bit stereo frame: 1,250,000,000.
    EXPECT_EQ(le(b, 36, 8), n / 4);
    EXPECT_EQ(text(b, 48, 4), "fmt ");
    EXPECT_EQ(text(b, 72, 4), "data");
    EXPECT_EQ(le(b, 76, 4), 0xFFFFFFFFu);

    // The last size that still fits stays a plain RIFF file.
    auto fits = wavHeader(4'294'967'259ull, 48000, 2);
    // 36 + 4,294,967,259 is 4,294,967,295, the largest 32-bit value. One byte more no longer fits
    // and brings the 80-byte header.
    ASSERT_TRUE(fits);
    EXPECT_EQ(fits->size(), 44u);
    EXPECT_EQ(le(*fits, 4, 4), 0xFFFFFFFFu);
    EXPECT_EQ(wavHeader(4'294'967'260ull, 48000, 2)->size(), 80u);
}

TEST(WavWriter, RefusesRatesAndChannelsTheHeaderCannotHold) {
    EXPECT_FALSE(wavHeader(0, -1, 2));
    EXPECT_FALSE(wavHeader(0, 5e9, 2));
    // The block alignment would be 40000 * 2 = 80000, more than its 16-bit field can hold.
    EXPECT_FALSE(wavHeader(0, 48000, 40000));
    EXPECT_FALSE(wavHeader(0, 4e9, 2)); // byte rate overflows
}

TEST(WavWriter, WritesHeaderAndUnchangedPcmAcrossBlocksReplacingAnOldFile) {
    TempDir dir;
    const auto file = dir / "a.wav";
    { std::ofstream(file) << std::string(5'000'000, 'x'); } // longer than the new file

    PcmBuffer pcm;
    // Two full blocks and 6 bytes more, so the copy crosses block edges and ends in a partial
    // block.
    std::vector<std::byte> bytes(PcmBuffer::kBlockBytes * 2 + 6);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = std::byte(i * 7 + 3);
    pcm.append(bytes.data(), bytes.size());

    ASSERT_TRUE(writeWAV(pcm.view(), 48000, 2, file));
    const auto out = readFile(file);
    ASSERT_EQ(out.size(), 44 + bytes.size());
    EXPECT_EQ(le(out, 40, 4), bytes.size());
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), out.begin() + 44));
}

TEST(WavWriter, EmptyPcmGivesTheBare44ByteFile) {
    TempDir dir;
    const auto file = dir / "e.wav";
    ASSERT_TRUE(writeWAV(PcmView(), 48000, 2, file));
    const auto out = readFile(file);
    ASSERT_EQ(out.size(), 44u);
    EXPECT_EQ(le(out, 4, 4), 36u);
    EXPECT_EQ(le(out, 40, 4), 0u);
}

TEST(WavWriter, ReportsTheSystemErrorWhenTheFolderIsMissing) {
    auto r = writeWAV(PcmView(), 48000, 2, "/nonexistent-folder/x/a.wav");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, std::strerror(ENOENT));
}
