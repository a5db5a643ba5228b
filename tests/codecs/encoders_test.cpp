#include "codecs/m4a/m4aencoder.h"
#include "codecs/mp3/mp3encoder.h"

#include "decodedaudio.h"
#include "mp3frames.h"
#include "support/process.h"
#include "support/tempdir.h"
#include "testsignal.h"

#include <algorithm>
#include <csignal>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <sys/resource.h>
#include <sys/stat.h>

using namespace murmelo;
using namespace murmelo::testing;
namespace fs = std::filesystem;

namespace {

enum class Format { mp3, m4a };

using EncodeFn = bool (*)(const PcmView&, double, std::uint32_t, const fs::path&);

EncodeFn encoderOf(Format f) {
    return f == Format::mp3 ? &encodeMP3 : &encodeM4A;
}

const char* extOf(Format f) {
    return f == Format::mp3 ? "mp3" : "m4a";
}

std::vector<std::uint8_t> readBytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void writeBytes(const fs::path& p, const std::string& content) {
    std::ofstream(p, std::ios::binary) << content;
}

std::string readText(const fs::path& p) {
    const auto b = readBytes(p);
    return {b.begin(), b.end()};
}

// What the encoders add around the audio as a decoder gives it. The MP3's
// first frame is LAME's Info tag, which tells the decoder the encoder's
// delay and padding: it trims both, so the audio is exactly the input, in
// step with it. The MP4 edit list removes AAC's priming, and at most the rest
// of the last 1 024-sample frame remains.
struct LengthBounds {
    std::size_t minExtra;
    std::size_t maxExtra;
    std::size_t lag;
};

LengthBounds lengthBounds(Format f) {
    if (f == Format::mp3)
        return {0, 0, 0};
    return {0, 1023, 0};
}

} // namespace

struct StreamCase {
    const char* name;
    Format format;
    std::size_t frames;
    std::uint32_t channels;
    double rate;
    /// Range the M4A's audio bit rate must fall in (kbit/s); unchecked when 0.
    /// FFmpeg's encoder aims at 256 but spends less where the audio needs
    /// less (a mono tone), and a tenth of a second is dominated by priming.
    double minKbps = 0;
    double maxKbps = 0;
};

void PrintTo(const StreamCase& c, std::ostream* os) {
    *os << c.name;
}

class EncodedStream : public ::testing::TestWithParam<StreamCase> {};

