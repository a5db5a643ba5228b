/*
 * Paints a round button and forwards its click as the context's skinPickerRequested signal.
 * Colours are read from the context at each paint, so a palette change needs only a repaint.
 */
#include "ui/sheets/skinbutton.h"

#include "appearance/surfaces.h"
#include "ui/style/settingsstyle.h"
#include "ui/viewcontext.h"
#include "ui/widgets/symbols.h"

#include <QPainter>

namespace murmelo::ui {

SkinButton::SkinButton(ViewContext& ctx, QWidget* parent)
    : QAbstractButton(parent)
    , ctx_(ctx) {
    setToolTip(tr("更换皮肤"));
    setAccessibleName(tr("更换皮肤"));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(this, &QAbstractButton::clicked, &ctx_, &ViewContext::skinPickerRequested);
    connect(&ctx_, &ViewContext::paletteChanged, this, qOverload<>(&QWidget::update));
}

void SkinButton::paintEvent(QPaintEvent*) {
    const SkinPalette& pal = ctx_.palette();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor primary = Surfaces::primary(pal.skinIsLight);
    // Stays empty at rest; a press (0.2) takes precedence over hovering (0.14).
    std::optional<QColor> tint;
    if (hover_ || isDown()) {
        QColor c = primary;
        c.setAlphaF(isDown() ? 0.2f : 0.14f);
        tint = c;
    }
    Surfaces::surfaceCapsule(p, QRectF(rect()), tint, primary);
    // The inset of 7 px matches sizeHint: a 26 px button leaves 12 px for the symbol.
    Symbols::paint(p, QRectF(rect()).adjusted(7, 7, -7, -7), QStringLiteral("paintpalette"),
                   settingsstyle::secondaryText(pal));
    // The ring only for keyboard focus, as the style draws it.
    if (hasFocus() && window()->testAttribute(Qt::WA_KeyboardFocusChange)) {
        p.setPen(QPen(palette().color(QPalette::Highlight), 1.5));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
    }
}

void SkinButton::enterEvent(QEnterEvent* event) {
    // paintEvent reads this flag, so each change of it is followed by update().
    hover_ = true;
    update();
    QAbstractButton::enterEvent(event);
}

void SkinButton::leaveEvent(QEvent* event) {
    hover_ = false;
    update();
    QAbstractButton::leaveEvent(event);
}

} // namespace murmelo::ui
