#include "ui/deck/deckbutton.h"

#include "ui/style/deckstyle.h"
#include "ui/widgets/symbols.h"

#include <QPainter>

namespace murmelo::ui {

namespace {

// The record button's disc is 4 px larger; both buttons share its height so
// the transport row does not jump when a recording starts.
constexpr qreal kMargin = 10;
constexpr qreal kSymbolSize = 19;

} // namespace

DeckButton::DeckButton(QWidget* parent)
    : QAbstractButton(parent) {
    setFocusPolicy(Qt::TabFocus);
}

void DeckButton::configure(const QString& symbol, const QColor& color, const QString& label,
                           const QString& help) {
    if (symbol_ == symbol && color_ == color && text() == label && toolTip() == help)
        return;
    symbol_ = symbol;
    color_ = color;
    setText(label);
    setAccessibleName(label);
    setToolTip(help);
    update();
}

void DeckButton::setCaptionColor(const QColor& color) {
    if (caption_ == color)
        return;
    caption_ = color;
    update();
}

QSize DeckButton::sizeHint() const {
    return DeckStyle::discButtonSize(kDiameter, kMargin);
}

void DeckButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF centre(width() / 2.0, kMargin + kDiameter / 2);
    DeckStyle::paintDisc(p, centre, kDiameter, color_, 0.40, 4);
    // The symbols are drawn in a square of the font size; 19 px semibold
    // glyphs fill about that square.
    const QRectF symbolRect(centre.x() - kSymbolSize / 2, centre.y() - kSymbolSize / 2, kSymbolSize,
                            kSymbolSize);
    Symbols::paint(p, symbolRect, symbol_, QColor::fromRgbF(1, 1, 1, 0.92f));

    DeckStyle::paintDiscButtonFrame(p, this, kDiameter, kMargin, caption_);
}

} // namespace murmelo::ui
