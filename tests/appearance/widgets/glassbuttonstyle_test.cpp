/*
 * Checks the pixels and the style pointer that GlassButtonStyle::apply leaves on push buttons. The
 * buttons sit in a window that is never shown; grab() renders one into an image and near()
 * compares single pixels with the accent.
 */
#include "ui/style/glassbuttonstyle.h"

#include <QApplication>
#include <QImage>
#include <QPushButton>
#include <QWidget>
#include <gtest/gtest.h>

using namespace murmelo;

namespace {

const QColor accent(0xB0, 0x3B, 0x36);

// Without the DrawWindowBackground flag the transparent fill survives wherever the button paints
// nothing, so a rounded corner reads as alpha 0.
QImage grab(QPushButton& button) {
    QImage image(button.size(), QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    button.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

bool near(QColor a, QColor b, int tolerance = 3) {
    return std::abs(a.red() - b.red()) <= tolerance &&
           std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

// The accent's own grey is 98, (176 * 11 + 59 * 16 + 54 * 5) / 32, so the fill cannot pass for the
// label.
bool hasLightPixel(const QImage& image) {
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qGray(image.pixel(x, y)) > 200 && qAlpha(image.pixel(x, y)) == 255)
                return true;
    return false;
}

TEST(GlassButtonStyle, ProminentButtonIsAFlatAccentFillWithWhiteLabel) {
    QWidget window;
    QPushButton button(QStringLiteral("关闭"), &window);
    button.resize(120, 32);
    GlassButtonStyle::apply(&button, ButtonLook::prominent, accent);
    const QImage image = grab(button);
    // 8 pixels in from the sides and 4 from top and bottom: clear of the corners and the centred
    // label.
    for (QPoint p : {QPoint(8, 16), QPoint(111, 16), QPoint(60, 4), QPoint(60, 27)})
        EXPECT_TRUE(near(image.pixelColor(p), accent)) << p.x() << "," << p.y();
    EXPECT_TRUE(hasLightPixel(image));
    EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0); // rounded corner
}

TEST(GlassButtonStyle, StandardAndDisabledButtonsKeepTheBorderedLook) {
    QWidget window;
    QPushButton button(QStringLiteral("打开"), &window);
    button.resize(120, 32);
    GlassButtonStyle::apply(&button, ButtonLook::prominent, accent);
    GlassButtonStyle::apply(&button, ButtonLook::standard, accent);
    EXPECT_EQ(button.style(), QApplication::style());
    // The wide tolerance makes this stricter: some channel must be more than 30 away from the
    // accent.
    EXPECT_FALSE(near(grab(button).pixelColor(8, 16), accent, 30));

    GlassButtonStyle::apply(&button, ButtonLook::prominent, accent);
    button.setEnabled(false);
    // No apply() since setEnabled(), so the look has to follow the enabled state by itself.
    EXPECT_FALSE(near(grab(button).pixelColor(8, 16), accent, 30));
    button.setEnabled(true);
    EXPECT_TRUE(near(grab(button).pixelColor(8, 16), accent));
}

TEST(GlassButtonStyle, AccentCanChangeAndButtonsShareOneStyle) {
    QWidget window;
    QPushButton a(QStringLiteral("A"), &window);
    QPushButton b(QStringLiteral("B"), &window);
    a.resize(80, 30);
    GlassButtonStyle::apply(&a, ButtonLook::prominent, accent);
    GlassButtonStyle::apply(&b, ButtonLook::prominent, accent);
    EXPECT_EQ(a.style(), b.style());
    const QColor other(0xE4, 0x57, 0x2E);
    GlassButtonStyle::apply(&a, ButtonLook::prominent, other);
    EXPECT_TRUE(near(grab(a).pixelColor(8, 15), other));
    // A null button has to be survived; there is no result to compare.
    GlassButtonStyle::apply(nullptr, ButtonLook::prominent, other);
}

} // namespace
