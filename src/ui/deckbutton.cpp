#include "ui/deckbutton.h"

#include "ui/deckstyle.h"
#include "ui/symbols.h"

#include <QPainter>
#include <cmath>

namespace murmelo::ui {

namespace {

// The record button's disc is 4 px larger; both buttons share its height so
// the transport row does not jump when a recording starts.
constexpr qreal kMargin = 10;
constexpr qreal kCaptionGap = 8;
constexpr int kCaptionHeight = 16;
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
    const int side = int(std::ceil(kDiameter + 2 * kMargin));
    return QSize(side, int(std::ceil(kMargin + kDiameter + kCaptionGap)) + kCaptionHeight);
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

    if (DeckStyle::showsFocus(this)) {
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(caption_, 1, Qt::DotLine));
        p.drawEllipse(centre, kDiameter / 2 + 4, kDiameter / 2 + 4);
    }

    p.setFont(DeckStyle::font(11));
    p.setPen(caption_);
    p.drawText(QRectF(0, kMargin + kDiameter + kCaptionGap, width(), kCaptionHeight),
               Qt::AlignHCenter | Qt::AlignTop, text());
}

} // namespace murmelo::ui
