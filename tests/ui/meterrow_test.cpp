/*
 * Checks the row of level bars: how levels become bar heights, how the bars glide to them and how
 * the peak becomes a verdict. Target heights are set at once by setLevels(), while the drawn bars
 * follow over time until isAnimating() turns false.
 */
#include "support/eventloop.h"
#include "ui/deck/meterrow.h"

#include <QTest>
#include <gtest/gtest.h>

using murmelo::ui::MeterRow;

TEST(MeterRow, ShowsTheLastThirtyLevelsAsBars) {
    // A level of 1.0 is 22 high and smaller ones scale with it, but never below 2: 0.5 gives 11,
    // while 0.09 would give 1.98 and is raised to 2. Beyond thirty levels the oldest are dropped;
    // with fewer, there is one bar per level.
    const struct {
        const char* name;
        QList<double> levels;
        QList<qreal> heights;
    } cases[] = {
        {"recorder's initial levels", QList<double>(40, 0.0), QList<qreal>(30, 2.0)},
        {"fewer than thirty", {0.0, 0.5, 1.0}, {2.0, 11.0, 22.0}},
        {"empty", {}, {}},
        {"tiny values stay visible", {0.01, 0.09}, {2.0, 2.0}},
    };
    for (const auto& c : cases) {
        MeterRow row(QStringLiteral("系统"));
        row.setLevels(c.levels);
        EXPECT_EQ(row.targetBarHeights(), c.heights) << c.name;
        EXPECT_EQ(row.height(), 26) << c.name;
    }
    // The newest value is on the right.
    QList<double> levels(40, 0.0);
    levels.back() = 1.0;
    MeterRow row(QStringLiteral("系统"));
    row.setLevels(levels);
    EXPECT_EQ(row.targetBarHeights().back(), 22.0);
    EXPECT_EQ(row.targetBarHeights().front(), 2.0);
}

TEST(MeterRow, BarsGlideAndTheTimerStopsOnceTheyRest) {
    MeterRow row(QStringLiteral("系统"));
    row.resize(440, 26);
    row.show();
    row.setLevels(QList<double>(40, 0.0));
    EXPECT_TRUE(murmelo::testing::waitUntil([&] { return !row.isAnimating(); }, 3000))
        << "silence on resting bars comes to rest";
    // The targets move from 2 to 11, so the row has to start animating within this call.
    row.setLevels(QList<double>(40, 0.5));
    EXPECT_TRUE(row.isAnimating());
    EXPECT_TRUE(murmelo::testing::waitUntil([&] { return !row.isAnimating(); }, 3000));
    // The same levels again move nothing.
    row.setLevels(QList<double>(40, 0.5));
    EXPECT_FALSE(row.isAnimating());
}

TEST(MeterRow, VerdictFollowsThePeak) {
    MeterRow row(QStringLiteral("麦克风"));
    // Before any peak is set there is nothing to judge, hence the dash. A peak of 0.5 is
    // 20·log10(0.5) = −6.02 dB, shown as -6.
    EXPECT_EQ(row.verdict().text, "—");
    row.setPeak(0.5);
    EXPECT_EQ(row.verdict().text, "-6 合适");
}
