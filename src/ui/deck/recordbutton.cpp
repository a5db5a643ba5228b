#include "ui/deck/recordbutton.h"

#include "ui/style/deckstyle.h"

#include <QEvent>
#include <QPainter>
#include <cmath>
#include <numbers>

namespace murmelo::ui {

namespace {

// Room around the disc for the grown disc and its shadow.
constexpr qreal kMargin = 8;
constexpr qreal kResponse = 0.3;
constexpr qreal kDamping = 0.7;

} // namespace

RecordButton::RecordButton(QWidget* parent)
    : QAbstractButton(parent) {
    setText(tr("开始"));
    setAccessibleName(tr("开始"));
    setToolTip(tr("开始录制系统声音"));
    setFocusPolicy(Qt::TabFocus);
    setAttribute(Qt::WA_Hover);
    spring_.setInterval(16);
    connect(&spring_, &QTimer::timeout, this, &RecordButton::step);
    clock_.start();
}

void RecordButton::setAccent(const QColor& accent) {
    if (accent_ == accent)
        return;
    accent_ = accent;
    update();
}

void RecordButton::setCaptionColor(const QColor& color) {
    if (caption_ == color)
        return;
    caption_ = color;
    update();
}

void RecordButton::setHovered(bool on) {
    if (hovered_ == on)
        return;
    hovered_ = on;
    lastStepMs_ = clock_.elapsed();
    if (!spring_.isActive())
        spring_.start();
}

void RecordButton::step() {
    // A damped spring toward the target scale, integrated in small steps so
    // a late timer does not make it overshoot wildly.
    const qint64 now = clock_.elapsed();
    qreal dt = std::min<qreal>((now - lastStepMs_) / 1000.0, 0.05);
    lastStepMs_ = now;
    const qreal omega = 2 * std::numbers::pi / kResponse;
    const qreal target = targetScale();
    while (dt > 0) {
        const qreal h = std::min<qreal>(dt, 0.004);
        const qreal accel = -omega * omega * (scale_ - target) - 2 * kDamping * omega * velocity_;
        velocity_ += accel * h;
        scale_ += velocity_ * h;
        dt -= h;
    }
    if (std::abs(scale_ - target) < 1e-4 && std::abs(velocity_) < 1e-3) {
        scale_ = target;
        velocity_ = 0;
        spring_.stop();
    }
    update();
}

bool RecordButton::event(QEvent* e) {
    // Enter and leave reach a disabled widget too, so the hover effect
    // keeps following the pointer while clicks are refused.
    switch (e->type()) {
    case QEvent::Enter:
        setHovered(true);
        break;
    case QEvent::Leave:
        setHovered(false);
        break;
    default:
        break;
    }
    return QAbstractButton::event(e);
}

QSize RecordButton::sizeHint() const {
    return DeckStyle::discButtonSize(kDiameter, kMargin);
}

void RecordButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // A disabled button fades, as a plain button's label does.
    if (!isEnabled())
        p.setOpacity(0.45);
    const QPointF centre(width() / 2.0, kMargin + kDiameter / 2);
    p.save();
    p.translate(centre);
    p.scale(scale_, scale_);
    DeckStyle::paintDisc(p, QPointF(0, 0), kDiameter, accent_, 0.45, 5);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor::fromRgbF(1, 1, 1, 0.9f));
    p.drawEllipse(QPointF(0, 0), 8.5, 8.5);
    p.restore();

    DeckStyle::paintDiscButtonFrame(p, this, kDiameter, kMargin, caption_);
}

} // namespace murmelo::ui
