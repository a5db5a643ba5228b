/*
 * Draws a line of text as a button whose colour follows the pointer. event() keeps hovered_
 * current and requests a repaint, and textColor() derives from it the colour that paintEvent uses
 * for both the text and the focus line.
 */
#include "ui/deck/versionbutton.h"

#include "ui/style/deckstyle.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPainter>

namespace murmelo::ui {

VersionButton::VersionButton(const QString& text, QWidget* parent)
    : QAbstractButton(parent) {
    setText(text);
    setAccessibleName(text);
    setToolTip(tr("点击查看关于Murmelo"));
    setFocusPolicy(Qt::TabFocus);
    // The widget's own cursor is shown while the pointer is over it and
    // given back when it leaves, so it can never be left behind.
    setCursor(Qt::PointingHandCursor);
}

void VersionButton::setSecondaryColor(const QColor& color) {
    if (secondary_ == color)
        return;
    secondary_ = color;
    update();
}

QColor VersionButton::textColor() const {
    QColor c = secondary_;
    // Scales the colour's own alpha instead of replacing it: 0.5 becomes 0.3 at rest.
    if (!hovered_)
        c.setAlphaF(c.alphaF() * 0.6f);
    return c;
}

bool VersionButton::event(QEvent* e) {
    if (e->type() == QEvent::Enter || e->type() == QEvent::Leave) {
        hovered_ = e->type() == QEvent::Enter;
        update();
    }
    // Enter and leave are passed on as well, so the base class keeps its normal handling.
    return QAbstractButton::event(e);
}

QSize VersionButton::sizeHint() const {
    // Must be the font paintEvent uses, or the measured width would not match the text.
    const QFontMetrics fm(DeckStyle::monoFont(9));
    return QSize(fm.horizontalAdvance(text()) + 4, fm.height() + 2);
}

void VersionButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setFont(DeckStyle::monoFont(9));
    p.setPen(textColor());
    p.drawText(rect(), Qt::AlignRight | Qt::AlignVCenter, text());
    if (DeckStyle::showsFocus(this)) {
        p.setPen(QPen(textColor(), 1, Qt::DotLine));
        p.drawLine(QPointF(0, height() - 0.5), QPointF(width(), height() - 0.5));
    }
}

} // namespace murmelo::ui
