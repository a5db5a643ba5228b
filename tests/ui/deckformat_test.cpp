/*
 * Checks the functions that turn the deck's numbers into text, colour tones and a progress
 * fraction, and the one that builds the version line. The first three run over tables of input and
 * exact result, with the failing input printed. The tables put values right at the borders of a
 * band and add input that makes no sense, such as NaN or negative numbers, which must still give a
 * fixed result.
 */
#include "base/buildinfo.h"
#include "ui/deck/deckformat.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

using namespace murmelo::ui;

namespace {
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
} // namespace

// Minutes are the whole seconds divided by 60 and may grow past two digits: 3725 is 62 * 60 + 5,
// so 62:05.
TEST(TimeString, TruncatesSecondsAndNeverWrapsMinutes) {
    const struct {
        double seconds;
        const char* text;
    } cases[] = {
        {0, "00:00"},
        {0.99, "00:00"},
        {59.9, "00:59"},
        {60, "01:00"},
        {3599.9, "59:59"},
        {3600, "60:00"},
        {3725, "62:05"},
        {360000, "6000:00"},
        // Not passed by the deck, but never garbage.
        {-5, "00:00"},
        {kNaN, "00:00"},
        {kInf, "00:00"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(timeString(c.seconds), QString::fromUtf8(c.text)) << c.seconds;
}

TEST(PeakVerdict, BandsChosenOnTheUnroundedLevel) {
    // Turns decibels into a linear peak, so that a row can sit exactly on a border; -30.001 and
    // -30 print alike but get different verdicts.
    const auto at = [](double db) { return std::pow(10.0, db / 20.0); };
    const struct {
        double peak;
        const char* text;
        VerdictTone tone;
    } cases[] = {
        {0, "—", VerdictTone::secondary},
        {-0.5, "—", VerdictTone::secondary},
        {kNaN, "—", VerdictTone::secondary},
        {0.001, "-60 太小", VerdictTone::secondary},
        {at(-30.001), "-30 太小", VerdictTone::secondary},
        {at(-30), "-30 偏低", VerdictTone::amber},
        // -12.04 dB prints -12 but stays low.
        {0.25, "-12 偏低", VerdictTone::amber},
        {at(-12), "-12 合适", VerdictTone::okGreen},
        {0.2, "-14 偏低", VerdictTone::amber},
        {0.5, "-6 合适", VerdictTone::okGreen},
        {at(-3), "-3 偏大", VerdictTone::amber},
        {0.97, "-0 偏大", VerdictTone::amber},
        {at(-0.2), "-0 削波", VerdictTone::accent},
        {1.0, "0 削波", VerdictTone::accent},
        {1.5, "4 削波", VerdictTone::accent},
    };
    for (const auto& c : cases) {
        const PeakVerdict v = peakVerdict(c.peak);
        EXPECT_EQ(v.text, QString::fromUtf8(c.text)) << c.peak;
        EXPECT_EQ(v.tone, c.tone) << c.peak;
    }
}

// A limit counts in minutes: 900 s of 30 min is 900 / 1800 = 0.5. Zero or a negative limit means
// 3600 s.
TEST(CassetteProgress, FractionOfTheLimitOrAnHourClampedToOne) {
    const struct {
        double elapsed;
        int limit;
        double progress;
    } cases[] = {
        {0, 0, 0},     {1800, 0, 0.5}, {3600, 0, 1}, {7200, 0, 1}, {900, 30, 0.5},  {1800, 30, 1},
        {5000, 30, 1}, {30, 1, 0.5},   {-3, 1, 0},   {kNaN, 1, 0}, {1800, -4, 0.5},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(cassetteProgress(c.elapsed, c.limit), c.progress)
            << c.elapsed << " s of " << c.limit << " min";
}

// An empty string counts as missing, just like no value. Without arguments the build's own version
// is used.
TEST(VersionString, MissingPartsReadAsDashes) {
    EXPECT_EQ(versionString(QStringLiteral("1.2.0"), QStringLiteral("57")), "版本 1.2.0（57）");
    EXPECT_EQ(versionString(std::nullopt, QStringLiteral("57")), "版本 —（57）");
    EXPECT_EQ(versionString(QStringLiteral("1.2.0"), QString()), "版本 1.2.0（—）");
    EXPECT_EQ(versionString(std::nullopt, std::nullopt), "版本 —（—）");
    EXPECT_EQ(versionString(), QStringLiteral("版本 %1（%2）")
                                   .arg(QString::fromUtf8(murmelo::buildinfo::version),
                                        QString::fromUtf8(murmelo::buildinfo::buildNumber)));
}
