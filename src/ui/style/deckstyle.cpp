/*
 * Draws the deck's round discs with their shadows and captions, and supplies the fonts and text
 * colours that go with them. A disc is painted in layers: a blurred black image from a small
 * cache, then the gradient fill, then the rim. Sizing a button and drawing its caption use the
 * same two constants, so the size leaves room for the text line.
 */
#include "ui/style/deckstyle.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCache>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QWidget>
#include <cmath>

namespace murmelo::ui {

namespace {

// The caption under a transport disc.
constexpr qreal kCaptionGap = 8;
constexpr int kCaptionHeight = 16;

// One pass of a horizontal then vertical box blur over the alpha channel;
// three passes approximate a Gaussian well enough for a shadow.
void boxBlurAlpha(QImage& img, int radius) {
    if (radius <= 0)
        return;
    const int w = img.width();
    const int h = img.height();
    // The pass overwrites pixels that the moving window still has to subtract, so each row or
    // column is copied here first; the longer side fits both.
    std::vector<int> line(std::max(w, h));
    auto alphaAt = [&](int x, int y) { return qAlpha(img.pixel(x, y)); };
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x)
            line[x] = alphaAt(x, y);
        // The sum is built once, then each step adds the entering pixel and drops the leaving one,
        // so the cost per pixel does not grow with the radius. Clamping repeats the edge pixels:
        // with radius 1, alphas 0, 90, 90 give sums 90, 180, 270 and results 30, 60, 90.
        int sum = 0;
        for (int x = -radius; x <= radius; ++x)
            sum += line[std::clamp(x, 0, w - 1)];
        for (int x = 0; x < w; ++x) {
            img.setPixel(x, y, qRgba(0, 0, 0, sum / (2 * radius + 1)));
            sum +=
                line[std::clamp(x + radius + 1, 0, w - 1)] - line[std::clamp(x - radius, 0, w - 1)];
        }
    }
    // Columns are read back after the rows were blurred, which makes the blur two-dimensional.
    for (int x = 0; x < w; ++x) {
        for (int y = 0; y < h; ++y)
            line[y] = alphaAt(x, y);
        int sum = 0;
        for (int y = -radius; y <= radius; ++y)
            sum += line[std::clamp(y, 0, h - 1)];
        for (int y = 0; y < h; ++y) {
            img.setPixel(x, y, qRgba(0, 0, 0, sum / (2 * radius + 1)));
            sum +=
                line[std::clamp(y + radius + 1, 0, h - 1)] - line[std::clamp(y - radius, 0, h - 1)];
        }
    }
}

// A black disc of `diameter` blurred by `radius`, with `radius` × 2 of margin.
QImage shadowImage(qreal diameter, qreal radius, qreal dpr) {
    const QString key = QString::asprintf("%.2f/%.2f/%.2f", diameter, radius, dpr);
    // Each entry costs 1, so up to 16 images stay and the least recently used goes first.
    static QCache<QString, QImage> cache(16);
    if (QImage* hit = cache.object(key))
        return *hit;
    const qreal margin = radius * 2;
    // The side is in device pixels: diameter 40, radius 8 and ratio 2 give (40 + 32) * 2 = 144.
    const int side = int(std::ceil((diameter + 2 * margin) * dpr));
    QImage img(side, side, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    {
        // This scope ends the painter before the blur changes the pixels directly.
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::black);
        p.drawEllipse(QRectF(margin * dpr, margin * dpr, diameter * dpr, diameter * dpr));
    }
    // A blur "radius" reads as about two standard deviations; three box
    // passes of this size give that spread.
    const int box = std::max(1, int(std::lround(radius * dpr / 2.0)));
    // For the size above the box is 8, so three passes spread 24 pixels, inside the margin of 32.
    for (int i = 0; i < 3; ++i)
        boxBlurAlpha(img, box);
    // Set after painting, since the ellipse is already in device pixels; from here on the image
    // draws at its logical size.
    img.setDevicePixelRatio(dpr);
    cache.insert(key, new QImage(img));
    return img;
}

} // namespace

