/*
 * Paints translucent panels and derives button palettes. Both panel functions choose a radius and
 * a fill, then hand over to fillRounded, which does the drawing and leaves the painter's state as
 * it found it. glassButton paints nothing; it returns an adjusted copy of the palette.
 */
#include "appearance/surfaces.h"

#include <QPainter>
#include <algorithm>

namespace murmelo {

namespace {

void fillRounded(QPainter& painter, const QRectF& rect, qreal radius, const QColor& fill) {
    if (rect.isEmpty())
        return;
    // The empty check above guarantees a positive upper bound, and std::clamp needs one no lower
    // than 0. A 100 x 20 rectangle asked for radius 16 gets 10.
    const qreal r = std::clamp(radius, 0.0, std::min(rect.width(), rect.height()) / 2);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(rect, r, r);
    painter.restore();
}

// Replaces the alpha instead of multiplying it, working on a copy of the caller's colour.
QColor withOpacity(QColor c, float opacity) {
    c.setAlphaF(opacity);
    return c;
}

} // namespace

QColor Surfaces::primary(bool lightScheme) {
    return lightScheme ? QColor(Qt::black) : QColor(Qt::white);
}

void Surfaces::surface(QPainter& painter, const QRectF& rect, qreal cornerRadius,
                       const std::optional<QColor>& tint, const QColor& primary) {
    fillRounded(painter, rect, cornerRadius, tint.value_or(withOpacity(primary, 0.06f)));
}

void Surfaces::surfaceCapsule(QPainter& painter, const QRectF& rect,
                              const std::optional<QColor>& tint, const QColor& primary) {
    fillRounded(painter, rect, std::min(rect.width(), rect.height()) / 2,
                tint.value_or(withOpacity(primary, 0.08f)));
}

QPalette Surfaces::glassButton(const QPalette& base, ButtonLook look, const QColor& accent) {
    QPalette palette = base;
    if (look == ButtonLook::standard)
        return palette;
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        palette.setColor(group, QPalette::Button, accent);
        palette.setColor(group, QPalette::ButtonText, Qt::white);
    }
    return palette;
}

} // namespace murmelo
