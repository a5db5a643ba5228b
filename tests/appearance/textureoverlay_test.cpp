#include "appearance/textureoverlay.h"

#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

using namespace murmelo;

namespace {

constexpr TextureKind allKinds[] = {
    TextureKind::none,  TextureKind::linen,   TextureKind::brushed, TextureKind::scanlines,
    TextureKind::grain, TextureKind::bubbles, TextureKind::dots,    TextureKind::stars,
};

// Paints the texture for an area of `area` into a transparent image of
// `canvas` pixels, so shapes that reach past the area stay visible.
QImage render(TextureKind kind, QSizeF area, QSize canvas) {
    QImage image(canvas, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        TextureOverlay(kind).paint(painter, area);
    }
    return image;
}

QImage render(TextureKind kind, QSize size) {
    return render(kind, QSizeF(size), size);
}

bool blank(const QImage& image) {
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) != 0)
                return false;
    return true;
}

// The lowest row holding a painted pixel, or -1.
int lowestPaintedRow(const QImage& image) {
    for (int y = image.height() - 1; y >= 0; --y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) != 0)
                return y;
    return -1;
}

TEST(TextureOverlay, SameKindAndSizeGiveIdenticalPictures) {
    for (TextureKind kind : allKinds) {
        for (QSize size : {QSize(860, 568), QSize(97, 61), QSize(1, 300)}) {
            SCOPED_TRACE(testing::Message()
                         << int(kind) << " " << size.width() << "x" << size.height());
            const QImage first = render(kind, size);
            EXPECT_EQ(first, render(kind, size));
            EXPECT_EQ(blank(first), kind == TextureKind::none);
        }
    }
}

TEST(TextureOverlay, KindsDrawDifferentPictures) {
    const QSize size(200, 150);
    for (TextureKind a : allKinds)
        for (TextureKind b : allKinds)
            if (a != b) {
                EXPECT_NE(render(a, size), render(b, size)) << int(a) << " " << int(b);
            }
}

TEST(TextureOverlay, ZeroHeightAreaDrawsOnlyScatteredShapesOnTheTopEdge) {
    const struct {
        TextureKind kind;
        int lowestRow; // -1: nothing drawn
    } cases[] = {
        {TextureKind::none, -1},    {TextureKind::linen, -1},
        {TextureKind::brushed, -1}, {TextureKind::scanlines, -1},
        {TextureKind::dots, -1},    {TextureKind::grain, 1}, // 1.2 squares at y = 0
        {TextureKind::stars, 3},                             // circles up to 3.6 across at y = 0
        {TextureKind::bubbles, 47}, // circles of radius up to 47 centred on y = 0
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.kind));
        const QImage image = render(c.kind, QSizeF(300, 0), QSize(300, 120));
        if (c.lowestRow < 0) {
            EXPECT_TRUE(blank(image));
        } else {
            EXPECT_GE(lowestPaintedRow(image), 0);
            EXPECT_LE(lowestPaintedRow(image), c.lowestRow);
        }
    }
}

TEST(TextureOverlay, NegativeOrNanAreaIsEmpty) {
    for (QSizeF area : {QSizeF(-50, -50), QSizeF(qQNaN(), 100), QSizeF(100, qInf())})
        for (TextureKind kind : {TextureKind::linen, TextureKind::brushed, TextureKind::dots})
            EXPECT_TRUE(blank(render(kind, area, QSize(120, 120)))) << int(kind);
}

TEST(TextureOverlay, DotsAtMostThirteenWideDrawOnlyTheEvenRows) {
    // Odd rows start at x = 13 (centres at y = 26, 78, ...); with a canvas
    // wider than the area their circles would show around x = 13.
    const auto oddRowShown = [](double width) {
        const QImage image = render(TextureKind::dots, QSizeF(width, 100), QSize(30, 100));
        return qAlpha(image.pixel(13, 26)) != 0;
    };
    EXPECT_FALSE(oddRowShown(13.0));
    EXPECT_FALSE(oddRowShown(12.0));
    EXPECT_TRUE(oddRowShown(13.5));

    const QImage narrow = render(TextureKind::dots, QSizeF(13, 100), QSize(30, 100));
    EXPECT_NE(qAlpha(narrow.pixel(0, 0)), 0);  // row 0
    EXPECT_NE(qAlpha(narrow.pixel(0, 52)), 0); // row 2
    EXPECT_EQ(qAlpha(narrow.pixel(0, 26)), 0); // row 1 would start at 13
}

TEST(TextureOverlay, DotsAlternateTheTwoColoursAlongRowsAndColumns) {
    const QImage image = render(TextureKind::dots, QSize(80, 60));
    const auto orange = [&](int x, int y) { return image.pixelColor(x, y).hue() < 60; };
    const auto blue = [&](int x, int y) {
        const int h = image.pixelColor(x, y).hue();
        return h > 180 && h < 240;
    };
    EXPECT_TRUE(orange(0, 1));   // row 0, column 0
    EXPECT_TRUE(blue(26, 1));    // row 0, column 1
    EXPECT_TRUE(orange(52, 1));  // row 0, column 2
    EXPECT_TRUE(blue(13, 26));   // row 1, column 0
    EXPECT_TRUE(orange(39, 26)); // row 1, column 1
    EXPECT_TRUE(orange(1, 52));  // row 2, column 0
}

