/*
 * Draws a mark in one tint as a clickable button. The first paint after setMark scales and tints
 * the mark into a cached copy, which later paints reuse while the pixel size stays the same.
 */
#include "ui/deck/brandbutton.h"

#include "ui/style/deckstyle.h"

#include <QPainter>

namespace murmelo::ui {

BrandButton::BrandButton(const QColor& tint, QWidget* parent)
    : QAbstractButton(parent)
    , tint_(tint) {
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setAccessibleName(tr("打开 Murmelo 网站"));
}

void BrandButton::setMark(const QImage& mark) {
    mark_ = mark;
    // The paint compares sizes alone, so a new mark of the same size would keep showing the old
    // copy without this reset.
    tinted_ = QImage();
    update();
}

void BrandButton::paintEvent(QPaintEvent*) {
    const QRectF inner = QRectF(rect()).adjusted(kPadX, kPadY, -kPadX, -kPadY);
    if (mark_.isNull() || inner.isEmpty())
        return;
    const qreal dpr = devicePixelRatioF();
    const QSize px = (inner.size() * dpr).toSize();
    if (tinted_.size() != px) {
        // Scaling first and tinting after keeps the edges smooth.
        tinted_ = mark_.scaled(px, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                      .convertToFormat(QImage::Format_ARGB32_Premultiplied);
        QPainter t(&tinted_);
        // SourceIn keeps the copy's alpha and swaps its colours for the tint.
        t.setCompositionMode(QPainter::CompositionMode_SourceIn);
        t.fillRect(tinted_.rect(), tint_);
        tinted_.setDevicePixelRatio(dpr);
    }
    QPainter p(this);
    p.drawImage(inner.topLeft(), tinted_);
    if (DeckStyle::showsFocus(this)) {
        QColor ring = tint_;
        ring.setAlphaF(0.5f);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(ring, 1, Qt::DotLine));
        p.drawRoundedRect(inner.adjusted(-3, -3, 3, 3), 3, 3);
    }
}

} // namespace murmelo::ui
