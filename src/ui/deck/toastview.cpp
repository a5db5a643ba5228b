/*
 * Shows a short-lived text bubble that slides and fades over its parent. showText stores the text,
 * sizes the widget, animates it in and starts a timer; when that fires and the text is unchanged,
 * text_ is cleared, textChanged is emitted and the bubble animates out and hides. Both directions
 * go through animate, which replaces whatever animation is still running and picks up from the
 * opacity it left.
 */
#include "ui/deck/toastview.h"

#include "appearance/surfaces.h"
#include "ui/style/uicolors.h"
#include "ui/widgets/symbols.h"

#include <QEasingCurve>
#include <QGraphicsOpacityEffect>
#include <QPainter>
#include <QParallelAnimationGroup>
#include <QPropertyAnimation>
#include <QTimer>

namespace murmelo::ui {

namespace {
constexpr int kIcon = 11;
constexpr int kSpacing = 7;
constexpr int kPadH = 14;
constexpr int kPadV = 8;
constexpr int kAnimMs = 200;

QFont toastFont(const QFont& base) {
    QFont f = base;
    f.setPixelSize(11);
    f.setWeight(QFont::Normal);
    return f;
}
} // namespace

ToastView::ToastView(QWidget* parent, int durationMs)
    : QWidget(parent)
    , durationMs_(durationMs) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAccessibleName(tr("保存提示"));
    opacity_ = new QGraphicsOpacityEffect(this);
    opacity_->setOpacity(0);
    setGraphicsEffect(opacity_);
    hide();
}

QSize ToastView::sizeHint() const {
    const QFontMetrics fm(toastFont(font()));
    // The text may take the parent's width less 120, but at least 80: a parent 1000 wide allows
    // 880. paintEvent elides what does not fit.
    const int maxText = parentWidget() ? std::max(80, parentWidget()->width() - 120) : 600;
    const int textW = std::min(fm.horizontalAdvance(text_), maxText);
    return {kPadH * 2 + kIcon + kSpacing + textW, kPadV * 2 + std::max(kIcon, fm.height())};
}

QPoint ToastView::restingPos() const {
    // Centres using the current width, so callers resize first: a bubble 300 wide in a parent 1000
    // wide rests at x = 350.
    const int w = parentWidget() ? parentWidget()->width() : width();
    return {(w - width()) / 2, kTopInset};
}

void ToastView::place() {
    resize(sizeHint());
    // A running animation sets the position itself, and its next frame would override a move made
    // here.
    if (!running_)
        move(restingPos());
}

void ToastView::setPalette(const SkinPalette& palette) {
    palette_ = palette;
    update();
}

void ToastView::showText(const QString& text) {
    text_ = text;
    setAccessibleDescription(text);
    emit textChanged(text_);
    // The size must be settled before animate, which derives its resting and off-screen positions
    // from it.
    resize(sizeHint());
    raise();
    show();
    animate(true);
    update();
    // With this as the context object, the callback is dropped if the bubble is destroyed before
    // the time is up.
    QTimer::singleShot(durationMs_, Qt::PreciseTimer, this, [this, text] {
        if (text_ != text)
            return;
        text_.clear();
        emit textChanged(text_);
        animate(false);
    });
}

void ToastView::animate(bool in) {
    // Stopping leaves opacity and position where they are. The old group then deletes itself
    // because it was started with DeleteWhenStopped, and the QPointer becomes null.
    if (running_)
        running_->stop();
    auto* group = new QParallelAnimationGroup(this);
    auto* fade = new QPropertyAnimation(opacity_, "opacity", group);
    fade->setDuration(kAnimMs);
    fade->setStartValue(opacity_->opacity());
    fade->setEndValue(in ? 1.0 : 0.0);
    fade->setEasingCurve(in ? QEasingCurve::OutCubic : QEasingCurve::InCubic);
    auto* slide = new QPropertyAnimation(this, "pos", group);
    slide->setDuration(kAnimMs);
    const QPoint rest = restingPos();
    const QPoint above(rest.x(), -height());
    // showText has already called show(), so it is the opacity that tells a fresh bubble, which
    // starts above the top edge, from one still on screen, which continues from where it is.
    slide->setStartValue(in ? (isVisible() && opacity_->opacity() > 0 ? pos() : above) : pos());
    slide->setEndValue(in ? rest : above);
    slide->setEasingCurve(fade->easingCurve());
    group->addAnimation(fade);
    group->addAnimation(slide);
    if (!in)
        connect(group, &QAbstractAnimation::finished, this, [this] {
            // Hide only if no new text has been set since the exit began.
            if (text_.isEmpty())
                hide();
        });
    running_ = group;
    group->start(QAbstractAnimation::DeleteWhenStopped);
}

void ToastView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset keeps the 1 px outline whole inside the widget.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // The bubble floats over the columns' own text, so it gets a backing in
    // the panel colour under the plain surface, or the texts would mix.
    QColor backing = palette_.cardFill.isValid() ? palette_.cardFill : QColor(Qt::white);
    // Raises a translucent fill to 94 % opacity and leaves a denser one alone: 0.5 becomes 0.94,
    // 1.0 stays.
    backing.setAlphaF(std::max<float>(backing.alphaF(), 0.94f));
    p.setPen(Qt::NoPen);
    p.setBrush(backing);
    p.drawRoundedRect(r, 12, 12);
    Surfaces::surface(p, r, 12, std::nullopt, Surfaces::primary(palette_.skinIsLight));
    if (palette_.cardStroke.isValid()) {
        p.setPen(QPen(palette_.cardStroke, 1));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(r, 12, 12);
    }
    const QFont f = toastFont(font());
    const QFontMetrics fm(f);
    const QRectF icon(kPadH, (height() - kIcon) / 2.0, kIcon, kIcon);
    Symbols::paint(p, icon, QStringLiteral("checkmark.circle.fill"), okGreen());
    const int textX = kPadH + kIcon + kSpacing;
    const int textW = width() - textX - kPadH;
    p.setFont(f);
    p.setPen(palette_.ink.isValid() ? palette_.ink : QColor(Qt::black));
    // text_ is already empty while the bubble leaves, so the accessible description supplies the
    // last text until it has faded.
    p.drawText(
        QRect(textX, 0, textW, height()), Qt::AlignVCenter | Qt::AlignLeft,
        fm.elidedText(text_.isEmpty() ? accessibleDescription() : text_, Qt::ElideMiddle, textW));
}

} // namespace murmelo::ui
