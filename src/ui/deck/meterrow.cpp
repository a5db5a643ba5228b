/*
 * Turns a list of levels into gliding bars beside a caption and a verdict. setLevels gives each
 * changed bar a start value, a target and a start time, then subscribes the row to the shared
 * FrameClock. On its ticks, step retires finished glides, asks for a repaint and unsubscribes once
 * nothing moves. paintEvent works out the heights from the elapsed time, so a late frame does not
 * slow a glide.
 */
#include "ui/deck/meterrow.h"

#include "ui/style/deckstyle.h"
#include "ui/style/uicolors.h"
#include "ui/widgets/frameclock.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

namespace murmelo::ui {

namespace {

constexpr qreal kLabelWidth = 34;
constexpr qreal kVerdictWidth = 68;
constexpr qreal kSpacing = 8;
constexpr qreal kMinGap = 4;

// n bars have n - 1 gaps between them: 30 bars take 30 * 3.5 + 29 * 3 = 192. Zero is handled apart
// because the formula would give -3.
qreal barsWidth(int n) {
    return n > 0 ? n * MeterRow::kBarWidth + (n - 1) * MeterRow::kBarSpacing : 0;
}

} // namespace

MeterRow::MeterRow(const QString& label, QWidget* parent)
    : QWidget(parent)
    , label_(label) {
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(kHeight);
    setAccessibleName(label);
    // setPeak touches the description only when the verdict changes, so the one for the initial
    // peak of 0 has to be set here.
    setAccessibleDescription(peakVerdict(0).text);
    clock_.start();
    FrameClock::shared().onTick(this, &MeterRow::step);
}

MeterRow::~MeterRow() {
    // The clock is shared, so the row must leave it before its own members are destroyed.
    FrameClock::shared().unsubscribe(this);
}

bool MeterRow::isAnimating() const {
    return FrameClock::shared().isSubscribed(this);
}

qreal MeterRow::barHeight(double value) {
    // NaN would pass through std::max unchanged, so any non-finite level counts as 0. A level of
    // 0.5 gives 11, while 0.05 gives 1.1 and is raised to 2.
    if (!std::isfinite(value))
        value = 0;
    return std::max(value * 22.0, 2.0);
}

double MeterRow::shownValue(const Bar& bar, qint64 now) const {
    if (bar.startedMs < 0)
        return bar.to;
    // 45 ms into a glide from 0.2 to 0.6, t is 0.5 and the result 0.4. The clamp holds the target
    // once 90 ms have passed, even before step marks the bar as resting.
    const double t = std::clamp(double(now - bar.startedMs) / kAnimationMs, 0.0, 1.0);
    return bar.from + (bar.to - bar.from) * t;
}

void MeterRow::setLevels(const QList<double>& levels) {
    const qsizetype n = std::min<qsizetype>(levels.size(), kBars);
    const qint64 now = clock_.elapsed();
    // Take the tail of the list: of 50 levels, n is 30 and first is 20, so levels 20 to 49 fill
    // the bars.
    const qsizetype first = levels.size() - n;
    bool moving = false;
    // Added bars rest at 0 and rise from there. The repaint is requested here because a changed
    // count may start no glide, for instance when the added levels are 0.
    if (bars_.size() != n) {
        bars_.resize(n);
        update();
    }
    for (qsizetype i = 0; i < n; ++i) {
        Bar& bar = bars_[i];
        const double value = levels[first + i];
        if (bar.to == value)
            continue;
        // Start from the height on screen, not the old target, so a level arriving in mid-glide
        // causes no jump. This must come before to and startedMs are overwritten.
        bar.from = shownValue(bar, now);
        bar.to = value;
        bar.startedMs = now;
        moving = true;
    }
    if (moving)
        FrameClock::shared().subscribe(this);
}

QList<qreal> MeterRow::targetBarHeights() const {
    QList<qreal> out;
    for (const Bar& bar : bars_)
        out.append(barHeight(bar.to));
    return out;
}

void MeterRow::step() {
    const qint64 now = clock_.elapsed();
    bool moving = false;
    for (Bar& bar : bars_) {
        if (bar.startedMs >= 0 && now - bar.startedMs >= kAnimationMs)
            bar.startedMs = -1;
        moving = moving || bar.startedMs >= 0;
    }
    if (!moving)
        FrameClock::shared().unsubscribe(this);
    // Also needed on the tick that unsubscribes: it draws the bars at their final heights.
    update();
}

void MeterRow::setPeak(double peak) {
    // NaN is unequal even to itself, so a repeated NaN needs its own test.
    if (peak == peak_ || (std::isnan(peak) && std::isnan(peak_)))
        return;
    const bool changed = peakVerdict(peak) != peakVerdict(peak_);
    peak_ = peak;
    if (changed)
        setAccessibleDescription(peakVerdict(peak).text);
    // While bars move the next frame shows it.
    if (changed && !isAnimating())
        update();
}

void MeterRow::setTint(const QColor& tint) {
    if (tint_ == tint)
        return;
    tint_ = tint;
    update();
}

void MeterRow::setColors(const QColor& tertiary, const QColor& secondary, const QColor& accent) {
    tertiary_ = tertiary;
    secondary_ = secondary;
    accent_ = accent;
    update();
}

void MeterRow::setActive(bool recording) {
    if (active_ == recording)
        return;
    active_ = recording;
    update();
}

QColor MeterRow::toneColor(VerdictTone tone) const {
    switch (tone) {
    case VerdictTone::secondary:
        return secondary_;
    case VerdictTone::amber:
        return amber();
    case VerdictTone::okGreen:
        return okGreen();
    case VerdictTone::accent:
        return accent_;
    }
    return secondary_;
}

QSize MeterRow::sizeHint() const {
    return QSize(440, kHeight);
}

QSize MeterRow::minimumSizeHint() const {
    // Adds up to 34 + 8 + 192 + 8 + 4 + 8 + 68 = 322.
    const qreal w =
        kLabelWidth + kSpacing + barsWidth(kBars) + kSpacing + kMinGap + kSpacing + kVerdictWidth;
    return QSize(int(std::ceil(w)), kHeight);
}

const QPixmap& MeterRow::textLayer() {
    // The caption and the verdict change far less often than the bars, and
    // laying out text is the costly part of a frame: keep them as an image.
    const PeakVerdict v = peakVerdict(peak_);
    const QColor verdictColor = toneColor(v.tone);
    const qreal dpr = devicePixelRatioF();
    // The key must name whatever the image depends on; an input drawn below but missing here would
    // leave a stale picture.
    const QString key = QStringLiteral("%1|%2|%3|%4|%5x%6@%7")
                            .arg(v.text, verdictColor.name(QColor::HexArgb),
                                 tertiary_.name(QColor::HexArgb), label_)
                            .arg(width())
                            .arg(height())
                            .arg(dpr);
    if (key == textKey_)
        return textLayer_;
    textKey_ = key;
    // Allocated in device pixels, then drawn in widget coordinates: at a ratio of 2, a 440 x 26
    // row gets an 880 x 52 image.
    textLayer_ = QPixmap(size() * dpr);
    textLayer_.setDevicePixelRatio(dpr);
    textLayer_.fill(Qt::transparent);
    QPainter p(&textLayer_);
    const qreal h = height();
    p.setFont(DeckStyle::font(9));
    p.setPen(tertiary_);
    p.drawText(QRectF(0, 0, kLabelWidth, h), Qt::AlignRight | Qt::AlignVCenter, label_);
    p.setFont(DeckStyle::monoFont(9));
    p.setPen(verdictColor);
    p.drawText(QRectF(width() - kVerdictWidth, 0, kVerdictWidth, h),
               Qt::AlignRight | Qt::AlignVCenter, v.text);
    return textLayer_;
}

void MeterRow::paintEvent(QPaintEvent*) {
    if (width() <= 0 || height() <= 0)
        return;
    const QPixmap& text = textLayer();
    QPainter p(this);
    p.setOpacity(active_ ? 1.0 : 0.35);
    p.drawPixmap(0, 0, text);

    p.setRenderHint(QPainter::Antialiasing);
    const qreal h = height();
    const qint64 now = clock_.elapsed();
    QColor fill = tint_;
    fill.setAlphaF(fill.alphaF() * 0.8f);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    qreal x = kLabelWidth + kSpacing;
    for (const Bar& bar : bars_) {
        // barHeight has no upper limit, so the cap keeps loud levels inside the row: 1.5 would be
        // 33 high and is drawn at 26.
        const qreal bh = std::min(barHeight(shownValue(bar, now)), qreal(kHeight));
        p.drawRoundedRect(QRectF(x, (h - bh) / 2, kBarWidth, bh), kBarWidth / 2, kBarWidth / 2);
        x += kBarWidth + kBarSpacing;
    }
}

} // namespace murmelo::ui
