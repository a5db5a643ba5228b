// Sound cards whose clocks run off ours, over hours, on a simulated clock: the
// system audio through the timeline and the microphone through its clock
// follower stay continuous and in line with each other.

#include "capture/pulse/clockfollower.h"
#include "capture/pulse/timelinemixer.h"

#include <cmath>
#include <cstdint>
#include <gtest/gtest.h>
#include <random>
#include <vector>

namespace murmelo::pulse {
namespace {

constexpr std::int64_t kRate = 48000;
constexpr std::int64_t ms(double v) {
    return static_cast<std::int64_t>(v * kRate / 1000);
}

/// A card whose clock runs `ppm` off ours, delivering blocks of `block`
/// frames. Each block arrives a few milliseconds after its last frame was
/// captured, now and then much later (the client was not scheduled), and
/// never before the block before it.
class Card {
public:
    Card(double ppm, std::int64_t block, unsigned seed)
        : ppm_(ppm)
        , block_(block)
        , rng_(seed) {}

    std::int64_t block() const { return block_; }
    std::int64_t firstFrame() const { return next_; }
    /// The instant (our frames) card frame `j` was captured.
    double capturedAt(double j) const { return j / (1.0 + ppm_ * 1e-6); }

    /// The arrival of the next block; advances to the one after it.
    std::int64_t deliver() {
        next_ += block_;
        std::int64_t delay = ms(1) + std::uniform_int_distribution<std::int64_t>(0, ms(9))(rng_);
        if (std::uniform_int_distribution<int>(0, 499)(rng_) == 0)
            delay += ms(60);
        const auto captured = static_cast<std::int64_t>(std::ceil(capturedAt(double(next_))));
        last_ = std::max(last_, captured + delay);
        return last_;
    }

private:
    double ppm_;
    std::int64_t block_;
    std::mt19937 rng_;
    std::int64_t next_ = 0;
    std::int64_t last_ = 0;
};

/// The card's frame counter written into the samples (plus one, so silence
/// reads as 0), and checked on the way out: what the output plays, frame by
/// frame, against where it plays it.
template <typename Sample> struct Counter;

template <> struct Counter<float> {
    static void encode(float* frame, std::int64_t j) {
        frame[0] = static_cast<float>((j + 1) & 0xFFFF);
        frame[1] = static_cast<float>((j + 1) >> 16);
    }
    static std::int64_t decode(const float* frame) {
        return static_cast<std::int64_t>(frame[0]) + (static_cast<std::int64_t>(frame[1]) << 16) -
               1;
    }
};

template <> struct Counter<std::int16_t> {
    static void encode(std::int16_t* frame, std::int64_t j) {
        frame[0] = static_cast<std::int16_t>((j + 1) & 0x7FFF);
        frame[1] = static_cast<std::int16_t>((j + 1) >> 15);
    }
    static std::int64_t decode(const std::int16_t* frame) {
        return static_cast<std::int64_t>(frame[0]) + (static_cast<std::int64_t>(frame[1]) << 15) -
               1;
    }
};

/// Follows an output: its longest discontinuity (frames skipped, repeated or
/// silent) and where a sound is heard against when it was captured.
struct Listener {
    std::int64_t last = -1;
    std::int64_t silence = 0;
    std::int64_t longest = 0;
    double firstOffset = NAN;
    double offset = NAN; // output position less capture instant, latest frame

