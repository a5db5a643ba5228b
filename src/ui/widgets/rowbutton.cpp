/*
 * Lays out and paints a single row with its own font, colour and symbols. The setters store values
 * that sizeHint() measures and paintEvent() draws. Both walk the same parts, padding, symbols,
 * spacing and text, so a change to the layout in one calls for the same change in the other.
 */
#include "ui/widgets/rowbutton.h"

#include "ui/widgets/symbols.h"

#include <QFontMetrics>
#include <QPainter>

namespace murmelo::ui {

// Font and text colour are copied from the widget once, so later font or palette changes do not
// reach the text; setTextStyle() replaces them.
RowButton::RowButton(const QString& text, QWidget* parent)
    : QAbstractButton(parent)
    , font_(font())
    , color_(palette().color(QPalette::WindowText)) {
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setLabel(text);
}

// Go through this rather than setText() alone, which would leave the accessible name behind.
void RowButton::setLabel(const QString& text) {
    setText(text);
    setAccessibleName(text);
    updateGeometry();
    update();
}

void RowButton::setTextStyle(const QFont& font, const QColor& color) {
    font_ = font;
    color_ = color;
    updateGeometry();
    update();
}

void RowButton::setLeadingSymbol(const QString& name, int px, const QColor& color) {
    leading_ = {name, px, color};
    updateGeometry();
    update();
}

void RowButton::setTrailingSymbol(const QString& name, int px, const QColor& color) {
    trailing_ = {name, px, color};
    updateGeometry();
    update();
}

void RowButton::setPadding(int horizontal, int vertical) {
    padH_ = horizontal;
    padV_ = vertical;
    updateGeometry();
}

void RowButton::setFill(const QColor& fill, qreal radius) {
    fill_ = fill;
    radius_ = radius;
    update();
}

void RowButton::setSpacing(int spacing) {
    spacing_ = spacing;
    updateGeometry();
}

QSize RowButton::sizeHint() const {
    const QFontMetrics fm(font_);
    int w = 2 * padH_ + fm.horizontalAdvance(text());
    int h = fm.height();
    // A symbol without a name costs neither its size nor the spacing. With the default padding and
    // spacing, 60 px of text gives 76, and a 12 px leading symbol makes it 76 + 12 + 7 = 95.
    if (!leading_.name.isEmpty()) {
        w += leading_.px + spacing_;
        h = std::max(h, leading_.px);
    }
    if (!trailing_.name.isEmpty()) {
        w += trailing_.px + spacing_;
        h = std::max(h, trailing_.px);
    }
    return {w, h + 2 * padV_};
}

void RowButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QColor fill = fill_;
    if (hover_ || isDown()) {
        if (fill.isValid()) {
            // A set fill keeps its hue and gains opacity, capped at 1: alpha 0.5 becomes 0.8 on
            // hover and, from 1.1, 1.0 when pressed.
            fill.setAlphaF(std::min(1.0f, fill.alphaF() * (isDown() ? 2.2f : 1.6f)));
        } else {
            fill = color_;
            fill.setAlphaF(isDown() ? 0.14f : 0.08f);
        }
    }
    if (fill.isValid()) {
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawRoundedRect(r, radius_, radius_);
    }
    // The symbols take their share from either end and the text gets the rest. QRect::right() is
    // the last pixel inside, hence the + 1 and - 1 below. At width 200 with the default padding
    // this spans 8 to 191; a 16 px leading icon covers 8 to 23 and moves the left edge to 31.
    QRect content = rect().adjusted(padH_, padV_, -padH_, -padV_);
    if (!leading_.name.isEmpty()) {
        const QRect icon(content.left(), content.center().y() - leading_.px / 2 + 1, leading_.px,
                         leading_.px);
        Symbols::paint(p, icon, leading_.name, leading_.color);
        content.setLeft(icon.right() + 1 + spacing_);
    }
    if (!trailing_.name.isEmpty()) {
        const QRect icon(content.right() + 1 - trailing_.px,
                         content.center().y() - trailing_.px / 2 + 1, trailing_.px, trailing_.px);
        Symbols::paint(p, icon, trailing_.name, trailing_.color);
        content.setRight(icon.left() - 1 - spacing_);
    }
    p.setFont(font_);
    p.setPen(color_);
    const QFontMetrics fm(font_);
    p.drawText(content, Qt::AlignLeft | Qt::AlignVCenter,
               fm.elidedText(text(), Qt::ElideRight, content.width()));
    // The ring only for keyboard focus, as the style draws it.
    if (hasFocus() && window()->testAttribute(Qt::WA_KeyboardFocusChange)) {
        QColor ring = palette().color(QPalette::Highlight);
        p.setPen(QPen(ring, 1.5));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(r, radius_, radius_);
    }
}

void RowButton::enterEvent(QEnterEvent* event) {
    hover_ = true;
    update();
    QAbstractButton::enterEvent(event);
}

void RowButton::leaveEvent(QEvent* event) {
    hover_ = false;
    update();
    QAbstractButton::leaveEvent(event);
}

} // namespace murmelo::ui
