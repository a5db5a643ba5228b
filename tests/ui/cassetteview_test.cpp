/*
 * Checks the cassette picture at three levels: the static functions for its geometry, the widget's
 * animation and brand button, and the pixels it paints. Geometry is compared with numbers worked
 * out from the picture's size. The animation tests run the event loop, since the angle moves only
 * while recording and not paused. The last test pauses the view to freeze its angle, then compares
 * the widget's painting with a direct call of draw().
 */
#include "support/eventloop.h"
#include "ui/deck/cassetteview.h"
#include "ui/widgets/frameclock.h"

#include <QAbstractButton>
#include <QImage>
#include <QPainter>
#include <QTest>
#include <gtest/gtest.h>
#include <limits>

using murmelo::ui::CassetteView;

namespace {

const QSizeF kSize(430, 430 / 1.58);

// Counts pixels with any opacity at all, so the image must be filled with transparent before
// drawing.
int inked(const QImage& img) {
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            n += qAlpha(img.pixel(x, y)) > 0;
    return n;
}

} // namespace

TEST(CassetteView, ReelRadiiFollowProgressClampedToZeroAndOne) {
    // Radii are shares of the width less 4, here 426: at progress 0 the left reel is 0.152 * 426 =
    // 64.752 and the right one 0.07 * 426 = 29.82. What one loses the other gains, so both are
    // 0.111 * 426 = 47.286 halfway. NaN must count as 0, and needs its own case because it
    // compares false with both limits.
    const qreal W = kSize.width() - 4;
    const struct {
        double progress;
        double left;
        double right;
    } cases[] = {
        {0, 0.152, 0.07},    {1, 0.07, 0.152},
        {0.5, 0.111, 0.111}, {-0.4, 0.152, 0.07},
        {3, 0.07, 0.152},    {std::numeric_limits<double>::quiet_NaN(), 0.152, 0.07},
    };
    for (const auto& c : cases) {
        const auto g = CassetteView::geometry(kSize, c.progress);
        EXPECT_NEAR(g.leftR, c.left * W, 1e-9) << c.progress;
        EXPECT_NEAR(g.rightR, c.right * W, 1e-9) << c.progress;
    }
}