    template <typename Sample>
    void hear(const Sample* frames, std::int64_t n, std::int64_t position, const Card& card) {
        std::int64_t heardAt = -1;
        for (std::int64_t i = 0; i < n; ++i) {
            const std::int64_t j = Counter<Sample>::decode(frames + 2 * i);
            if (j < 0) {
                if (last >= 0)
                    longest = std::max(longest, ++silence);
                continue;
            }
            silence = 0;
            if (last >= 0)
                longest = std::max(longest, std::abs(j - last - 1));
            last = j;
            heardAt = position + i;
        }
        if (heardAt < 0)
            return;
        offset = double(heardAt) - card.capturedAt(double(last));
        if (std::isnan(firstOffset))
            firstOffset = offset;
    }
};

struct Drift {
    double systemPpm;
    double micPpm;
    /// How much the system stream delivers at a time: 20 ms fragments, or
    /// the 171 ms graph quanta a server may impose on every stream.
    double systemBlockMs = 20;
};

class ClockDrift : public testing::TestWithParam<Drift> {};

TEST_P(ClockDrift, ThreeHoursStayContinuousAndTheMicrophoneInLine) {
    constexpr std::int64_t kLength = 3 * 3600 * kRate;
    constexpr std::int64_t kLatency = ms(250);
    const Drift drift = GetParam();
    double systemOffset = NAN;

    // The system audio: one monitor stream on the timeline, mixed as it
    // delivers, 250 ms behind real time as the capture does.
    {
        Card card(drift.systemPpm, ms(drift.systemBlockMs), 1);
        TimelineMixer mixer;
        const auto member = mixer.addMember();
        Listener out;
        std::vector<float> block(static_cast<std::size_t>(card.block()) * 2);
        while (mixer.position() < kLength) {
            for (std::int64_t i = 0; i < card.block(); ++i)
                Counter<float>::encode(block.data() + 2 * i, card.firstFrame() + i);
            const std::int64_t now = card.deliver();
            mixer.push(member, block.data(), card.block(), now);
            mixer.mixUntil(now - kLatency, [&](std::span<const float> s, std::int64_t n) {
                out.hear(s.data(), n, mixer.position(), card);
            });
        }
        systemOffset = out.offset;
        EXPECT_LE(out.longest, ms(2)) << "system audio";
        EXPECT_NEAR(out.offset, out.firstOffset, double(ms(8))) << "system audio";
    }

    // The microphone: its blocks through the clock follower, its output
    // placed where its first block began, as the engine places it.
    {
        Card card(drift.micPpm, ms(10), 2);
        ClockFollower follower;
        Listener out;
        std::vector<std::int16_t> block(static_cast<std::size_t>(card.block()) * 2);
        std::vector<std::int16_t> followed;
        std::int64_t origin = -1;
        std::int64_t written = 0;
        while (origin < 0 || origin + written < kLength) {
            for (std::int64_t i = 0; i < card.block(); ++i)
                Counter<std::int16_t>::encode(block.data() + 2 * i, card.firstFrame() + i);
            const std::int64_t now = card.deliver();
            if (origin < 0)
                origin = now - card.block();
            followed.clear();
            follower.append(followed, block.data(), card.block(), 2, now);
            const auto n = static_cast<std::int64_t>(followed.size() / 2);
            out.hear(followed.data(), n, origin + written, card);
            written += n;
        }
        EXPECT_LE(out.longest, ms(2)) << "microphone";
        EXPECT_NEAR(out.offset, out.firstOffset, double(ms(8))) << "microphone";
        EXPECT_NEAR(out.offset, systemOffset, double(ms(20)))
            << "microphone against the system audio";
    }
}

INSTANTIATE_TEST_SUITE_P(Ppm, ClockDrift,
                         testing::Values(Drift{-100, 100}, Drift{-50, 50}, Drift{50, -50},
                                         Drift{100, -100}, Drift{-100, 100, 170.67},
                                         Drift{100, -100, 170.67}),
                         [](const testing::TestParamInfo<Drift>& info) {
                             const double p = info.param.systemPpm;
                             return std::string(p < 0 ? "minus" : "plus") +
                                    std::to_string(int(std::abs(p))) + "ppm" +
                                    (info.param.systemBlockMs > 100 ? "InLargeQuanta" : "");
                         });

/// A stream of 10 ms blocks on time, stamped with their card frame; `arrival`
/// gives each block's arrival from its index.
struct Followed {
    std::vector<std::int16_t> out;
    std::int64_t origin = -1;

    template <typename Arrival>
    void run(ClockFollower& follower, std::int64_t blocks, std::int64_t firstFrame,
             Arrival arrival) {
        std::vector<std::int16_t> block(ms(10) * 2);
        for (std::int64_t b = 0; b < blocks; ++b) {
            for (std::int64_t i = 0; i < ms(10); ++i)
                Counter<std::int16_t>::encode(block.data() + 2 * i, firstFrame + b * ms(10) + i);
            const std::int64_t now = arrival(b);
            if (origin < 0)
                origin = now - ms(10);
            follower.append(out, block.data(), ms(10), 2, now);
        }
    }
    std::int64_t frames() const { return static_cast<std::int64_t>(out.size() / 2); }
    /// Where card frame `j` came out.
    std::int64_t positionOf(std::int64_t j) const {
        for (std::int64_t k = 0; k < frames(); ++k)
            if (Counter<std::int16_t>::decode(out.data() + 2 * k) == j)
                return origin + k;
        return -1;
    }
};

TEST(ClockFollower, TimeAStreamMissedIsKeptAsSilence) {
    // Five seconds on time, then 100 ms in which nothing is captured (the
    // stream stalled), then on time again from the stall's end.
    ClockFollower follower;
    Followed f;
    const std::int64_t before = 500;
    f.run(follower, before, 0, [](std::int64_t b) { return (b + 1) * ms(10) + ms(2); });
    const std::int64_t resumeAt = before * ms(10) + ms(100);
    f.run(follower, 500, before * ms(10),
          [&](std::int64_t b) { return resumeAt + (b + 1) * ms(10) + ms(2); });
    // Every frame plays where it arrived (2 ms after its capture), the last
    // one too, so the output is as long as the time that passed.
    const std::int64_t last = 2 * before * ms(10) - 1;
    EXPECT_EQ(f.positionOf(1000), 1000 + ms(2));
    EXPECT_NEAR(double(f.positionOf(last)), double(resumeAt + before * ms(10) - 1 + ms(2)),
                double(ms(1)));
    EXPECT_NEAR(double(f.origin + f.frames()), double(resumeAt + before * ms(10) + ms(2)),
                double(ms(1)));
}

TEST(ClockFollower, AnEarlyBurstIsKeptWholeAndContiguous) {
    // The server hands over 200 ms early once (it rendered ahead), then
    // carries on as before: nothing is dropped, nothing inserted.
    ClockFollower follower;
    Followed f;
    auto onTime = [](std::int64_t b) { return (b + 1) * ms(10) + ms(2); };
    f.run(follower, 1000, 0,
          [&](std::int64_t b) { return b >= 400 && b < 420 ? onTime(399) : onTime(b); });
    EXPECT_EQ(f.frames(), 1000 * ms(10));
    EXPECT_EQ(follower.corrected(), 0);
}

} // namespace
} // namespace murmelo::pulse
