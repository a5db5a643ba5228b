/*
 * Draws a cassette with turning reels and lays a clickable brand mark over it. Static functions do
 * the layout arithmetic and the drawing; the widget holds the state they are given. While
 * recording and not paused, a timer calls frame(), which takes the reel angle from the clock and
 * asks for a repaint, so paintEvent() only draws stored values. The picture keeps its aspect
 * centred in the widget, and the brand button is placed from the same rectangle, so it must be
 * placed again when the size or the mark changes.
 */
#include "ui/cassetteview.h"

#include "ui/deckstyle.h"

#include <QAbstractButton>
#include <QDateTime>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <algorithm>
#include <cmath>
#include <numbers>

namespace murmelo::ui {

namespace {

constexpr qreal kMaxWidth = 430;
// Tapping room around the mark. brandHitRect() adds it and the button's paintEvent() takes it off
// again, so both must use the same values or the mark shifts.
constexpr qreal kBrandPadX = 14;
constexpr qreal kBrandPadY = 11;
// 1 January 2001 00:00:00 UTC, the reference date of the reels' turning.
constexpr qint64 kReferenceMsecs = 978307200000LL;

QColor withAlpha(QColor c, float alpha) {
    c.setAlphaF(alpha);
    return c;
}

void fillRounded(QPainter& p, const QRectF& r, qreal radius, const QBrush& brush) {
    QPainterPath path;
    path.addRoundedRect(r, radius, radius);
    p.fillPath(path, brush);
}

// The brand mark as a button, so it can be tapped, focused and named; it
// paints the mark as a template: only its alpha is used, tinted paperInk.
class BrandButton final : public QAbstractButton {
public:
    explicit BrandButton(QWidget* parent)
        : QAbstractButton(parent) {
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::TabFocus);
        setAccessibleName(QStringLiteral("打开 Murmelo 网站"));
    }

