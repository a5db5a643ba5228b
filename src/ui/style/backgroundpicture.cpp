/*
 * Renders the window background, either a blurred and darkened custom image or the skin's gradient
 * with its texture, and keeps the latest result. picture() compares the inputs with the stored key
 * and calls render() only when they differ; render() uses blur(), which runs boxPass() over rows
 * and columns in turn. Sizes and the blur radius arrive in logical units and are multiplied by the
 * device pixel ratio where real pixels matter.
 */
#include "ui/style/backgroundpicture.h"

#include "appearance/skinimagecache.h"
#include "appearance/textureoverlay.h"

#include <QLinearGradient>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <vector>

namespace murmelo::ui {

namespace {

/// One box pass of width 2r+1 along rows (or columns) of premultiplied ARGB,
/// edges clamped.
void boxPass(QImage& img, int r, bool horizontal) {
    const int w = img.width();
    const int h = img.height();
    const int lines = horizontal ? h : w;
    const int len = horizontal ? w : h;
    // Scan lines may be padded, so moving down a column uses the stride, not the width. Dividing
    // by 4 relies on the 32-bit format that blur() ensures.
    const qsizetype stridePx = img.bytesPerLine() / 4;
    auto* bits = reinterpret_cast<QRgb*>(img.bits());
    const qsizetype step = horizontal ? 1 : stridePx;
    std::vector<QRgb> src(static_cast<std::size_t>(len));
    const int window = 2 * r + 1;
    for (int line = 0; line < lines; ++line) {
        QRgb* first = horizontal ? bits + line * stridePx : bits + line;
        // The line is copied first because results overwrite it in place while the window still
        // needs the original pixels.
        for (int i = 0; i < len; ++i)
            src[static_cast<std::size_t>(i)] = first[i * step];
        auto px = [&](int i) { return src[static_cast<std::size_t>(std::clamp(i, 0, len - 1))]; };
        int sa = 0, sr = 0, sg = 0, sb = 0;
        for (int i = -r; i <= r; ++i) {
            const QRgb p = px(i);
            sa += qAlpha(p);
            sr += qRed(p);
            sg += qGreen(p);
            sb += qBlue(p);
        }
        // The sums slide along, so the cost per pixel doesn't depend on r. With r = 1 and values
        // 0, 30, 60, the first sum is 0 + 0 + 30, giving 10; dropping 0 and adding 60 gives 90 / 3
        // = 30, then 150 / 3 = 50. Averaging premultiplied channels keeps each colour at or below
        // its alpha.
        for (int i = 0; i < len; ++i) {
            first[i * step] = qRgba(sr / window, sg / window, sb / window, sa / window);
            const QRgb out = px(i - r);
            const QRgb in = px(i + r + 1);
            sa += qAlpha(in) - qAlpha(out);
            sr += qRed(in) - qRed(out);
            sg += qGreen(in) - qGreen(out);
            sb += qBlue(in) - qBlue(out);
        }
    }
}

} // namespace

const QImage& BackgroundPicture::picture(const Inputs& inputs) {
    // The returned reference is to the single cached picture, so a later call with other inputs
    // replaces what it shows.
    if (key_ && *key_ == inputs)
        return picture_;
    key_ = inputs;
    picture_ = render(inputs, SkinImageCache::shared().image(inputs.imagePath));
    ++renders_;
    return picture_;
}

void BackgroundPicture::blur(QImage& image, double radius) {
    if (radius <= 0.5 || image.isNull())
        return;
    if (image.format() != QImage::Format_ARGB32_Premultiplied)
        image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // Three box passes of width w approximate a Gaussian of sigma ~ w / 2.
    const int r = std::max(1, static_cast<int>(std::lround(radius / 2.0)));
    for (int pass = 0; pass < 3; ++pass) {
        boxPass(image, r, true);
        boxPass(image, r, false);
    }
}

QImage BackgroundPicture::render(const Inputs& in, const std::optional<QImage>& image) {
    const qreal dpr = in.devicePixelRatio > 0 ? in.devicePixelRatio : 1.0;
    const QSize logical = in.size.expandedTo(QSize(1, 1));
    QImage out(logical * dpr, QImage::Format_ARGB32_Premultiplied);
    // Set before the painter opens, so all drawing below uses logical coordinates.
    out.setDevicePixelRatio(dpr);
    out.fill(Qt::black);
    QPainter p(&out);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF area(QPointF(0, 0), QSizeF(logical));

    if (image && !image->isNull()) {
        // Blur on a reduced copy: a large radius costs the same as a small
        // one, and the enlargement below hides the softened edges.
        const double radius = std::max(0.0, in.blur);
        const double scale = 1.0 + radius / 70.0;
        // Caps the working radius at 3 pixels. For blur 30 at ratio 2, the radius is 60 and reduce
        // 0.05, so a 400 x 300 area is blurred at 40 x 30 instead of 800 x 600.
        const double reduce = radius * dpr > 3 ? 3 / (radius * dpr) : 1.0;
        const QSize work = (QSizeF(logical) * dpr * reduce).toSize().expandedTo(QSize(1, 1));
        QImage filled =
            image->scaled(work, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
        // The scaled image covers the work size and overhangs on one axis at most; the crop keeps
        // its middle. A 2:1 image for a 40 x 40 target becomes 80 x 40 and is cut from x = 20.
        filled = filled.copy((filled.width() - work.width()) / 2,
                             (filled.height() - work.height()) / 2, work.width(), work.height());
        BackgroundPicture::blur(filled, radius * dpr * reduce);
        p.save();
        // Scales about the centre, so the overflow is equal on opposite sides; blur 0 gives a
        // scale of 1.
        p.translate(area.center());
        p.scale(scale, scale);
        p.translate(-area.center());
        p.drawImage(area, filled);
        p.restore();
        p.fillRect(area,
                   QColor::fromRgbF(0, 0, 0, static_cast<float>(std::clamp(in.scrim, 0.0, 1.0))));
        QLinearGradient shade(area.topLeft(), area.bottomLeft());
        shade.setColorAt(0, QColor::fromRgbF(0, 0, 0, 0));
        shade.setColorAt(1, QColor::fromRgbF(0, 0, 0, 0.22f));
        p.fillRect(area, shade);
        return out;
    }

    // Reached when no image was loaded or it is null; blur and scrim have no effect here.
    QLinearGradient g(area.topLeft(), area.bottomLeft());
    g.setColorAt(0, in.skin.bgTop);
    g.setColorAt(1, in.skin.bgBottom);
    p.fillRect(area, g);
    TextureOverlay(in.skin.texture).paint(p, area.size());
    return out;
}

} // namespace murmelo::ui
