/*
 * Checks how a background image is measured and turned into the colours drawn over it. The cache
 * loads an image by path and derives its luminance and scrim strength; the palette combines a skin
 * id, an image path and a panel opacity into the final colours. The images are made on the spot in
 * temporary folders, so the expected numbers follow from their fill colours.
 */
#include "appearance/skinimagecache.h"
#include "appearance/skinpalette.h"
#include "appearance/skins.h"

#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace murmelo;

namespace {

class SkinImageCacheTest : public ::testing::Test {
protected:
    // A fresh cache per test; the shared one would keep earlier answers.
    SkinImageCache cache;
    QTemporaryDir dir;

    // The suffix in name picks the file format, as save() gets none. An existing file is
    // overwritten, which the retry test relies on.
    QString write(const QString& name, const QImage& image) {
        const QString path = dir.filePath(name);
        EXPECT_TRUE(image.save(path));
        return path;
    }

    static QImage filled(QSize size, QColor color) {
        QImage image(size, QImage::Format_ARGB32);
        image.fill(color);
        return image;
    }
};

// A pure channel yields its own weight: red 0.2126, green 0.7152. The 0.01 margin leaves room for
// the lossy JPEG.
TEST_F(SkinImageCacheTest, LuminanceOfBlackWhiteAndMixedImages) {
    const struct {
        const char* name;
        QImage image;
        double luminance;
    } cases[] = {
        {"black.png", filled({640, 480}, Qt::black), 0.0},
        {"white.png", filled({7, 3000}, Qt::white), 1.0},
        {"red.png", filled({50, 50}, QColor(255, 0, 0)), 0.2126},
        {"green.jpg", filled({64, 64}, QColor(0, 255, 0)), 0.7152},
        // Components are weighted as stored, not linearised.
        {"grey.png", filled({33, 33}, QColor(128, 128, 128)), 128.0 / 255.0},
        // Transparent pixels count as black, as drawn over an empty bitmap.
        {"clear.png", filled({20, 20}, Qt::transparent), 0.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = write(QString::fromUtf8(c.name), c.image);
        EXPECT_NEAR(cache.luminance(path), c.luminance, 0.01);
    }

    // Columns 32 to 63 of 64 turn white, so the mean is 32/64 = 0.5.
    QImage halves = filled({64, 64}, Qt::black);
    for (int y = 0; y < 64; ++y)
        for (int x = 32; x < 64; ++x)
            halves.setPixelColor(x, y, Qt::white);
    EXPECT_NEAR(cache.luminance(write("halves.png", halves)), 0.5, 0.01);
}

// The samples fit max(0.18, 1 - 0.22 / l): 0.5 gives 1 - 0.44 = 0.56. At 0.268 the curve about
// meets the floor, so darker images stay at 0.18.
TEST_F(SkinImageCacheTest, AutoScrimAtTheSampleValues) {
    const struct {
        double luminance;
        double scrim;
    } samples[] = {{0.0, 0.18}, {0.1, 0.18},    {0.268, 0.18},
                   {0.5, 0.56}, {0.75, 0.7067}, {1.0, 0.78}};
    for (const auto& s : samples)
        EXPECT_NEAR(SkinImageCache::autoScrimFor(s.luminance), s.scrim, 0.001) << s.luminance;
    for (double l = 0.0; l <= 1.0; l += 0.01)
        EXPECT_LT(SkinImageCache::autoScrimFor(l), 0.88) << l;

    EXPECT_NEAR(cache.autoScrim(write("black.png", filled({8, 8}, Qt::black))), 0.18, 1e-9);
    EXPECT_NEAR(cache.autoScrim(write("white.png", filled({8, 8}, Qt::white))), 0.78, 1e-9);
}

// Having no image differs from having a black one: the scrim is exactly 0 here, while a loaded
// black image still gets 0.18.
TEST_F(SkinImageCacheTest, NoImageMeansNoScrimAndMidLuminance) {
    for (const QString& path : {QString(), dir.filePath("missing.png"), dir.path()}) {
        SCOPED_TRACE(path.toStdString());
        EXPECT_FALSE(cache.image(path));
        EXPECT_EQ(cache.autoScrim(path), 0.0);
        EXPECT_EQ(cache.luminance(path), 0.5);
    }
    // The PNG signature is there but no image data follows, so a check of the first bytes alone
    // would accept this file.
    QFile junk(dir.filePath("junk.png"));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("\x89PNG\r\n\x1a\nnot really");
    junk.close();
    EXPECT_FALSE(cache.image(junk.fileName()));
    EXPECT_EQ(cache.autoScrim(junk.fileName()), 0.0);
}

// One path is used throughout, so the answers depend on what the cache kept from the step before:
// a failure must not stick, a success must.
TEST_F(SkinImageCacheTest, FailedLoadIsRetriedAndSuccessIsKeptForTheProcess) {
    const QString path = dir.filePath("bg.png");
    EXPECT_FALSE(cache.image(path));
    EXPECT_EQ(cache.luminance(path), 0.5);

    // The file appears later: the next redraw loads it.
    write("bg.png", filled({16, 16}, Qt::white));
    ASSERT_TRUE(cache.image(path));
    EXPECT_NEAR(cache.luminance(path), 1.0, 1e-9);

    // Replacing the file keeps the first image and luminance.
    write("bg.png", filled({4, 4}, Qt::black));
    // The new file is 4x4 and black, so a reload would show in both size and luminance.
    EXPECT_EQ(cache.image(path)->size(), QSize(16, 16));
    EXPECT_NEAR(cache.luminance(path), 1.0, 1e-9);
    EXPECT_NEAR(cache.autoScrim(path), 0.78, 1e-9);
    // Removing it too.
    QFile::remove(path);
    EXPECT_TRUE(cache.image(path));
}

TEST_F(SkinImageCacheTest, SharedInstanceIsOne) {
    EXPECT_EQ(&SkinImageCache::shared(), &SkinImageCache::shared());
}

// The 0.94 must leave no trace: without an image the card fill keeps the skin's own opacity.
TEST(SkinPalette, WithoutCustomImageTheSkinsOwnColoursAreUsed) {
    for (const Skin& skin : Skins::all()) {
        SCOPED_TRACE(skin.id.toStdString());
        const SkinPalette p = SkinPalette::derive(skin.id, QString(), 0.94);
        EXPECT_EQ(p.skin, skin);
        EXPECT_EQ(p.skinIsLight, skin.isLight);
        EXPECT_EQ(p.ink, skin.textPrimary);
        EXPECT_EQ(p.mute, skin.textSecondary);
        EXPECT_EQ(p.cardFill, skin.cardFill);
        EXPECT_EQ(p.cardStroke, skin.cardStroke);
        EXPECT_EQ(p.autoScrim, 0.0);
    }
    EXPECT_EQ(SkinPalette::derive(QStringLiteral("nope"), QString(), 0.94).skin.id, "forest");
}

TEST(SkinPalette, CustomImagePathSwitchesToLightOnDarkEvenWhenItDoesNotLoad) {
    QTemporaryDir dir;
    QImage white(8, 8, QImage::Format_RGB32);
    white.fill(Qt::white);
    const QString loads = dir.filePath("white.png");
    ASSERT_TRUE(white.save(loads));
    const struct {
        QString path;
        double scrim;
    } cases[] = {{loads, 0.78}, {dir.filePath("missing.png"), 0.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        const SkinPalette p = SkinPalette::derive(QStringLiteral("paper"), c.path, 0.7);
        EXPECT_EQ(p.skin.id, "paper");
        EXPECT_FALSE(p.skinIsLight);
        EXPECT_EQ(p.ink, QColor::fromRgbF(0.9f, 0.9f, 0.9f));
        EXPECT_EQ(p.mute, QColor::fromRgbF(0.64f, 0.64f, 0.64f));
        EXPECT_EQ(p.cardFill, QColor::fromRgbF(0.085f, 0.095f, 0.085f, 0.7f));
        EXPECT_EQ(p.cardStroke, QColor::fromRgbF(1.0f, 1.0f, 1.0f, 0.09f));
        EXPECT_NEAR(p.autoScrim, c.scrim, 1e-9);
    }
}

// The path is set so that the opacity counts at all. QColor::fromRgbF returns an invalid colour
// for an alpha outside 0 to 1, so -0.5 has to become 0 and 3.0 become 1; NaN must end up opaque.
TEST(SkinPalette, PanelOpacityOutsideTheRangeStillGivesAValidFill) {
    const struct {
        double stored;
        float alpha;
    } cases[] = {{-0.5, 0.0f}, {0.0, 0.0f}, {1.0, 1.0f}, {3.0, 1.0f}, {qQNaN(), 1.0f}};
    for (const auto& c : cases) {
        const QColor fill = SkinPalette::derive("forest", "/nowhere.png", c.stored).cardFill;
        EXPECT_TRUE(fill.isValid()) << c.stored;
        EXPECT_FLOAT_EQ(fill.alphaF(), c.alpha) << c.stored;
    }
}

} // namespace
