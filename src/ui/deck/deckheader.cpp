/*
 * Lays out the clock, lamp and remaining time in one row and keeps them in step with the values
 * passed to setState. That method sets the texts and what is visible, and calls restyle only when
 * the recording or paused flag changes. The lamp's dot is not a widget: paintEvent draws it on the
 * header itself, in a margin the constructor reserves, and takes its colour from the lamp text's
 * palette, so dot and word match.
 */
#include "ui/deck/deckheader.h"

#include "ui/deck/deckformat.h"
#include "ui/style/deckstyle.h"
#include "ui/style/uicolors.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

namespace murmelo::ui {

namespace {

constexpr int kDot = 7;
constexpr int kDotGap = 5;

// Alpha is written as a fraction with three decimals, so black at 0.55 becomes
// "rgba(0,0,0,0.550)".
QString rgba(const QColor& c) {
    return QStringLiteral("rgba(%1,%2,%3,%4)")
        .arg(c.red())
        .arg(c.green())
        .arg(c.blue())
        .arg(c.alphaF(), 0, 'f', 3);
}

QColor textColorOf(const QLabel* label) {
    return label->palette().color(QPalette::WindowText);
}

// Changes a copy of the label's own palette, so its other colour roles stay as they were.
void setTextColor(QLabel* label, const QColor& c) {
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, c);
    label->setPalette(pal);
}

} // namespace

DeckHeader::DeckHeader(QWidget* parent)
    : QWidget(parent) {
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);

    clock_ = new QLabel(QStringLiteral("00:00"), this);
    clock_->setObjectName(QStringLiteral("deckClock"));
    clock_->setFont(DeckStyle::monoFont(25, QFont::Bold));
    clock_->setAlignment(Qt::AlignCenter);
    // The dark plate behind the digits with its faint rim; the padding is
    // the plate's inset around the text.
    clock_->setStyleSheet(QStringLiteral("QLabel#deckClock { background: %1; border: 1px solid %2;"
                                         " border-radius: 6px; padding: 4px 11px; color: %3; }")
                              .arg(rgba(QColor::fromRgbF(0, 0, 0, 0.55f)),
                                   rgba(QColor::fromRgbF(1, 1, 1, 0.06f)),
                                   rgba(QColor::fromRgbF(0.47f, 0.75f, 0.47f))));
    clock_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    row->addWidget(clock_, 0, Qt::AlignVCenter);

    lamp_ = new QWidget(this);
    auto* lampRow = new QHBoxLayout(lamp_);
    // The header paints the lamp's dot in this left margin (paintEvent).
    lampRow->setContentsMargins(kDot + kDotGap, 0, 0, 0);
    lampRow->setSpacing(0);
    lampText_ = new QLabel(lamp_);
    lampText_->setFont(DeckStyle::font(9, QFont::DemiBold));
    lampRow->addWidget(lampText_, 0, Qt::AlignVCenter);
    row->addWidget(lamp_, 0, Qt::AlignVCenter);

    row->addStretch(1);

    remaining_ = new QLabel(this);
    remaining_->setFont(DeckStyle::monoFont(10));
    row->addWidget(remaining_, 0, Qt::AlignVCenter);

    lamp_->hide();
    remaining_->hide();
    // Needs lampText_ and remaining_ to exist, so it comes after both are created.
    restyle();
}

void DeckHeader::setState(bool recording, bool paused, double elapsed, int limitMinutes) {
    const QString clock = recording ? timeString(elapsed) : QStringLiteral("00:00");
    // Calls can come far more often than the shown second changes; equal text is skipped.
    if (clock_->text() != clock) {
        clock_->setText(clock);
        clock_->setAccessibleName(clock);
    }
    // Must be compared before the two fields are overwritten below; restyle in turn reads the new
    // paused_.
    const bool restyleLamp = recording_ != recording || paused_ != paused;
    recording_ = recording;
    paused_ = paused;
    lamp_->setVisible(recording);
    if (restyleLamp)
        restyle();

    const bool showRemaining = recording && limitMinutes > 0;
    // With a limit of 90 minutes and 3725 s elapsed, 5400 - 3725 = 1675 s reads "27:55". Past the
    // limit the difference is held at zero.
    if (showRemaining) {
        const QString text =
            tr("剩 %1").arg(timeString(std::max(limitMinutes * 60.0 - elapsed, 0.0)));
        if (remaining_->text() != text)
            remaining_->setText(text);
    }
    remaining_->setVisible(showRemaining);
}

void DeckHeader::setColors(const QColor& accent, const QColor& secondary) {
    accent_ = accent;
    secondary_ = secondary;
    restyle();
}

void DeckHeader::restyle() {
    const QColor lamp = paused_ ? amber() : accent_;
    if (textColorOf(lampText_) != lamp) {
        setTextColor(lampText_, lamp);
        // The dot belongs to the header, so repainting the label alone would leave it in the old
        // colour.
        update();
    }
    lampText_->setText(paused_ ? QStringLiteral("PAUSE") : QStringLiteral("REC"));
    setTextColor(remaining_, secondary_);
}

void DeckHeader::paintEvent(QPaintEvent*) {
    if (!lamp_->isVisible())
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(textColorOf(lampText_));
    // The label's geometry is relative to lamp_; shifting it by the lamp's position gives header
    // coordinates, which the painter uses.
    const QRect text = lampText_->geometry().translated(lamp_->pos());
    // QRect::center is a whole pixel, hence the 0.5: a label 11 px high at y 10 has centre 15, so
    // the dot is centred on 15.5 and starts at 12.
    p.drawEllipse(QRectF(lamp_->x(), text.center().y() + 0.5 - kDot / 2.0, kDot, kDot));
}

QString DeckHeader::clockText() const {
    return clock_->text();
}

QString DeckHeader::lampText() const {
    // isVisibleTo looks at the lamp's state within the header, so the answer is right even when
    // the window is not shown.
    return lamp_->isVisibleTo(this) ? lampText_->text() : QString();
}

QString DeckHeader::remainingText() const {
    return remaining_->isVisibleTo(this) ? remaining_->text() : QString();
}

} // namespace murmelo::ui