TEST(CassetteView, SmallViewKeepsRingArcLabelAndLogoMinimums) {
    // Rings of radius 5 or less are left out.
    const QList<qreal> rings = CassetteView::ringRadii(8);
    // The two rings lie at 0.84 and 0.68 of the radius. One more step of 0.16 would give 0.52 * 8
    // = 4.16, which is under the limit.
    ASSERT_EQ(rings.size(), 2);
    EXPECT_NEAR(rings[0], 6.72, 1e-9);
    EXPECT_NEAR(rings[1], 5.44, 1e-9);
    EXPECT_EQ(CassetteView::ringRadii(10).size(), 3) << "5.2 is just kept";
    EXPECT_TRUE(CassetteView::ringRadii(5).isEmpty());
    EXPECT_EQ(CassetteView::ringRadii(50).size(), 5);
    // Arcs never shrink below 6.
    EXPECT_EQ(CassetteView::arcRadius(4), 6);
    EXPECT_EQ(CassetteView::arcRadius(10), 6);
    // Above the minimum the results fit the radius less 4, so 10 lands exactly on 6 and 10.5 is
    // the first case here to pass it.
    EXPECT_EQ(CassetteView::arcRadius(10.5), 6.5);
    // The label text stays at 8 px or more, the logo at 22 px or wider.
    EXPECT_EQ(CassetteView::labelPixelSize(60), 8);
    // The size is 0.052 of the length given: 300 gives 15.6, while 60 would give 3.12 and is
    // raised to 8.
    EXPECT_NEAR(CassetteView::labelPixelSize(300), 15.6, 1e-9);
    // 120 * 0.105 is only 12.6, so the minimum of 22 applies. The height follows from the aspect
    // ratio, 22 / 2.0 = 11.
    EXPECT_EQ(CassetteView::brandRect(QSizeF(120, 76), 2.0).width(), 22);
    EXPECT_EQ(CassetteView::brandRect(QSizeF(120, 76), 2.0).height(), 11);
    const QRectF big = CassetteView::brandRect(kSize, 2.0);
    EXPECT_NEAR(big.width(), 430 * 0.105, 1e-9);
    EXPECT_NEAR(big.left(), 430 * 0.11 + 12, 1e-9);
    EXPECT_NEAR(big.top(), kSize.height() * 0.1 + 9, 1e-9);
    EXPECT_EQ(CassetteView::brandHitRect(kSize, 2.0), big.adjusted(-14, -11, 14, 11));

    // A tiny picture still draws, inside its bounds.
    QImage img(64, 40, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    CassetteView::draw(p, QSizeF(64, 40), 1.0, 0.3);
    p.end();
    EXPECT_GT(inked(img), 500);
}

TEST(CassetteView, ArcsTurnOnceEveryThreePointTwoSeconds) {
    // The angle is 0 at this instant and a turn takes 3200 ms, so 800 ms later it is a quarter
    // turn.
    const qint64 ref = 978307200000LL;
    EXPECT_NEAR(CassetteView::angleAt(ref), 0, 1e-9);
    EXPECT_NEAR(CassetteView::angleAt(ref + 800), M_PI / 2, 1e-9);
    EXPECT_NEAR(CassetteView::angleAt(ref + 3200 * 1000 + 1600), M_PI, 1e-6);
    // Before the reference the angle wraps to three quarters of a turn. A plain remainder would
    // keep the sign and give -M_PI / 2.
    EXPECT_NEAR(CassetteView::angleAt(ref - 800), 3 * M_PI / 2, 1e-9);
}

TEST(CassetteView, TimerRunsOnlyWhileRecordingAndNotPaused) {
    CassetteView view;
    view.resize(430, 272);
    view.show();
    EXPECT_FALSE(view.isAnimating());
    // Set before recording starts, to show that the view remembers the pause and that recording
    // alone doesn't start the reels.
    view.setPaused(true);
    EXPECT_FALSE(view.isAnimating());
    view.setRecording(true);
    EXPECT_FALSE(view.isAnimating()) << "paused";
    view.setPaused(false);
    EXPECT_TRUE(view.isAnimating());
    EXPECT_TRUE(murmelo::ui::FrameClock::shared().isRunning());

    // Paused, the reels keep the last frame's angle.
    const qreal first = view.angle();
    ASSERT_TRUE(murmelo::testing::waitUntil([&] { return view.angle() != first; }, 3000))
        << "the reels turn";
    view.setPaused(true);
    EXPECT_FALSE(view.isAnimating());
    const qreal still = view.angle();
    murmelo::testing::runFor(120); // several frames' worth
    EXPECT_EQ(view.angle(), still);
    view.setPaused(false);
    EXPECT_TRUE(murmelo::testing::waitUntil([&] { return view.angle() != still; }, 3000));
    view.setRecording(false);
    EXPECT_FALSE(view.isAnimating());
    // The clock is shared, so this holds only while no other view in the process is animating.
    EXPECT_FALSE(murmelo::ui::FrameClock::shared().isRunning()) << "no timer while idle";
}

TEST(CassetteView, BrandTapCallsBackAndIsGoneWithoutAnImage) {
    CassetteView view;
    view.resize(430, 272);
    view.show();
    ASSERT_FALSE(CassetteView::brandImage().isNull()) << "the brand mark is a compiled-in resource";
    int taps = 0;
    view.setOnBrandTap([&] { ++taps; });
    QAbstractButton* brand = view.brandButton();
    ASSERT_NE(brand, nullptr);
    EXPECT_FALSE(brand->accessibleName().isEmpty());
    const QRectF pic = view.pictureRect();
    const QImage mark = CassetteView::brandImage();
    // The hit area is worked out from the picture's corner and then moved to where the picture
    // lies in the view. Widgets have whole-pixel geometry, so the button takes the smallest such
    // rectangle around it.
    const QRectF hit = CassetteView::brandHitRect(pic.size(), qreal(mark.width()) / mark.height())
                           .translated(pic.topLeft());
    EXPECT_EQ(brand->geometry(), hit.toAlignedRect());
    // A click lands on whatever lies at that point; the padding belongs to
    // the hit area.
    const auto clickAt = [&](QPoint pos) {
        // childAt() gives null where no child lies, and the click then goes to the view itself, as
        // a real one would. The last click of this test relies on that once the button is gone.
        QWidget* target = view.childAt(pos);
        if (!target)
            target = &view;
        QTest::mouseClick(target, Qt::LeftButton, {}, target->mapFrom(&view, pos));
    };
    // Three pixels in from the corner is still padding, which is 14 wide and 11 high around the
    // logo.
    clickAt(hit.topLeft().toPoint() + QPoint(3, 3));
    EXPECT_EQ(taps, 1);
    clickAt(hit.center().toPoint());
    EXPECT_EQ(taps, 2);

    view.setBrandImage(QImage());
    EXPECT_EQ(view.brandButton(), nullptr);
    clickAt(hit.center().toPoint());
    EXPECT_EQ(taps, 2);
}

TEST(CassetteView, KeepsItsAspectRatioInsideAnyWidget) {
    CassetteView view;
    EXPECT_TRUE(view.hasHeightForWidth());
    // 316 / 1.58 is exactly 200.
    EXPECT_EQ(view.heightForWidth(316), 200);
    EXPECT_EQ(view.heightForWidth(900), view.heightForWidth(430)) << "at most 430 wide";
    // Here the height is the limit: 200 * 1.58 = 316 wide, which leaves 142 free on each side and
    // puts the centre at 300.
    view.resize(600, 200);
    EXPECT_NEAR(view.pictureRect().width() / view.pictureRect().height(), 1.58, 1e-9);
    EXPECT_EQ(view.pictureRect().height(), 200);
    EXPECT_NEAR(view.pictureRect().center().x(), 300, 0.5);
    EXPECT_EQ(view.pictureRect().top(), 0);
}

// The widget paints from a cached still picture and a layer for the arcs;
// the result must be the drawing itself.
TEST(CassetteView, WidgetPaintsExactlyTheDrawing) {
    for (const double progress : {0.0, 0.37, 1.0}) {
        CassetteView view;
        // draw() below is handed no logo, so the widget must have none either.
        view.setBrandImage(QImage());
        view.resize(430, 272);
        view.setProgress(progress);
        view.setRecording(true);
        view.show();
        const qreal first = view.angle();
        // Waiting for a new angle makes sure that the turning arcs are tested and not just the
        // first still.
        ASSERT_TRUE(murmelo::testing::waitUntil([&] { return view.angle() != first; }, 3000))
            << "a frame has turned the reels";
        // Freezes the angle, so that render() and the later draw() use the same one.
        view.setPaused(true);
        QImage shown(view.size(), QImage::Format_ARGB32_Premultiplied);
        shown.fill(Qt::transparent);
        // Empty flags leave out the window background and child widgets, so only the view's own
        // painting lands in the image.
        view.render(&shown, QPoint(), QRegion(), QWidget::RenderFlags());

        QImage drawn(view.size(), QImage::Format_ARGB32_Premultiplied);
        drawn.fill(Qt::transparent);
        {
            // The inner block ends the painter before the pixels are read.
            QPainter p(&drawn);
            // draw() paints from the origin, but the picture may sit off it: 272 * 1.58 = 429.76
            // in a width of 430 leaves 0.12 on each side.
            p.translate(view.pictureRect().topLeft());
            CassetteView::draw(p, view.pictureRect().size(), view.angle(), progress);
        }
        int worst = 0;
        for (int y = 0; y < drawn.height(); ++y)
            for (int x = 0; x < drawn.width(); ++x) {
                const QRgb a = shown.pixel(x, y);
                const QRgb b = drawn.pixel(x, y);
                // Keeps the largest difference in any one channel, so a single wrong pixel can't
                // be averaged away. The allowance of 3 out of 255 leaves room for rounding when
                // layers are blended.
                worst =
                    std::max({worst, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                              std::abs(qBlue(a) - qBlue(b)), std::abs(qAlpha(a) - qAlpha(b))});
            }
        EXPECT_LE(worst, 3) << "progress " << progress;
    }
}
