/*
 * Draws panels and capsules into small transparent images and reads single pixels back, which
 * shows their fill, shape and effect on the painter. The last test covers button palettes, which
 * are compared as values without any drawing.
 */
#include "appearance/surfaces.h"

#include <QImage>
#include <QPainter>
#include <functional>
#include <gtest/gtest.h>

using namespace murmelo;

namespace {

// Starting from transparent, a pixel's alpha is exactly what draw put there. The inner block ends
// the painter before the image is returned.
QImage paint(const std::function<void(QPainter&)>& draw, QSize size = QSize(100, 40)) {
    QImage image(size, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        draw(painter);
    }
    return image;
}

// With no tint the fill is the primary colour at 6 percent for a panel and 8 percent for a
// capsule: 255 x 0.06 = 15.3 and 255 x 0.08 = 20.4.
TEST(Surfaces, DefaultFillsArePrimaryAtSixAndEightPercent) {
    const struct {
        bool light;
        bool capsule;
        int alpha; // 255 x opacity
    } cases[] = {{false, false, 15}, {true, false, 15}, {false, true, 20}, {true, true, 20}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.light << c.capsule);
        const QColor primary = Surfaces::primary(c.light);
        EXPECT_EQ(primary, c.light ? QColor(Qt::black) : QColor(Qt::white));
        const QImage image = paint([&](QPainter& p) {
            if (c.capsule)
                Surfaces::surfaceCapsule(p, QRectF(0, 0, 100, 40), std::nullopt, primary);
            else
                Surfaces::surface(p, QRectF(0, 0, 100, 40), 12, std::nullopt, primary);
        });
        const QColor centre = image.pixelColor(50, 20);
        EXPECT_NEAR(centre.alpha(), c.alpha, 1);
        EXPECT_EQ(centre.rgb() & 0xffffff, primary.rgb() & 0xffffff);
        // Rounded corners leave the very corner empty.
        EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0);
        EXPECT_EQ(image.pixelColor(99, 39).alpha(), 0);
    }
}

// The half-transparent tint would reveal a default fill left underneath: white at 6 percent below
// it would raise the alpha from 128 to about 136, beyond the margin of 1.
TEST(Surfaces, TintReplacesTheDefaultFillCompletely) {
    const QColor tint(200, 40, 30, 128);
    for (bool capsule : {false, true}) {
        const QImage image = paint([&](QPainter& p) {
            if (capsule)
                Surfaces::surfaceCapsule(p, QRectF(0, 0, 100, 40), tint, Qt::white);
            else
                Surfaces::surface(p, QRectF(0, 0, 100, 40), 12, tint, Qt::white);
        });
        const QColor centre = image.pixelColor(50, 20);
        EXPECT_NEAR(centre.alpha(), 128, 1) << capsule;
        EXPECT_NEAR(centre.red(), 200, 2) << capsule;
        EXPECT_NEAR(centre.green(), 40, 2) << capsule;
    }
}

// The height of 40 limits the radius to 20, so 500 must give an identical image. Pixel (3, 5) is
// about 22 from the arc's centre at (20, 20), clear of the smoothed edge.
TEST(Surfaces, CapsuleAndOversizedRadiusAreFullyRound) {
    // A radius beyond half the height draws the same capsule.
    const QImage capsule = paint([](QPainter& p) {
        Surfaces::surfaceCapsule(p, QRectF(0, 0, 100, 40), QColor(Qt::white), Qt::white);
    });
    const QImage huge = paint([](QPainter& p) {
        Surfaces::surface(p, QRectF(0, 0, 100, 40), 500, QColor(Qt::white), Qt::white);
    });
    EXPECT_EQ(capsule, huge);
    // The left end is a half circle of radius 20: (3, 5) lies outside it.
    EXPECT_EQ(capsule.pixelColor(3, 5).alpha(), 0);
    EXPECT_NE(capsule.pixelColor(20, 1).alpha(), 0);
}

TEST(Surfaces, EmptyRectDrawsNothingAndPainterStateIsRestored) {
    const QImage image = paint([](QPainter& p) {
        p.setBrush(Qt::red);
        Surfaces::surface(p, QRectF(10, 10, 0, 20), 6, std::nullopt, Qt::white);
        // Were the negative height normalised, the shape would cover y from 5 to 10 and paint (20,
        // 8), the pixel checked below.
        Surfaces::surfaceCapsule(p, QRectF(10, 10, 30, -5), std::nullopt, Qt::white);
        // This call does paint, so the state checks also cover the path that needs its own brush.
        // It ends before x = 10 and leaves both checked pixels alone.
        Surfaces::surface(p, QRectF(0, 0, 10, 10), 3, std::nullopt, Qt::white);
        EXPECT_EQ(p.brush().color(), QColor(Qt::red));
        EXPECT_FALSE(p.testRenderHint(QPainter::Antialiasing));
    });
    EXPECT_EQ(image.pixelColor(10, 20).alpha(), 0);
    EXPECT_EQ(image.pixelColor(20, 8).alpha(), 0);
}

// The standard look returns the palette untouched. The prominent one recolours the button and its
// text for active and inactive windows, while a disabled button keeps its base colour.
TEST(Surfaces, ProminentButtonIsFilledWithTheAccent) {
    QPalette base;
    base.setColor(QPalette::Button, QColor(60, 60, 60));
    base.setColor(QPalette::ButtonText, QColor(220, 220, 220));
    const QColor accent(0xB0, 0x3B, 0x36);

    EXPECT_EQ(Surfaces::glassButton(base, ButtonLook::standard, accent), base);

    const QPalette prominent = Surfaces::glassButton(base, ButtonLook::prominent, accent);
    for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive}) {
        EXPECT_EQ(prominent.color(g, QPalette::Button), accent);
        EXPECT_EQ(prominent.color(g, QPalette::ButtonText), QColor(Qt::white));
    }
    EXPECT_EQ(prominent.color(QPalette::Disabled, QPalette::Button),
              base.color(QPalette::Disabled, QPalette::Button));
    EXPECT_EQ(prominent.color(QPalette::Active, QPalette::Window),
              base.color(QPalette::Active, QPalette::Window));
}

} // namespace
