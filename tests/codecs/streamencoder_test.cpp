/*
 * Checks that an encoder fed in pieces writes the same bytes as one given the whole buffer, for
 * MP3 and M4A alike. kFormats pairs the two ways of encoding, so both tests run the same steps
 * over each format: make, open, write repeatedly, finish. A refusal shows as a false result from
 * the factory, from open, or from finish when no samples came.
 */
#include "codecs/decodedaudio.h"
#include "codecs/m4a/m4aencoder.h"
#include "codecs/mp3/mp3encoder.h"
#include "codecs/streamencoder.h"
#include "codecs/testsignal.h"
#include "support/files.h"
#include "support/tempdir.h"

#include <fstream>
#include <gtest/gtest.h>
#include <iterator>

using namespace murmelo;
using namespace murmelo::testing;

namespace {

// Both functions must stand for the same format and settings, because their files are compared
// byte for byte.
struct Format {
    const char* name;
    std::unique_ptr<StreamEncoder> (*make)(double, std::uint32_t);
    bool (*whole)(const PcmView&, double, std::uint32_t, const std::filesystem::path&);
};

const Format kFormats[] = {
    {"mp3", makeMP3StreamEncoder, encodeMP3},
    {"m4a", makeM4AStreamEncoder, encodeM4A},
};

} // namespace

// The file written piece by piece, in pieces that never match the encoders'
// own blocks, is the file the whole-buffer encoder writes.
TEST(StreamEncoder, WritesTheSameFileAsTheWholeBufferEncoderHoweverTheInputIsSplit) {
    // The total of 18280 frames is no multiple of 5760, so the input does not end on an even
    // block.
    const std::size_t frames = 5760 * 3 + 1000;
    for (std::uint32_t channels : {1u, 2u}) {
        const PcmBuffer pcm = tonePcm(frames, channels, 48000);
        const std::vector<std::byte> bytes = pcm.view().toBytes();
        const auto* samples = reinterpret_cast<const std::int16_t*>(bytes.data());
        for (const Format& f : kFormats) {
            SCOPED_TRACE(std::string(f.name) + " channels " + std::to_string(channels));
            TempDir dir;
            ASSERT_TRUE(f.whole(pcm.view(), 48000, channels, dir / "whole"));
            auto enc = f.make(48000, channels);
            ASSERT_TRUE(enc);
            ASSERT_TRUE(enc->open(dir / "stream"));
            // 1, 7, 49, ... frames: crosses every block boundary at another place.
            for (std::size_t at = 0, n = 1; at < frames; at += n, n = n * 7 % 9001 + 1) {
                // The last piece is cut to the frames left, so the pieces cover the input exactly
                // once and stay inside it.
                const std::size_t take = std::min(n, frames - at);
                ASSERT_TRUE(enc->write(samples + at * channels, take));
            }
            ASSERT_TRUE(enc->finish());
            EXPECT_EQ(bytesOf(dir / "whole"), bytesOf(dir / "stream"));
            EXPECT_EQ(decodeFile(dir / "stream").channels, int(channels));
        }
    }
}

TEST(StreamEncoder, RefusesUnsupportedStreamsAndEmptyInput) {
    EXPECT_FALSE(makeMP3StreamEncoder(0, 2));
    EXPECT_FALSE(makeMP3StreamEncoder(48000, 6));
    EXPECT_FALSE(makeM4AStreamEncoder(48000, 0));
    EXPECT_FALSE(makeM4AStreamEncoder(-1, 2));
    for (const Format& f : kFormats) {
        SCOPED_TRACE(f.name);
        TempDir dir;
        auto enc = f.make(48000, 2);
        ASSERT_TRUE(enc);
        ASSERT_TRUE(enc->open(dir / "empty"));
        EXPECT_FALSE(enc->finish()) << "nothing was recorded";
        auto missing = f.make(48000, 2);
        EXPECT_FALSE(missing->open(dir / "no" / "such" / "file"));
        // After the failed open the empty write may return either value, but write and finish must
        // not both succeed.
        EXPECT_FALSE(missing->write(nullptr, 0) && missing->finish());
    }
}