    void setMark(const QImage& mark) {
        mark_ = mark;
        // Dropped by hand, because paintEvent() rebuilds it only when the pixel size differs and
        // would keep the old picture for a new mark of the same size.
        tinted_ = QImage();
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const QRectF inner =
            QRectF(rect()).adjusted(kBrandPadX, kBrandPadY, -kBrandPadX, -kBrandPadY);
        if (mark_.isNull() || inner.isEmpty())
            return;
        const qreal dpr = devicePixelRatioF();
        // The tinted copy is kept in device pixels: an inner area of 40 by 20 at a ratio of 2
        // needs 80 by 40.
        const QSize px = (inner.size() * dpr).toSize();
        if (tinted_.size() != px) {
            // Scaling first and tinting after keeps the edges smooth.
            tinted_ = mark_.scaled(px, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                          .convertToFormat(QImage::Format_ARGB32_Premultiplied);
            QPainter t(&tinted_);
            // SourceIn keeps the mark's alpha and replaces its colour with the fill.
            t.setCompositionMode(QPainter::CompositionMode_SourceIn);
            t.fillRect(tinted_.rect(), CassetteView::paperInk());
            // Set after the fill: with the ratio already set, the painter would scale the pixel
            // rectangle a second time.
            tinted_.setDevicePixelRatio(dpr);
        }
        QPainter p(this);
        p.drawImage(inner.topLeft(), tinted_);
        if (DeckStyle::showsFocus(this)) {
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(QPen(withAlpha(CassetteView::paperInk(), 0.5f), 1, Qt::DotLine));
            p.drawRoundedRect(inner.adjusted(-3, -3, 3, 3), 3, 3);
        }
    }

private:
    QImage mark_;
    QImage tinted_;
};

} // namespace

// The radii always add up to 0.222 of the shell width: what the left reel loses, the right one
// gains. For a width of 404 the shell is 400 wide, so at progress 0 the radii are 60.8 and 28, at
// 0.5 both are 44.4. NaN is tested first because std::clamp would pass it through.
CassetteView::Geometry CassetteView::geometry(QSizeF size, qreal progress) {
    Geometry g;
    g.shell = QRectF(2, 2, size.width() - 4, size.height() - 4);
    const qreal W = g.shell.width();
    const qreal H = g.shell.height();
    const qreal p = std::isnan(progress) ? 0.0 : std::clamp(progress, 0.0, 1.0);
    const qreal rMin = 0.07 * W;
    const qreal rMax = 0.152 * W;
    const qreal d = (rMax - rMin) * p;
    g.leftR = rMax - d;
    g.rightR = rMin + d;
    g.leftX = g.shell.left() + 0.28 * W;
    g.rightX = g.shell.left() + 0.72 * W;
    g.baseY = g.shell.top() + 0.8 * H;
    g.midY = g.shell.center().y();
    return g;
}

// Rings lie at 84, 68, 52, 36 and 20 percent of the radius, and those of 5 or less are dropped: a
// radius of 20 gives 16.8, 13.6, 10.4 and 7.2, but not 4.
QList<qreal> CassetteView::ringRadii(qreal r) {
    QList<qreal> radii;
    for (int i = 1; i <= 5; ++i) {
        const qreal ri = r * (1 - 0.16 * i);
        if (ri > 5)
            radii.append(ri);
    }
    return radii;
}

// The arcs run 4 inside the rim but never closer than 6 to the centre: 28 gives 24, 8 gives 6.
qreal CassetteView::arcRadius(qreal r) {
    return r - 4 <= 6 ? 6 : r - 4;
}

qreal CassetteView::labelPixelSize(qreal height) {
    return std::max(0.052 * height, 8.0);
}

// An aspect of zero or less gives a square instead of a division by zero. A picture 400 wide with
// aspect 2 gets a mark 42 by 21.
QRectF CassetteView::brandRect(QSizeF size, qreal markAspect) {
    const qreal w = std::max(size.width() * 0.105, 22.0);
    const qreal h = markAspect > 0 ? w / markAspect : w;
    return QRectF(size.width() * 0.11 + 12, size.height() * 0.1 + 9, w, h);
}

QRectF CassetteView::brandHitRect(QSizeF size, qreal markAspect) {
    return brandRect(size, markAspect).adjusted(-kBrandPadX, -kBrandPadY, kBrandPadX, kBrandPadY);
}

void CassetteView::draw(QPainter& p, QSizeF size, qreal angle, qreal progress) {
    const Geometry g = geometry(size, progress);
    const QRectF& R = g.shell;
    const qreal W = R.width();
    const qreal H = R.height();
    // Checked before save(), so leaving early keeps save and restore paired. A width or height of
    // 4 or less ends here, since geometry() takes 2 off each side.
    if (W <= 0 || H <= 0)
        return;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(Qt::NoBrush);

    // Tape path and lower run.
    p.setPen(QPen(tape(), 4, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
    // The tape leaves the bottom of each reel and crosses along the tops of the rollers, whose
    // radius is 5; the line after it joins their centres.
    p.drawPolyline(QPolygonF{{g.leftX, g.midY + g.leftR},
                             {g.leftX, g.baseY - 5},
                             {g.rightX, g.baseY - 5},
                             {g.rightX, g.midY + g.rightR}});
    p.drawLine(QPointF(g.leftX, g.baseY), QPointF(g.rightX, g.baseY));

    // Guide rollers.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor::fromRgbF(0.17f, 0.17f, 0.20f));
    p.drawEllipse(QPointF(g.leftX, g.baseY), 5, 5);
    p.drawEllipse(QPointF(g.rightX, g.baseY), 5, 5);

    // Shell: translucent, so the tape shows through.
    QPainterPath shell;
    shell.addRoundedRect(R, 0.09 * H, 0.09 * H);
    p.fillPath(shell, withAlpha(shellFill(), 0.42f));
    p.strokePath(shell, QPen(shellStroke(), 1.5));

    // Top sheen.
    fillRounded(p, QRectF(R.left() + 8, R.top() + 6, W - 16, 10), 5,
                QColor::fromRgbF(1, 1, 1, 0.035f));

    // Ribs.
    for (qreal fy : {0.085, 0.165}) {
        const qreal y = R.top() + fy * H;
        const qreal x0 = R.left() + 0.1 * W;
        const qreal x1 = R.right() - 0.1 * W;
        p.setPen(QPen(QColor::fromRgbF(1, 1, 1, 0.07f), 3));
        p.drawLine(QPointF(x0, y), QPointF(x1, y));
        p.setPen(QPen(withAlpha(shellStroke(), 0.42f), 1));
        p.drawLine(QPointF(x0, y + 2), QPointF(x1, y + 2));
    }

    // Label and its text, the text's trailing edge centred on its anchor.
    const QRectF L(R.left() + 0.11 * W, R.top() + 0.1 * H, 0.78 * W, 0.655 * H);
    fillRounded(p, L, 5, paper());
    QFont font = p.font();
    // Rounded to at least 8, so setPixelSize() gets a valid positive size however small the
    // picture is.
    font.setPixelSize(int(std::lround(labelPixelSize(H))));
    font.setWeight(QFont::Medium);
    p.setFont(font);
    p.setPen(withAlpha(paperInk(), 0.75f));
    const QPointF anchor(L.right() - 9, L.top() + 0.055 * H);
    const qreal boxH = font.pixelSize() * 2.0;
    p.drawText(QRectF(anchor.x() - W, anchor.y() - boxH / 2, W, boxH),
               Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("C-60"));

    // Reels, turning in opposite directions.
    drawSpool(p, QPointF(g.leftX, g.midY), g.leftR, angle);
    drawSpool(p, QPointF(g.rightX, g.midY), g.rightR, -angle);

    // Head window.
    fillRounded(p, QRectF(R.left() + 0.38 * W, R.bottom() - 0.095 * H, 0.24 * W, 0.045 * H), 3,
                QColor::fromRgbF(0, 0, 0, 0.35f));

    // Holes.
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(withAlpha(shellStroke(), 0.45f), 1));
    p.drawEllipse(QPointF(R.left() + 0.3 * W, R.bottom() - 0.055 * H), 4, 4);
    p.drawEllipse(QPointF(R.left() + 0.7 * W, R.bottom() - 0.055 * H), 4, 4);

    // Screws.
    p.setPen(QPen(withAlpha(shellStroke(), 0.8f), 1));
    for (const QPointF c :
         {QPointF(R.left() + 14, R.top() + 14), QPointF(R.right() - 14, R.top() + 14),
          QPointF(R.left() + 14, R.bottom() - 14), QPointF(R.right() - 14, R.bottom() - 14)}) {
        p.drawEllipse(c, 3.5, 3.5);
        p.drawLine(QPointF(c.x() - 2, c.y()), QPointF(c.x() + 2, c.y()));
    }
    p.restore();
}

// Only the three arcs depend on the angle, so they alone show the turning. The hub keeps its
// radius of 7 however much tape is on the reel.
void CassetteView::drawSpool(QPainter& p, QPointF c, qreal r, qreal angle) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(spoolFill());
    p.drawEllipse(c, r, r);

    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(withAlpha(ringColor(), 0.9f), 1));
    for (qreal ri : ringRadii(r))
        p.drawEllipse(c, ri, ri);