TEST_P(EncodedStream, DecodesToTheInputFormatLengthAndChannels) {
    const StreamCase& c = GetParam();
    TempDir dir;
    const fs::path file = dir / (std::string("out.") + extOf(c.format));
    // A larger file of the same name must be replaced, not overwritten in part.
    writeBytes(file, std::string(3 << 20, 'x'));

    const PcmBuffer pcm = tonePcm(c.frames, c.channels, c.rate);
    ASSERT_TRUE(encoderOf(c.format)(pcm.view(), c.rate, c.channels, file));

    const DecodedAudio audio = decodeFile(file);
    ASSERT_EQ(audio.error, "");
    EXPECT_EQ(audio.sampleRate, static_cast<int>(c.rate));
    ASSERT_EQ(audio.channels, static_cast<int>(c.channels));

    if (c.format == Format::mp3) {
        EXPECT_EQ(audio.container, "mp3");
        EXPECT_EQ(audio.codec, "mp3");
        const Mp3Frames frames = walkMp3Frames(readBytes(file));
        EXPECT_EQ(frames.problem, "");
        ASSERT_FALSE(frames.kbps.empty());
        EXPECT_TRUE(std::ranges::all_of(frames.kbps, [](int k) { return k == 320; }));
        EXPECT_TRUE(std::ranges::all_of(frames.sampleRates,
                                        [&](int r) { return r == static_cast<int>(c.rate); }));
    } else {
        EXPECT_EQ(audio.container, "mov,mp4,m4a,3gp,3g2,mj2");
        EXPECT_EQ(audio.codec, "aac");
        EXPECT_EQ(audio.profile, "LC");
    }

    if (c.minKbps > 0) {
        const double kbps = static_cast<double>(audio.packetBytes) * 8 /
                            (static_cast<double>(c.frames) / c.rate) / 1000;
        EXPECT_GE(kbps, c.minKbps);
        EXPECT_LE(kbps, c.maxKbps);
        EXPECT_NEAR(static_cast<double>(audio.declaredBitRate) / 1000, kbps, 0.05 * kbps);
    }

    const LengthBounds bounds = lengthBounds(c.format);
    EXPECT_GE(audio.frames(), c.frames + bounds.minExtra);
    EXPECT_LE(audio.frames(), c.frames + bounds.maxExtra);

    // Each channel carries its own tone, at the level it had at that point of
    // the input; checked in windows across the interior of the recording.
    constexpr std::size_t kWindows = 6;
    const std::size_t from = c.frames / 8, width = (c.frames * 3 / 4) / kWindows;
    for (std::size_t w = 0; w < kWindows; ++w) {
        const std::size_t start = from + w * width;
        const double level = expectedRms(start, start + width, c.frames);
        for (std::uint32_t ch = 0; ch < c.channels; ++ch) {
            SCOPED_TRACE("window " + std::to_string(w) + ", channel " + std::to_string(ch));
            const std::span<const float> window(audio.planes[ch].data() + start + bounds.lag,
                                                width);
            EXPECT_NEAR(rms(window), level, 0.07 * level);
            const double own = tonePower(window, kChannelTones[ch], c.rate);
            for (std::uint32_t other = 0; other < c.channels; ++other) {
                if (other != ch) {
                    EXPECT_GT(own, 100 * tonePower(window, kChannelTones[other], c.rate)) << other;
                }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Codecs, EncodedStream,
    ::testing::Values(StreamCase{"mp3_one_block_and_one_frame", Format::mp3, 5761, 2, 48000},
                      StreamCase{"mp3_two_seconds_and_one_frame", Format::mp3, 96001, 2, 48000},
                      // Reaches past the first block of the recorder's buffer.
                      StreamCase{"mp3_eight_seconds", Format::mp3, 400000, 2, 48000},
                      StreamCase{"mp3_mono", Format::mp3, 48000, 1, 48000},
                      StreamCase{"mp3_44100", Format::mp3, 44100, 2, 44100},
                      StreamCase{"m4a_one_block_and_one_frame", Format::m4a, 5761, 2, 48000},
                      StreamCase{"m4a_two_blocks_and_one_frame", Format::m4a, 96001, 2, 48000, 243,
                                 269},
                      StreamCase{"m4a_eight_seconds", Format::m4a, 400000, 2, 48000, 243, 269},
                      StreamCase{"m4a_mono", Format::m4a, 48000, 1, 48000, 180, 269},
                      StreamCase{"m4a_44100", Format::m4a, 44100, 2, 44100, 243, 269},
                      StreamCase{"m4a_six_channels", Format::m4a, 48000, 6, 48000, 243, 269}),
    [](const auto& info) { return std::string(info.param.name); });

// Inputs the encoders must refuse before touching the destination: an
// existing file of that name stays as it was.
struct RefusedCase {
    const char* name;
    Format format;
    std::size_t bytes;
    std::uint32_t channels;
    double rate;
};

void PrintTo(const RefusedCase& c, std::ostream* os) {
    *os << c.name;
}

class RefusedStream : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedStream, ReturnsFalseAndLeavesAnExistingFileAlone) {
    const RefusedCase& c = GetParam();
    TempDir dir;
    const fs::path file = dir / (std::string("out.") + extOf(c.format));
    writeBytes(file, "earlier recording");

    const PcmBuffer whole = tonePcm(4800, 17, 48000);
    const PcmView pcm = whole.view().prefix(c.bytes);
    EXPECT_FALSE(encoderOf(c.format)(pcm, c.rate, c.channels, file));
    // Compared as a condition: a replaced file would print as pages of binary.
    EXPECT_TRUE(readText(file) == "earlier recording");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Codecs, RefusedStream,
    ::testing::Values(RefusedCase{"mp3_three_bytes_stereo", Format::mp3, 3, 2, 48000},
                      RefusedCase{"mp3_empty", Format::mp3, 0, 2, 48000},
                      RefusedCase{"mp3_six_channels", Format::mp3, 96000, 6, 48000},
                      RefusedCase{"mp3_zero_channels", Format::mp3, 96000, 0, 48000},
                      RefusedCase{"mp3_rate_below_one", Format::mp3, 96000, 2, 0.5},
                      RefusedCase{"mp3_rate_not_a_number", Format::mp3, 96000, 2, std::nan("")},
                      RefusedCase{"mp3_rate_beyond_int32", Format::mp3, 96000, 2, 1e12},
                      RefusedCase{"m4a_three_bytes_stereo", Format::m4a, 3, 2, 48000},
                      RefusedCase{"m4a_empty", Format::m4a, 0, 2, 48000},
                      RefusedCase{"m4a_rate_aac_lacks", Format::m4a, 96000, 2, 47999},
                      RefusedCase{"m4a_seventeen_channels", Format::m4a, 96000, 17, 48000},
                      RefusedCase{"m4a_zero_channels", Format::m4a, 96000, 0, 48000},
                      RefusedCase{"m4a_rate_not_a_number", Format::m4a, 96000, 2, std::nan("")}),
    [](const auto& info) { return std::string(info.param.name); });

// Destinations that cannot be written: the encoder says so instead of
// claiming a file, so the save falls back to WAV.
enum class BadPlace { missingFolder, parentIsAFile, readOnlyFolder };

struct UnwritableCase {
    const char* name;
    Format format;
    BadPlace place;
};

void PrintTo(const UnwritableCase& c, std::ostream* os) {
    *os << c.name;
}

class UnwritableDestination : public ::testing::TestWithParam<UnwritableCase> {};

TEST_P(UnwritableDestination, ReturnsFalse) {
    const UnwritableCase& c = GetParam();
    TempDir dir;
    const std::string name = std::string("out.") + extOf(c.format);
    fs::path file;
    switch (c.place) {
    case BadPlace::missingFolder:
        file = dir / "missing" / name;
        break;
    case BadPlace::parentIsAFile:
        writeBytes(dir / "plain", "x");
        file = dir / "plain" / name;
        break;
    case BadPlace::readOnlyFolder:
        // The temp folder is private (0700); the ordinary user below must be
        // able to reach the folders inside it.
        fs::permissions(dir.path(),
                        fs::perms::all & ~fs::perms::group_write & ~fs::perms::others_write);
        fs::create_directory(dir / "open");
        fs::permissions(dir / "open", fs::perms::all);
        fs::create_directory(dir / "locked");
        fs::permissions(dir / "locked", fs::perms::owner_read | fs::perms::owner_exec |
                                            fs::perms::group_read | fs::perms::group_exec |
                                            fs::perms::others_read | fs::perms::others_exec);
        file = dir / "locked" / name;
        break;
    }
    const PcmBuffer pcm = tonePcm(9600, 2, 48000);
    const EncodeFn encode = encoderOf(c.format);
    if (c.place != BadPlace::readOnlyFolder) {
        EXPECT_FALSE(encode(pcm.view(), 48000, 2, file));
        EXPECT_FALSE(fs::exists(file));
        return;
    }
    // Permissions do not bind root, so the encoder runs as an ordinary user
    // in a child process; writing into an open folder first shows that the
    // user can write at all.
    const fs::path control = dir / "open" / name;
    const int result = runInChild([&] {
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
            return 3;
        if (!encode(pcm.view(), 48000, 2, control))
            return 4;
        return encode(pcm.view(), 48000, 2, file) ? 1 : 0;
    });
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(fs::exists(control));
    EXPECT_FALSE(fs::exists(file));
}

INSTANTIATE_TEST_SUITE_P(
    Codecs, UnwritableDestination,
    ::testing::Values(UnwritableCase{"mp3_missing_folder", Format::mp3, BadPlace::missingFolder},
                      UnwritableCase{"mp3_parent_is_a_file", Format::mp3, BadPlace::parentIsAFile},
                      UnwritableCase{"mp3_read_only_folder", Format::mp3, BadPlace::readOnlyFolder},
                      UnwritableCase{"m4a_missing_folder", Format::m4a, BadPlace::missingFolder},
                      UnwritableCase{"m4a_parent_is_a_file", Format::m4a, BadPlace::parentIsAFile},
                      UnwritableCase{"m4a_read_only_folder", Format::m4a,
                                     BadPlace::readOnlyFolder}),
    [](const auto& info) { return std::string(info.param.name); });

// A disk that fills up part-way: the process file size limit stands in for
// it (the kernel then fails the write that crosses it with EFBIG, as a full
// disk fails it with ENOSPC). The attempt ends with false and the partial
// file stays, as a failed encoding leaves it.
class FullDisk : public ::testing::TestWithParam<Format> {};

TEST_P(FullDisk, EndsTheAttemptWithFalse) {
    const Format format = GetParam();
    TempDir dir;
    const fs::path file = dir / (std::string("out.") + extOf(format));
    constexpr rlim_t kLimit = 64 * 1024;
    // Ten seconds: about 400 kB at 320 kbit/s, 320 kB at 256 kbit/s.
    const PcmBuffer pcm = tonePcm(480000, 2, 48000);
    const EncodeFn encode = encoderOf(format);
    const int result = runInChild([&] {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{kLimit, kLimit};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
            return 3;
        return encode(pcm.view(), 48000, 2, file) ? 1 : 0;
    });
    EXPECT_EQ(result, 0);
    ASSERT_TRUE(fs::exists(file));
    EXPECT_LE(fs::file_size(file), kLimit);
}

INSTANTIATE_TEST_SUITE_P(Codecs, FullDisk, ::testing::Values(Format::mp3, Format::m4a),
                         [](const auto& info) { return std::string(extOf(info.param)); });
