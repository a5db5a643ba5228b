/*
 * Paints a fixed-size track with a knob and turns clicks into requests. A click reaches
 * nextCheckState(), which emits toggleRequested() and leaves the checked state alone; the knob
 * moves once setChecked() changes that state and triggers a repaint.
 */
#include "ui/widgets/toggleswitch.h"

#include <QPainter>

namespace murmelo::ui {

ToggleSwitch::ToggleSwitch(QWidget* parent)
    : QAbstractButton(parent) {
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void ToggleSwitch::setOnColor(const QColor& color) {
    onColor_ = color;
    update();
}

void ToggleSwitch::setOffColor(const QColor& color) {
    offColor_ = color;
    update();
}

QSize ToggleSwitch::sizeHint() const {
    return {28, 16};
}

// QAbstractButton calls this when a click lands, and its own version would flip the state, so the
// base is not called here.
void ToggleSwitch::nextCheckState() {
    emit toggleRequested(!isChecked());
}

void ToggleSwitch::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QSizeF s = sizeHint();
    const QRectF track(QPointF((width() - s.width()) / 2.0, (height() - s.height()) / 2.0), s);
    QColor fill = isChecked() ? onColor_ : offColor_;
    if (!isEnabled())
        fill.setAlphaF(fill.alphaF() * 0.5f);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(track, track.height() / 2, track.height() / 2);
    const qreal d = track.height() - 4;
    // For the 28 by 16 track d is 12: measured from the track's left edge, the knob starts at 2
    // when off and at 28 - 2 - 12 = 14 when on.
    const qreal x = isChecked() ? track.right() - 2 - d : track.left() + 2;
    p.setBrush(QColor(0, 0, 0, 40));
    p.drawEllipse(QRectF(x, track.top() + 2.5, d, d));
    p.setBrush(Qt::white);
    p.drawEllipse(QRectF(x, track.top() + 2, d, d));
    if (hasFocus()) {
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(onColor_, 1.5));
        p.drawRoundedRect(track.adjusted(-1.5, -1.5, 1.5, 1.5), track.height() / 2 + 1.5,
                          track.height() / 2 + 1.5);
    }
}

} // namespace murmelo::ui
