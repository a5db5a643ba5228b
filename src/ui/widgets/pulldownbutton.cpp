/*
 * Measures and paints a text-only tool button by hand instead of through the style. The title
 * passes through shownText(), which elides it to the set limit; sizeHint(), the tooltip test and
 * paintEvent() share that result, so the reserved width and the drawn text agree. The setters
 * store their values and request a repaint or a new layout.
 */
#include "ui/widgets/pulldownbutton.h"

#include "ui/widgets/symbols.h"

#include <QEvent>
#include <QHelpEvent>
#include <QPainter>
#include <QToolTip>

namespace murmelo::ui {

namespace {

constexpr int kChevron = 8;
constexpr int kGap = 5;

} // namespace

PullDownButton::PullDownButton(QWidget* parent)
    : QToolButton(parent) {
    setPopupMode(QToolButton::InstantPopup);
    setToolButtonStyle(Qt::ToolButtonTextOnly);
    setAutoRaise(true);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void PullDownButton::setColors(const QColor& text, const QColor& chevron) {
    text_ = text;
    chevron_ = chevron;
    update();
}

void PullDownButton::setMaximumTextWidth(int width) {
    maxTextWidth_ = width;
    updateGeometry();
}

QString PullDownButton::shownText() const {
    return fontMetrics().elidedText(text(), Qt::ElideRight, maxTextWidth_);
}

QSize PullDownButton::sizeHint() const {
    // The two spare pixels go one beside the text and one right of the chevron: a 100 px title
    // gives 100 + 5 + 8 + 2 = 115, of which paintEvent() leaves 101 for the text.
    return {fontMetrics().horizontalAdvance(shownText()) + kGap + kChevron + 2,
            qMax(18, fontMetrics().height() + 2)};
}

bool PullDownButton::event(QEvent* e) {
    // A tooltip set explicitly takes precedence, and a title that fits falls through to the base
    // class.
    if (e->type() == QEvent::ToolTip && toolTip().isEmpty() && shownText() != text()) {
        QToolTip::showText(static_cast<QHelpEvent*>(e)->globalPos(), text(), this);
        return true;
    }
    return QToolButton::event(e);
}

void PullDownButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor ink = text_.isValid() ? text_ : palette().color(QPalette::ButtonText);
    if (isDown())
        ink.setAlphaF(ink.alphaF() * 0.6f);
    const QRect textRect(0, 0, width() - kGap - kChevron - 1, height());
    p.setPen(ink);
    p.setFont(font());
    p.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shownText());
    const QRectF chevron(width() - kChevron - 1, (height() - kChevron) / 2.0 + 1, kChevron,
                         kChevron);
    // Without a valid colour of its own the chevron takes the ink, pressed dimming included.
    Symbols::paint(p, chevron, QStringLiteral("chevron.down"), chevron_.isValid() ? chevron_ : ink);
    if (hasFocus() && focusPolicy() != Qt::NoFocus) {
        p.setPen(QPen(ink, 1, Qt::DotLine));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
    }
}

} // namespace murmelo::ui
