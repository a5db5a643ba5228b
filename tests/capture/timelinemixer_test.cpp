// The timeline that sums capture streams: where each member's audio lands.

#include "capture/pulse/timelinemixer.h"

#include <gtest/gtest.h>

namespace murmelo::pulse {
namespace {

/// Frames of a constant value, interleaved stereo.
std::vector<float> block(std::int64_t frames, float value) {
    return std::vector<float>(static_cast<std::size_t>(frames) * 2, value);
}

/// The left channel of everything the mixer emits up to `until`.
std::vector<float> mixLeft(TimelineMixer& mixer, std::int64_t until) {
    std::vector<float> left;
    mixer.mixUntil(until, [&](std::span<const float> s, std::int64_t n) {
        EXPECT_EQ(s.size(), static_cast<std::size_t>(n) * 2);
        for (std::int64_t i = 0; i < n; ++i)
            left.push_back(s[static_cast<std::size_t>(2 * i)]);
    });
    return left;
}

TEST(TimelineMixer, SteadyMembersAreSummedInPlaceAndSilenceFillsTheRest) {
    TimelineMixer mixer;
    const auto a = mixer.addMember();
    const auto b = mixer.addMember();
    // a captured frames [100, 300), b [200, 400), both delivered in 100-frame fragments.
    for (std::int64_t end = 200; end <= 300; end += 100)
        mixer.push(a, block(100, 1.0f).data(), 100, end);
    for (std::int64_t end = 300; end <= 400; end += 100)
        mixer.push(b, block(100, 2.0f).data(), 100, end);
    const auto left = mixLeft(mixer, 500);
    ASSERT_EQ(left.size(), 500u);
    EXPECT_EQ(left[50], 0.0f);
    EXPECT_EQ(left[150], 1.0f);
    EXPECT_EQ(left[250], 3.0f);
    EXPECT_EQ(left[350], 2.0f);
    EXPECT_EQ(left[450], 0.0f);
    EXPECT_EQ(mixer.position(), 500);
}

TEST(TimelineMixer, AMemberThatStallsIsPlacedAnewWhereItsAudioWasCaptured) {
    TimelineMixer mixer;
    const auto a = mixer.addMember();
    mixer.push(a, block(100, 1.0f).data(), 100, 100); // [0, 100)
    EXPECT_EQ(mixLeft(mixer, 300).size(), 300u);      // runs dry at 100
    mixer.push(a, block(100, 1.0f).data(), 100, 500); // resumes: [400, 500)
    const auto left = mixLeft(mixer, 600);
    ASSERT_EQ(left.size(), 300u); // positions 300..599
    EXPECT_EQ(left[50], 0.0f);    // 350: paused
    EXPECT_EQ(left[150], 1.0f);   // 450: playing again
    EXPECT_EQ(left[250], 0.0f);   // 550
}

TEST(TimelineMixer, AudioFromBeforeThePositionIsDroppedNotShifted) {
    TimelineMixer mixer;
    const auto a = mixer.addMember();
    mixLeft(mixer, 300);
    // A burst of 400 frames captured [100, 500) arrives late: only [300, 500) can still be placed.
    std::vector<float> burst(800);
    for (std::size_t i = 0; i < 400; ++i)
        burst[2 * i] = burst[2 * i + 1] = static_cast<float>(100 + i);
    mixer.push(a, burst.data(), 400, 500);
    const auto left = mixLeft(mixer, 500);
    ASSERT_EQ(left.size(), 200u);
    EXPECT_EQ(left[0], 300.0f);
    EXPECT_EQ(left[199], 499.0f);
}

TEST(TimelineMixer, ALeavingMemberIsMixedToItsEndAndAHoleIsSilence) {
    TimelineMixer mixer;
    const auto a = mixer.addMember();
    mixer.push(a, block(100, 1.0f).data(), 100, 100);
    mixer.push(a, nullptr, 100, 200); // a hole in the stream
    mixer.push(a, block(100, 1.0f).data(), 100, 300);
    mixer.removeMember(a);
    EXPECT_TRUE(mixer.hasMember(a));
    const auto left = mixLeft(mixer, 400);
    EXPECT_EQ(left[50], 1.0f);
    EXPECT_EQ(left[150], 0.0f);
    EXPECT_EQ(left[250], 1.0f);
    EXPECT_FALSE(mixer.hasMember(a));
    mixer.push(a, block(100, 1.0f).data(), 100, 500); // gone: ignored
    EXPECT_EQ(mixLeft(mixer, 500), std::vector<float>(100, 0.0f));
}

TEST(TimelineMixer, AMemberRunningAheadOfRealTimeIsPulledBack) {
    TimelineMixer mixer(/*maxLead=*/200);
    const auto a = mixer.addMember();
    mixer.push(a, block(100, 1.0f).data(), 100, 100);
    // Its clock runs fast: 600 frames by the time ours says 200. Its newest
    // audio is moved back to 100 frames ahead; the oldest 300 frames, now
    // before the timeline's start, are given up.
    mixer.push(a, block(500, 1.0f).data(), 500, 200);
    const auto left = mixLeft(mixer, 1000);
    EXPECT_EQ(left[0], 1.0f);
    EXPECT_EQ(left[299], 1.0f);
    EXPECT_EQ(left[300], 0.0f);
}

TEST(TimelineMixer, RestartKeepsMembersButDropsWhatCameBefore) {
    TimelineMixer mixer;
    const auto a = mixer.addMember();
    mixer.push(a, block(100, 1.0f).data(), 100, 100);
    mixer.restart();
    EXPECT_EQ(mixer.position(), 0);
    EXPECT_TRUE(mixer.hasMember(a));
    EXPECT_EQ(mixLeft(mixer, 100), std::vector<float>(100, 0.0f));
    mixer.push(a, block(100, 1.0f).data(), 100, 200);
    EXPECT_EQ(mixLeft(mixer, 200), std::vector<float>(100, 1.0f));
}

TEST(TimelineMixer, AfterARestartTheTimelineBeginsWithTheFirstAudio) {
    // A resume: the stream's start-up (its first zeros, the time before its
    // first fragment) must not open the segment with a hole.
    struct Case {
        const char* what;
        std::int64_t zeros, frames, arrives, emitUntil;
        std::int64_t expectedPosition;   // where the emitted timeline begins
        std::int64_t positionAfterFirst; // 0: the segment is not due yet
    };
    const Case cases[] = {
        {"first fragment at 300, emitted at 600", 0, 100, 300, 600, 200, 600},
        {"audio starting beyond the first emission", 0, 100, 900, 600, 800, 0},
        {"leading zeros are start-up", 40, 100, 300, 600, 240, 600},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TimelineMixer mixer;
        const auto a = mixer.addMember();
        mixer.restart();
        auto audio = block(c.frames, 1.0f);
        std::fill_n(audio.begin(), c.zeros * 2, 0.0f);
        mixer.push(a, audio.data(), c.frames, c.arrives);
        const auto left = mixLeft(mixer, c.emitUntil);
        EXPECT_EQ(mixer.position(), c.positionAfterFirst);
        const auto rest = mixLeft(mixer, c.arrives + 50);
        std::vector<float> all = left;
        all.insert(all.end(), rest.begin(), rest.end());
        ASSERT_FALSE(all.empty());
        EXPECT_EQ(all.front(), 1.0f);
        EXPECT_EQ(static_cast<std::int64_t>(all.size()),
                  std::max(c.emitUntil, c.arrives + 50) - c.expectedPosition);
    }
}

TEST(TimelineMixer, AMemberIsPlacedByItsBlockReadLeastLate) {
    // Audio captured from 150 on, its first block read 50 frames late: each
    // block bounds where the audio began, and the least late one places it,
    // but never before what the timeline has already emitted.
    struct Case {
        const char* what;
        bool restart;
        std::int64_t emittedBefore; // silence emitted before the member comes
        std::int64_t expectedStart;
    };
    const Case cases[] = {
        {"first audio after a restart", true, 0, 150},
        {"a member joining the running timeline", false, 100, 150},
        {"not into what was emitted", false, 180, 180},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TimelineMixer mixer;
        const auto a = mixer.addMember();
        if (c.restart)
            mixer.restart();
        mixLeft(mixer, c.emittedBefore);
        mixer.push(a, block(100, 1.0f).data(), 100, 300); // [150, 250), read at 300
        mixer.push(a, block(100, 2.0f).data(), 100, 350); // [250, 350), read at once
        const auto left = mixLeft(mixer, 400);
        const std::int64_t begin = c.restart ? c.expectedStart : c.emittedBefore;
        ASSERT_EQ(static_cast<std::int64_t>(left.size()), 400 - begin);
        const auto at = [&](std::int64_t pos) {
            return left[static_cast<std::size_t>(pos - begin)];
        };
        if (c.expectedStart > begin) {
            EXPECT_EQ(at(c.expectedStart - 1), 0.0f);
        }
        EXPECT_EQ(at(c.expectedStart), 1.0f);
        EXPECT_EQ(at(c.expectedStart + 99), 1.0f);
        EXPECT_EQ(at(c.expectedStart + 100), 2.0f);
    }
}

TEST(TimelineMixer, AfterARestartWithNothingFlowingTheTimelineHoldsSilence) {
    TimelineMixer mixer;
    const auto a = mixer.addMember();
    mixer.restart();
    mixer.push(a, block(100, 0.0f).data(), 100, 100); // all zeros: not yet placed
    EXPECT_EQ(mixLeft(mixer, 300), std::vector<float>(300, 0.0f));
    // Once the timeline runs, zeros are audio like any other.
    mixer.push(a, block(100, 0.0f).data(), 100, 400);
    mixer.push(a, block(100, 1.0f).data(), 100, 500);
    const auto left = mixLeft(mixer, 500);
    ASSERT_EQ(left.size(), 200u);
    EXPECT_EQ(left[150], 1.0f);
}

TEST(TimelineMixer, QueuedEndIsWhereTheDeliveredAudioEnds) {
    TimelineMixer mixer;
    const auto a = mixer.addMember();
    const auto b = mixer.addMember();
    EXPECT_EQ(mixer.queuedEnd(), 0);
    mixer.push(a, block(100, 1.0f).data(), 100, 200);
    mixer.push(b, block(100, 1.0f).data(), 100, 250);
    EXPECT_EQ(mixer.queuedEnd(), 250);
    mixLeft(mixer, 300);
    EXPECT_EQ(mixer.queuedEnd(), 300); // nothing beyond the position
}

TEST(TimelineMixer, LongSpansComeInBoundedChunks) {
    TimelineMixer mixer(24000, /*maxChunk=*/4800);
    std::vector<std::int64_t> sizes;
    mixer.mixUntil(10000, [&](std::span<const float>, std::int64_t n) { sizes.push_back(n); });
    EXPECT_EQ(sizes, (std::vector<std::int64_t>{4800, 4800, 400}));
}

} // namespace
} // namespace murmelo::pulse