    p.setPen(Qt::NoPen);
    p.setBrush(hubDark());
    p.drawEllipse(c, 7, 7);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(withAlpha(tape(), 0.7f), 1));
    p.drawEllipse(c, 7, 7);

    // Angles grow clockwise on screen; QPainter's grow counter-clockwise, in
    // sixteenths of a degree.
    const qreal rho = arcRadius(r);
    const QRectF box(c.x() - rho, c.y() - rho, 2 * rho, 2 * rho);
    p.setPen(QPen(QColor::fromRgbF(0.62f, 0.58f, 0.48f, 0.8f), 2, Qt::SolidLine, Qt::FlatCap));
    constexpr qreal toSixteenths = 180.0 / std::numbers::pi * 16.0;
    for (int i = 0; i < 3; ++i) {
        // Steps of 2.1 radians, about 120 degrees, spread the arcs almost evenly. Each spans 0.75
        // radians, about 43 degrees or 688 sixteenths, and the minus signs turn clockwise angles
        // into QPainter's.
        const qreal start = angle + 2.1 * i;
        p.drawArc(box, int(std::lround(-start * toSixteenths)),
                  int(std::lround(-0.75 * toSixteenths)));
    }
    p.restore();
}

QImage CassetteView::brandImage() {
    return QImage(QStringLiteral(":/murmelo/brand.png"));
}

