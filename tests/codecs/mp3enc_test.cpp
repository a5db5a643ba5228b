/*
 * Takes the C-style MP3 encoder through its life: create, encode blocks, flush the rest, fetch the
 * finished first frame, free. The tests check which rates and channel counts give a handle, the -1
 * answers to bad arguments, and the byte counts of a 320 kbit/s run in mono and stereo. EncoderPtr
 * owns the handle, so an ASSERT that returns early still frees it. Frames are counted after the
 * flush, and the header is asked for last.
 */
#include "codecs/mp3/mp3enc.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace {

// The handle comes from mp3enc_new, so unique_ptr has to give it back through mp3enc_free and not
// with delete.
struct EncoderFree {
    void operator()(mp3enc* enc) const { mp3enc_free(enc); }
};
using EncoderPtr = std::unique_ptr<mp3enc, EncoderFree>;

struct NewCase {
    std::int32_t rate;
    std::int32_t channels;
    bool created;
};

} // namespace

class Mp3EncNew : public ::testing::TestWithParam<NewCase> {};

TEST_P(Mp3EncNew, AcceptsOnlyOneOrTwoChannelsAndAPositiveRate) {
    const NewCase& c = GetParam();
    EncoderPtr enc(mp3enc_new(c.rate, c.channels, 320));
    EXPECT_EQ(enc != nullptr, c.created);
}

INSTANTIATE_TEST_SUITE_P(Mp3Enc, Mp3EncNew,
                         ::testing::Values(NewCase{48000, 2, true}, NewCase{44100, 1, true},
                                           NewCase{0, 2, false}, NewCase{-48000, 2, false},
                                           NewCase{48000, 0, false}, NewCase{48000, 3, false},
                                           NewCase{48000, 6, false}, NewCase{48000, -2, false}));

TEST(Mp3Enc, RefusesBadArgumentsWithoutTouchingTheOutput) {
    EncoderPtr enc(mp3enc_new(48000, 2, 320));
    ASSERT_NE(enc, nullptr);
    std::vector<std::int16_t> pcm(2 * 1152, 1000);
    // The marker value shows stray writes: the count at the end must still find 0xAB in all 18720
    // bytes, so a refused call that stored something else lowers it.
    std::vector<std::uint8_t> out(18720, 0xAB);
    const auto size = static_cast<std::int32_t>(out.size());

    EXPECT_EQ(mp3enc_encode(nullptr, pcm.data(), 1152, out.data(), size), -1);
    EXPECT_EQ(mp3enc_encode(enc.get(), nullptr, 1152, out.data(), size), -1);
    EXPECT_EQ(mp3enc_encode(enc.get(), pcm.data(), 1152, nullptr, size), -1);
    EXPECT_EQ(mp3enc_encode(enc.get(), pcm.data(), -1, out.data(), size), -1);
    // LAME would read a size of 0 as "no limit" and write into the buffer.
    EXPECT_EQ(mp3enc_encode(enc.get(), pcm.data(), 1152, out.data(), 0), -1);
    EXPECT_EQ(mp3enc_flush(nullptr, out.data(), size), -1);
    EXPECT_EQ(mp3enc_flush(enc.get(), nullptr, size), -1);
    EXPECT_EQ(mp3enc_flush(enc.get(), out.data(), 0), -1);
    EXPECT_EQ(mp3enc_header(nullptr, out.data(), size), -1);
    EXPECT_EQ(mp3enc_header(enc.get(), nullptr, size), -1);
    EXPECT_EQ(mp3enc_header(enc.get(), out.data(), 0), -1);
    EXPECT_EQ(std::count(out.begin(), out.end(), 0xAB), size);
    // Freeing null must do nothing; getting past this call is the whole check.
    mp3enc_free(nullptr);
}

TEST(Mp3Enc, FramesOf320KbpsComeOutOfEncodeAndFlush) {
    for (const std::int32_t channels : {1, 2}) {
        SCOPED_TRACE(channels);
        EncoderPtr enc(mp3enc_new(48000, channels, 320));
        ASSERT_NE(enc, nullptr);
        std::vector<std::int16_t> pcm(static_cast<std::size_t>(channels) * 5760, 0);
        // The values run from -10000 to 9999: i = 3 gives 23757 % 20000 - 10000 = -6243. The
        // subtraction wraps in size_t, and the cast to 16 bits brings the negative value back.
        for (std::size_t i = 0; i < pcm.size(); ++i)
            pcm[i] = static_cast<std::int16_t>((i * 7919) % 20000 - 10000);
        std::vector<std::uint8_t> out(18720);
        const auto size = static_cast<std::int32_t>(out.size());

        // No frames is a valid request that yields no bytes, so it returns 0 and not -1.
        EXPECT_EQ(mp3enc_encode(enc.get(), pcm.data(), 0, out.data(), size), 0);
        std::int32_t total = 0;
        for (int block = 0; block < 3; ++block) {
            const std::int32_t n = mp3enc_encode(enc.get(), pcm.data(), 5760, out.data(), size);
            ASSERT_GE(n, 0);
            total += n;
        }
        const std::int32_t tail = mp3enc_flush(enc.get(), out.data(), size);
        ASSERT_GT(tail, 0);
        total += tail;
        // Whole 960-byte frames (320 kbit/s at 48 kHz, no padding slot).
        EXPECT_EQ(total % 960, 0);
        // Three blocks of 5760 samples per channel fill 15 frames of 1152. The encoder's own delay
        // and padding can add more, so this is a lower bound.
        EXPECT_GE(total / 960, 3 * 5760 / 1152);
        // The first frame's finished form: the Info tag after the frame
        // header and side information. It needs the whole frame's room.
        std::vector<std::uint8_t> small(959);
        EXPECT_EQ(mp3enc_header(enc.get(), small.data(), 959), -1);
        ASSERT_EQ(mp3enc_header(enc.get(), out.data(), size), 960);
        // MPEG-1 side information takes 17 bytes in mono and 32 in stereo, so after the 4-byte
        // header the tag starts at byte 21 or 36.
        const std::size_t tagAt = channels == 1 ? 4 + 17 : 4 + 32;
        EXPECT_EQ(std::string(out.begin() + tagAt, out.begin() + tagAt + 4), "Info");
    }
}
