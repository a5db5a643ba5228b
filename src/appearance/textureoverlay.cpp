#include "appearance/textureoverlay.h"

#include <QBrush>
#include <QColor>
#include <QImage>
#include <QPainter>
#include <QPen>
#include <QRectF>
#include <cmath>
#include <cstdint>

namespace murmelo {

namespace {

// Knuth's MMIX linear congruential generator; wraps modulo 2^64.
constexpr std::uint64_t next(std::uint64_t s) {
    return s * 6364136223846793005ULL + 1442695040888963407ULL;
}

constexpr double fraction(std::uint64_t s) {
    return static_cast<double>(s % 1000) / 1000.0;
}

QColor white(double opacity) {
    return QColor::fromRgbF(1.0f, 1.0f, 1.0f, static_cast<float>(opacity));
}

// Linen repeats every 4 units both ways, so it is one fill with a 4 x 4 tile
// instead of hundreds of tall one-unit rectangles: Qt blends each of those
// as hundreds of one-pixel spans and hands them to its thread pool, which
// made a full window of linen cost over 100 ms. Source-over is associative,
// so compositing the threads into the tile first gives the same picture.
const QImage& linenTile() {
    static const QImage tile = [] {
        QImage t(4, 4, QImage::Format_ARGB32_Premultiplied);
        t.fill(Qt::transparent);
        QPainter p(&t);
        p.fillRect(QRectF(0, 0, 1, 4), white(0.025));
        p.fillRect(QRectF(0, 0, 4, 1), QColor::fromRgbF(0.0f, 0.0f, 0.0f, 0.06f));
        return t;
    }();
    return tile;
}

void linen(QPainter& p, double w, double h) {
    if (w <= 0 || h <= 0)
        return;
    // Nearest-neighbour scaling keeps the threads one unit wide on HiDPI.
    p.setRenderHint(QPainter::SmoothPixmapTransform, false);
    p.setBrushOrigin(0, 0);
    p.fillRect(QRectF(0, 0, w, h), QBrush(linenTile()));
}

void brushed(QPainter& p, double w, double h) {
    std::uint64_t s = 7;
    for (double y = 0; y < h; y += 2) {
        s = next(s);
        p.fillRect(QRectF(0, y, w, 1), white(static_cast<double>(s % 100) / 100.0 * 0.055));
    }
}

void scanlines(QPainter& p, double w, double h) {
    const QColor line = white(0.03);
    for (double y = 0; y < h; y += 3)
        p.fillRect(QRectF(0, y, w, 1), line);
}

void grain(QPainter& p, double w, double h) {
    std::uint64_t s = 42;
    for (int i = 0; i < 4200; ++i) {
        s = next(s);
        const double x = w * fraction(s);
        s = next(s);
        const double y = h * fraction(s);
        p.fillRect(QRectF(x, y, 1.2, 1.2), white(static_cast<double>(s % 26) / 1200.0));
    }
}

void bubbles(QPainter& p, double w, double h) {
    QPen ring(white(0.22));
    ring.setWidthF(1.5);
    const QColor fill = white(0.10);
    std::uint64_t s = 11;
    for (int i = 0; i < 26; ++i) {
        const std::uint64_t s1 = next(s);
        const std::uint64_t s2 = next(s1);
        const std::uint64_t s3 = next(s2);
        const double r = static_cast<double>(s3 % 40) + 8;
        const QRectF square(w * fraction(s1) - r, h * fraction(s2) - r, 2 * r, 2 * r);
        p.setPen(ring);
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(square);
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawEllipse(square.adjusted(2, 2, -2, -2));
        s = s3;
    }
}

void dots(QPainter& p, double w, double h) {
    const QColor a = QColor::fromRgbF(0.90f, 0.45f, 0.20f, 0.22f);
    const QColor b = QColor::fromRgbF(0.24f, 0.52f, 0.72f, 0.22f);
    p.setPen(Qt::NoPen);
    for (int i = 0;; ++i) {
        const double y = 26.0 * i;
        if (y >= h)
            break;
        const double x0 = i % 2 == 0 ? 0.0 : 13.0;
        for (int j = 0;; ++j) {
            const double x = x0 + 26.0 * j;
            if (x >= w)
                break;
            p.setBrush((i + j) % 2 == 0 ? a : b);
            p.drawEllipse(QPointF(x, y), 4.0, 4.0);
        }
    }
}

void stars(QPainter& p, double w, double h) {
    p.setPen(Qt::NoPen);
    std::uint64_t s = 99;
    for (int i = 0; i < 150; ++i) {
        const double d = i % 17 == 0 ? 3.6 : 2.0;
        const std::uint64_t s1 = next(s);
        const std::uint64_t s2 = next(s1);
        const std::uint64_t s3 = next(s2);
        p.setBrush(white(static_cast<double>(s3 % 55) / 100.0 + 0.15));
        p.drawEllipse(QRectF(w * fraction(s1), h * fraction(s2), d, d));
        s = s3;
    }
}

} // namespace

void TextureOverlay::paint(QPainter& painter, QSizeF size) const {
    // NaN and negative extents would otherwise draw mirrored shapes.
    const double w = std::isfinite(size.width()) && size.width() > 0 ? size.width() : 0.0;
    const double h = std::isfinite(size.height()) && size.height() > 0 ? size.height() : 0.0;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    switch (kind) {
    case TextureKind::none:
        break;
    case TextureKind::linen:
        linen(painter, w, h);
        break;
    case TextureKind::brushed:
        brushed(painter, w, h);
        break;
    case TextureKind::scanlines:
        scanlines(painter, w, h);
        break;
    case TextureKind::grain:
        grain(painter, w, h);
        break;
    case TextureKind::bubbles:
        bubbles(painter, w, h);
        break;
    case TextureKind::dots:
        dots(painter, w, h);
        break;
    case TextureKind::stars:
        stars(painter, w, h);
        break;
    }
    painter.restore();
}

} // namespace murmelo