// Maps the time within one turn of kTurnSeconds to 0 up to 2 pi; a quarter of the way through
// gives pi / 2. The angle comes from the time and not from counting frames, so late frames do not
// slow the reels. std::fmod keeps the sign of its first argument, so times before the reference
// need the correction.
qreal CassetteView::angleAt(qint64 msecsSinceEpoch) {
    const qreal t = qreal(msecsSinceEpoch - kReferenceMsecs) / 1000.0;
    qreal turn = std::fmod(t, kTurnSeconds);
    if (turn < 0)
        turn += kTurnSeconds;
    return turn / kTurnSeconds * 2 * std::numbers::pi;
}

CassetteView::CassetteView(QWidget* parent)
    : QWidget(parent) {
    setAttribute(Qt::WA_TranslucentBackground);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    frameTimer_.setTimerType(Qt::PreciseTimer);
    frameTimer_.setInterval(kFrameIntervalMs);
    connect(&frameTimer_, &QTimer::timeout, this, &CassetteView::frame);
    auto* brand = new BrandButton(this);
    brandButton_ = brand;
    connect(brand, &QAbstractButton::clicked, this, [this] {
        if (onBrandTap_ && !brand_.isNull())
            onBrandTap_();
    });
    // Comes after brandButton_ is set, because setBrandImage() uses that pointer.
    setBrandImage(brandImage());
}

void CassetteView::setRecording(bool on) {
    if (recording_ == on)
        return;
    recording_ = on;
    updateTimer();
}

void CassetteView::setPaused(bool on) {
    if (paused_ == on)
        return;
    paused_ = on;
    updateTimer();
}

void CassetteView::setProgress(qreal progress) {
    // The value is stored as given; geometry() brings it into range when drawing.
    if (progress_ == progress)
        return;
    progress_ = progress;
    update();
}

void CassetteView::setBrandImage(const QImage& image) {
    brand_ = image;
    static_cast<BrandButton*>(brandButton_)->setMark(image);
    brandButton_->setVisible(!image.isNull());
    placeBrand();
}

void CassetteView::setBrandToolTip(const QString& text) {
    brandButton_->setToolTip(text);
}

QAbstractButton* CassetteView::brandButton() const {
    return brand_.isNull() ? nullptr : brandButton_;
}

// Takes the largest size that fits the width, the height and kMaxWidth: a widget 1000 wide and
// tall enough shows a picture 430 wide starting at x = 285.
QRectF CassetteView::pictureRect() const {
    const qreal w = std::min<qreal>({qreal(width()), height() * kAspect, kMaxWidth});
    const qreal h = w / kAspect;
    return QRectF((width() - w) / 2, (height() - h) / 2, w, h);
}

int CassetteView::heightForWidth(int width) const {
    return int(std::lround(std::min<qreal>(width, kMaxWidth) / kAspect));
}

QSize CassetteView::sizeHint() const {
    return QSize(int(kMaxWidth), heightForWidth(int(kMaxWidth)));
}

QSize CassetteView::minimumSizeHint() const {
    return QSize(160, heightForWidth(160));
}

// Both setters end here, so their order does not matter. Starting draws a frame at once instead of
// waiting for the first timeout. Stopping leaves angle_ as it was, so the reels stand still where
// they are; on resuming they take the clock's angle.
void CassetteView::updateTimer() {
    const bool run = recording_ && !paused_;
    if (run == frameTimer_.isActive())
        return;
    if (run) {
        frameTimer_.start();
        frame();
    } else {
        frameTimer_.stop();
    }
}

void CassetteView::frame() {
    angle_ = angleAt(QDateTime::currentMSecsSinceEpoch());
    // Only the picture changes; the brand mark above it stays as it is.
    update(pictureRect().toAlignedRect());
}

void CassetteView::placeBrand() {
    if (brand_.isNull())
        return;
    const QRectF pic = pictureRect();
    const qreal aspect = brand_.height() > 0 ? qreal(brand_.width()) / brand_.height() : 1.0;
    brandButton_->setGeometry(
        brandHitRect(pic.size(), aspect).translated(pic.topLeft()).toAlignedRect());
}

void CassetteView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QRectF pic = pictureRect();
    // draw() lays everything out from the origin, so the painter is moved to the picture's corner
    // first.
    p.translate(pic.topLeft());
    draw(p, pic.size(), angle_, progress_);
}

void CassetteView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeBrand();
}

} // namespace murmelo::ui