QFont DeckStyle::font(int pixelSize, QFont::Weight weight) {
    QFont f = QApplication::font();
    f.setPixelSize(pixelSize);
    f.setWeight(weight);
    return f;
}

QFont DeckStyle::monoFont(int pixelSize, QFont::Weight weight) {
    QFont f(QStringLiteral("Noto Sans Mono CJK SC"));
    f.setStyleHint(QFont::Monospace);
    f.setFamilies({QStringLiteral("Noto Sans Mono CJK SC"), QStringLiteral("DejaVu Sans Mono"),
                   QStringLiteral("monospace")});
    f.setPixelSize(pixelSize);
    f.setWeight(weight);
    return f;
}

bool DeckStyle::showsFocus(const QWidget* widget) {
    return widget->hasFocus() && widget->window()->testAttribute(Qt::WA_KeyboardFocusChange);
}

QColor DeckStyle::secondary(const SkinPalette& palette) {
    return palette.mute.isValid() ? palette.mute : QColor(128, 128, 128);
}

QColor DeckStyle::tertiary(const SkinPalette& palette) {
    QColor c = secondary(palette);
    // Scaling keeps the colour's own transparency: alpha 1.0 becomes 0.6, and 0.5 becomes 0.3.
    c.setAlphaF(c.alphaF() * 0.6f);
    return c;
}

void DeckStyle::paintDisc(QPainter& painter, const QPointF& centre, qreal diameter,
                          const QColor& color, qreal shadowOpacity, qreal shadowRadius) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const QImage shadow = shadowImage(diameter, shadowRadius, dpr);
    const qreal margin = shadowRadius * 2;
    // Multiplied, so an opacity set by the caller still counts; the restore below keeps it off the
    // disc itself.
    painter.setOpacity(painter.opacity() * shadowOpacity);
    painter.drawImage(
        QPointF(centre.x() - diameter / 2 - margin, centre.y() - diameter / 2 - margin + 2),
        shadow);
    painter.restore();

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF disc(centre.x() - diameter / 2, centre.y() - diameter / 2, diameter, diameter);
    QLinearGradient fill(disc.topLeft(), disc.bottomLeft());
    QColor top = color;
    // The gradient's alphas replace the one in `color`, so a translucent colour is painted no
    // fainter.
    top.setAlphaF(0.98f);
    QColor bottom = color;
    bottom.setAlphaF(0.62f);
    fill.setColorAt(0, top);
    fill.setColorAt(1, bottom);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawEllipse(disc);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(QColor::fromRgbF(1, 1, 1, 0.12f), 1.0));
    painter.drawEllipse(disc);
    painter.restore();
}

QSize DeckStyle::discButtonSize(qreal diameter, qreal margin) {
    const int side = int(std::ceil(diameter + 2 * margin));
    // The margin is not repeated below the disc, where the caption goes: diameter 40 and margin 16
    // give 72 wide and 64 + 16 = 80 high.
    return QSize(side, int(std::ceil(margin + diameter + kCaptionGap)) + kCaptionHeight);
}

void DeckStyle::paintDiscButtonFrame(QPainter& p, const QAbstractButton* button, qreal diameter,
                                     qreal margin, const QColor& caption) {
    if (showsFocus(button)) {
        // The ring lies 4 outside the disc, so the margin must be larger than that for it to fit.
        const QPointF centre(button->width() / 2.0, margin + diameter / 2);
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(caption, 1, Qt::DotLine));
        p.drawEllipse(centre, diameter / 2 + 4, diameter / 2 + 4);
    }

    p.setFont(font(11));
    p.setPen(caption);
    p.drawText(QRectF(0, margin + diameter + kCaptionGap, button->width(), kCaptionHeight),
               Qt::AlignHCenter | Qt::AlignTop, button->text());
}

} // namespace murmelo::ui
