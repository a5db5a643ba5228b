/*
 * Wraps and paints text with QTextLayout. layoutHeight() serves heightForWidth(), sizeHint() and
 * lineCount(), and paintEvent() repeats its loop to place the lines. The two loops must use the
 * same wrap option and leading, or the reserved height would not match what is drawn. No layout is
 * cached; each call builds its own.
 */
#include "ui/widgets/wraplabel.h"

#include <QEvent>
#include <QPainter>
#include <QTextLayout>
#include <QTextOption>
#include <cmath>

namespace murmelo::ui {

namespace {

QTextOption wrapOption() {
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    return option;
}

} // namespace

WrapLabel::WrapLabel(QWidget* parent)
    : QWidget(parent) {
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void WrapLabel::setText(const QString& text) {
    if (text == text_)
        return;
    text_ = text;
    // QTextLayout breaks lines only at the Unicode line separator.
    laidOut_ = QString(text).replace(QLatin1Char('\n'), QChar::LineSeparator);
    setAccessibleName(text);
    updateGeometry();
    update();
}

void WrapLabel::setColor(const QColor& color) {
    if (color == color_)
        return;
    color_ = color;
    update();
}

qreal WrapLabel::layoutHeight(int width, int* lines) const {
    if (text_.isEmpty() || width <= 0) {
        if (lines)
            *lines = 0;
        return 0;
    }
    QTextLayout layout(laidOut_, font());
    layout.setTextOption(wrapOption());
    layout.beginLayout();
    qreal height = 0;
    int count = 0;
    const qreal leading = fontMetrics().leading();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        // QTextLine::height() leaves the leading out by default, so it is added between lines but
        // not before the first: three 17 px lines with a leading of 2 give 55.
        height += (count > 0 ? leading : 0) + line.height();
        ++count;
    }
    layout.endLayout();
    if (lines)
        *lines = count;
    return height;
}

// Rounds up, since 54.2 cut to 54 could clip the last line.
int WrapLabel::heightForWidth(int width) const {
    return static_cast<int>(std::ceil(layoutHeight(width)));
}

// The extra pixel leaves room for a fraction that the whole-number advance may round away, which
// could otherwise wrap the end of a one-line text.
QSize WrapLabel::sizeHint() const {
    // Prefers the width of the text on one line; the layout gives it less
    // and asks heightForWidth for the height that needs.
    const int w = fontMetrics().horizontalAdvance(text_) + 1;
    return {w, heightForWidth(w)};
}

// A zero width lets a layout narrow the label freely, which works because lines may break
// anywhere.
QSize WrapLabel::minimumSizeHint() const {
    return {0, text_.isEmpty() ? 0 : fontMetrics().height()};
}

int WrapLabel::lineCount() const {
    int lines = 0;
    layoutHeight(width(), &lines);
    return lines;
}

void WrapLabel::paintEvent(QPaintEvent*) {
    if (text_.isEmpty())
        return;
    QPainter p(this);
    p.setPen(color_.isValid() ? color_ : palette().color(QPalette::WindowText));
    QTextLayout layout(laidOut_, font());
    layout.setTextOption(wrapOption());
    layout.beginLayout();
    qreal y = 0;
    const qreal leading = fontMetrics().leading();
    bool first = true;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width());
        if (!first)
            y += leading;
        line.setPosition(QPointF(0, y));
        y += line.height();
        first = false;
    }
    layout.endLayout();
    layout.draw(&p, QPointF(0, 0));
}

// Layouts read font() each time, so a new font needs only a fresh size query and a repaint.
void WrapLabel::changeEvent(QEvent* event) {
    if (event->type() == QEvent::FontChange) {
        updateGeometry();
        update();
    }
    QWidget::changeEvent(event);
}

} // namespace murmelo::ui
