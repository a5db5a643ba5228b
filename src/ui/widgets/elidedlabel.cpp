/*
 * Shows one line of text, shortened to the current width at paint time while the full string stays
 * stored. A new text, width or font can change what fits, so each of them refreshes the tooltip,
 * and text and font also ask the layout for a new height.
 */
#include "ui/widgets/elidedlabel.h"

#include <QEvent>
#include <QPainter>
#include <QTextLayout>
#include <cmath>

namespace murmelo::ui {

ElidedLabel::ElidedLabel(Qt::TextElideMode mode, QWidget* parent)
    : QWidget(parent)
    , mode_(mode) {
    // The layout may make the label narrower than its hint, while its height stays at the hint.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
}

void ElidedLabel::setText(const QString& text) {
    if (text == text_)
        return;
    text_ = text;
    updateToolTip();
    updateGeometry();
    update();
}

void ElidedLabel::setColor(const QColor& color) {
    if (color == color_)
        return;
    color_ = color;
    update();
}

QString ElidedLabel::displayedText() const {
    return fontMetrics().elidedText(text_, mode_, width());
}

int ElidedLabel::lineHeight() const {
    // Characters the font lacks come from fallback fonts (CJK in a Latin
    // monospaced font) whose lines are taller; the line must hold them all,
    // or descenders are cut.
    QTextLayout layout(text_, font());
    layout.beginLayout();
    QTextLine line = layout.createLine();
    qreal height = fontMetrics().height();
    if (line.isValid()) {
        // The huge width keeps the text on one line, so its height covers the fonts used in the
        // whole string.
        line.setLineWidth(1e6);
        height = qMax(height, line.height());
    }
    layout.endLayout();
    return static_cast<int>(std::ceil(height));
}

QSize ElidedLabel::sizeHint() const {
    return {fontMetrics().horizontalAdvance(text_) + 1, lineHeight()};
}

QSize ElidedLabel::minimumSizeHint() const {
    return {0, lineHeight()};
}

void ElidedLabel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setPen(color_.isValid() ? color_ : palette().color(QPalette::WindowText));
    p.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, displayedText());
}

void ElidedLabel::resizeEvent(QResizeEvent* event) {
    updateToolTip();
    QWidget::resizeEvent(event);
}

void ElidedLabel::changeEvent(QEvent* event) {
    if (event->type() == QEvent::FontChange) {
        updateToolTip();
        updateGeometry();
    }
    QWidget::changeEvent(event);
}

void ElidedLabel::updateToolTip() {
    // An empty tooltip removes the old one once the text fits again.
    setToolTip(displayedText() == text_ ? QString() : text_);
}

} // namespace murmelo::ui