// Reference values of the seeded sequence, worked out apart from the code:
// the first shapes' positions, and the opacities they are drawn with, read
// back at 16 bits per channel.
TEST(TextureOverlay, RandomKindsFollowTheSeededSequence) {
    const auto alphaAt = [](TextureKind kind, QSize size, int x, int y) {
        QImage image(size, QImage::Format_RGBA64_Premultiplied);
        image.fill(Qt::transparent);
        {
            QPainter painter(&image);
            TextureOverlay(kind).paint(painter, QSizeF(size));
        }
        return image.pixelColor(x, y).alphaF();
    };
    const QSize big(1000, 1000);
    // grain: the first square at (993, 20), opacity 22 / 1200.
    EXPECT_NEAR(alphaAt(TextureKind::grain, big, 993, 20), 22.0 / 1200, 0.001);
    // stars: the first (large) star in the square (958, 173, 3.6), opacity 0.17.
    EXPECT_NEAR(alphaAt(TextureKind::stars, big, 959, 174), 0.17, 0.005);
    // bubbles: the first one centred at (614, 485), radius 32, filled at 10 %.
    EXPECT_GE(alphaAt(TextureKind::bubbles, big, 614, 485), 0.099);
    EXPECT_EQ(alphaAt(TextureKind::bubbles, big, 614 + 35, 485), 0.0);
    // brushed: rows 0, 2 and 4 at 10, 5 and 12 hundredths of 5.5 %.
    const QSize strip(4, 6);
    EXPECT_NEAR(alphaAt(TextureKind::brushed, strip, 1, 0), 0.10 * 0.055, 0.0002);
    EXPECT_NEAR(alphaAt(TextureKind::brushed, strip, 1, 2), 0.05 * 0.055, 0.0002);
    EXPECT_NEAR(alphaAt(TextureKind::brushed, strip, 1, 4), 0.12 * 0.055, 0.0002);
    EXPECT_EQ(alphaAt(TextureKind::brushed, strip, 1, 1), 0.0);
}

TEST(TextureOverlay, LinenMatchesItsThreadsDrawnOneByOne) {
    // Over the gradient colour of the linen skin, at a size that is no
    // multiple of the 4-unit period.
    const QSize size(37, 23);
    QImage reference(size, QImage::Format_ARGB32_Premultiplied);
    reference.fill(QColor(0x23, 0x20, 0x1C));
    QImage actual = reference;
    {
        QPainter p(&reference);
        for (int x = 0; x < size.width(); x += 4)
            p.fillRect(QRectF(x, 0, 1, size.height()), QColor::fromRgbF(1, 1, 1, 0.025f));
        for (int y = 0; y < size.height(); y += 4)
            p.fillRect(QRectF(0, y, size.width(), 1), QColor::fromRgbF(0, 0, 0, 0.06f));
    }
    {
        QPainter p(&actual);
        TextureOverlay(TextureKind::linen).paint(p, QSizeF(size));
    }
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x) {
            const QRgb a = actual.pixel(x, y);
            const QRgb r = reference.pixel(x, y);
            ASSERT_LE(std::abs(qRed(a) - qRed(r)), 1) << x << "," << y;
            ASSERT_LE(std::abs(qGreen(a) - qGreen(r)), 1) << x << "," << y;
            ASSERT_LE(std::abs(qBlue(a) - qBlue(r)), 1) << x << "," << y;
        }
}

TEST(TextureOverlay, PatternIsAnchoredAtThePaintersOrigin) {
    // A thumbnail painted at an offset shows the same picture, shifted.
    for (TextureKind kind : {TextureKind::linen, TextureKind::dots, TextureKind::grain}) {
        const QImage plain = render(kind, QSize(60, 40));
        QImage shifted(QSize(70, 50), QImage::Format_ARGB32_Premultiplied);
        shifted.fill(Qt::transparent);
        {
            QPainter p(&shifted);
            p.translate(10, 10);
            p.setClipRect(QRect(0, 0, 60, 40));
            TextureOverlay(kind).paint(p, QSizeF(60, 40));
        }
        EXPECT_EQ(shifted.copy(10, 10, 60, 40), plain) << int(kind);
    }
}

TEST(TextureOverlay, LineTexturesFollowTheirSpacing) {
    const QSize size(40, 30);
    const QImage scan = render(TextureKind::scanlines, size);
    const QImage linen = render(TextureKind::linen, size);
    for (int y = 0; y < size.height(); ++y) {
        EXPECT_EQ(qAlpha(scan.pixel(5, y)) != 0, y % 3 == 0) << y;
        // Horizontal linen threads every 4 rows; between them only the
        // vertical threads at x = 0, 4, 8, ...
        EXPECT_EQ(qAlpha(linen.pixel(5, y)) != 0, y % 4 == 0) << y;
        EXPECT_NE(qAlpha(linen.pixel(8, y)), 0) << y;
    }
}

} // namespace
