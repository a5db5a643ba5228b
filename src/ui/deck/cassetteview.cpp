/*
 * Draws a cassette whose two reels change size with the progress and turn while recording is on
 * and not paused. The costly part, everything but the moving arcs, is kept in a cached picture
 * that is redrawn when its pixel size, the device pixel ratio or the reel radius changes. The
 * shared frame clock calls frame(), which takes the angle from the wall clock and asks for a
 * repaint of the whole picture or of just the reels; paintEvent then copies the cached picture and
 * lays the arcs over it. The brand button is a child widget placed over the label.
 */
#include "ui/deck/cassetteview.h"

#include "ui/deck/brandbutton.h"
#include "ui/style/deckstyle.h"
#include "ui/widgets/frameclock.h"

#include <QAbstractButton>
#include <QDateTime>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>
#include <QResizeEvent>
#include <algorithm>
#include <cmath>
#include <numbers>

namespace murmelo::ui {

namespace {

// Widest picture in logical pixels; a wider view centres the picture instead of enlarging it, and
// the size hints follow the same cap.
constexpr qreal kMaxWidth = 430;
constexpr qreal kBrandPadX = BrandButton::kPadX;
constexpr qreal kBrandPadY = BrandButton::kPadY;
// 1 January 2001 00:00:00 UTC, the reference date of the reels' turning.
constexpr qint64 kReferenceMsecs = 978307200000LL;
// The reel arcs: sRGB (0.62, 0.58, 0.48) at 80 % opacity.
const QColor kArcColor = QColor::fromRgbF(0.62f, 0.58f, 0.48f, 0.8f);

// Replaces the colour's alpha rather than scaling it; the colour comes in by value, so the
// caller's own stays as it was.
QColor withAlpha(QColor c, float alpha) {
    c.setAlphaF(alpha);
    return c;
}

// Filling a path ignores the painter's current pen and brush, so drawStill can call this between
// steps without resetting either.
void fillRounded(QPainter& p, const QRectF& r, qreal radius, const QBrush& brush) {
    QPainterPath path;
    path.addRoundedRect(r, radius, radius);
    p.fillPath(path, brush);
}

} // namespace

// Both radii move by the same d, so their sum stays 0.222 W. For a width of 430, W is 426 and the
// radii run between 29.82 and 64.752; at progress 0.5, d is 17.466 and both are 47.286. The left
// reel starts full and the right one empty.
CassetteView::Geometry CassetteView::geometry(QSizeF size, qreal progress) {
    Geometry g;
    g.shell = QRectF(2, 2, size.width() - 4, size.height() - 4);
    const qreal W = g.shell.width();
    const qreal H = g.shell.height();
    // NaN is tested first because std::clamp would hand it back unchanged and spoil every radius
    // derived from it.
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

// Rings sit at 84, 68, 52, 36 and 20 % of the reel, and those of 5 or less are dropped. A reel of
// 40 gets all five, down to 8; a reel of 20 gets 16.8, 13.6, 10.4 and 7.2 but not 4.
QList<qreal> CassetteView::ringRadii(qreal r) {
    QList<qreal> radii;
    for (int i = 1; i <= 5; ++i) {
        const qreal ri = r * (1 - 0.16 * i);
        if (ri > 5)
            radii.append(ri);
    }
    return radii;
}

// Keeps the arcs 4 inside the rim, with 6 as the smallest radius, which is reached at r = 10.
qreal CassetteView::arcRadius(qreal r) {
    return r - 4 <= 6 ? 6 : r - 4;
}

// The floor of 8 takes over below a height of about 154; drawStill passes the shell's height, not
// the whole picture's.
qreal CassetteView::labelPixelSize(qreal height) {
    return std::max(0.052 * height, 8.0);
}

// Relative to the picture's own top left corner. An aspect (width over height) of zero or less
// gives a square, which also avoids dividing by zero.
QRectF CassetteView::brandRect(QSizeF size, qreal markAspect) {
    const qreal w = std::max(size.width() * 0.105, 22.0);
    const qreal h = markAspect > 0 ? w / markAspect : w;
    return QRectF(size.width() * 0.11 + 12, size.height() * 0.1 + 9, w, h);
}

// BrandButton insets its mark by the same padding, so the mark lands on brandRect while the
// clickable area is larger.
QRectF CassetteView::brandHitRect(QSizeF size, qreal markAspect) {
    return brandRect(size, markAspect).adjusted(-kBrandPadX, -kBrandPadY, kBrandPadX, kBrandPadY);
}

// Draws straight to the painter without the cache or the arc layer that paintEvent uses.
void CassetteView::draw(QPainter& p, QSizeF size, qreal angle, qreal progress) {
    // The arcs come last: nothing drawn after the reels reaches them.
    drawStill(p, size, progress);
    drawArcs(p, size, angle, progress);
}

void CassetteView::drawArcs(QPainter& p, QSizeF size, qreal angle, qreal progress) {
    const Geometry g = geometry(size, progress);
    if (g.shell.width() <= 0 || g.shell.height() <= 0)
        return;
    spoolArcs(p, QPointF(g.leftX, g.midY), g.leftR, angle);
    // The negated angle makes the right reel turn against the left one; paintEvent does the same.
    spoolArcs(p, QPointF(g.rightX, g.midY), g.rightR, -angle);
}

// Paints from back to front, so the order of the steps is what puts the shell over the tape and
// the reels over the label. The painter's state is restored at the end.
void CassetteView::drawStill(QPainter& p, QSizeF size, qreal progress) {
    const Geometry g = geometry(size, progress);
    const QRectF& R = g.shell;
    const qreal W = R.width();
    const qreal H = R.height();
    if (W <= 0 || H <= 0)
        return;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(Qt::NoBrush);

    // Tape path and lower run.
    p.setPen(QPen(tape(), 4, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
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
    font.setPixelSize(int(std::lround(labelPixelSize(H))));
    font.setWeight(QFont::Medium);
    p.setFont(font);
    p.setPen(withAlpha(paperInk(), 0.75f));
    const QPointF anchor(L.right() - 9, L.top() + 0.055 * H);
    const qreal boxH = font.pixelSize() * 2.0;
    // The box reaches one W to the left of the anchor and is two font heights tall around it, so
    // right and vertical centre alignment put the text's end on the anchor.
    p.drawText(QRectF(anchor.x() - W, anchor.y() - boxH / 2, W, boxH),
               Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("C-60"));

    // Reels; their arcs are drawn by drawArcs.
    spoolBody(p, QPointF(g.leftX, g.midY), g.leftR);
    spoolBody(p, QPointF(g.rightX, g.midY), g.rightR);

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

void CassetteView::drawSpool(QPainter& p, QPointF c, qreal r, qreal angle) {
    spoolBody(p, c, r);
    spoolArcs(p, c, r, angle);
}

// The hub has a fixed radius of 7 whatever r is, and is drawn after the rings so that it covers
// any that fall inside it.
void CassetteView::spoolBody(QPainter& p, QPointF c, qreal r) {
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
    p.restore();
}

void CassetteView::spoolArcs(QPainter& p, QPointF c, qreal r, qreal angle) {
    strokeArcs(p, c, r, angle, kArcColor);
}

// Three arcs of 0.75 rad start 2.1 rad apart, leaving gaps of about 1.35, 1.35 and 1.33 rad. As
// they never overlap, paintArcs may stroke them opaque and apply the opacity later.
void CassetteView::strokeArcs(QPainter& p, QPointF c, qreal r, qreal angle, const QColor& color) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // Angles grow clockwise on screen; QPainter's grow counter-clockwise, in
    // sixteenths of a degree.
    const qreal rho = arcRadius(r);
    const QRectF box(c.x() - rho, c.y() - rho, 2 * rho, 2 * rho);
    p.setPen(QPen(color, 2, Qt::SolidLine, Qt::FlatCap));
    constexpr qreal toSixteenths = 180.0 / std::numbers::pi * 16.0;
    for (int i = 0; i < 3; ++i) {
        const qreal start = angle + 2.1 * i;
        // The minus signs turn clockwise radians into QPainter's direction; the span of 0.75 rad
        // becomes -688 sixteenths, about 43 degrees.
        p.drawArc(box, int(std::lround(-start * toSixteenths)),
                  int(std::lround(-0.75 * toSixteenths)));
    }
    p.restore();
}

// QImage is null if the resource can't be loaded, and setBrandImage then hides the button.
QImage CassetteView::brandImage() {
    return QImage(QStringLiteral(":/murmelo/brand.png"));
}

// The angle depends on the time alone, so late or dropped frames add no drift. After a pause the
// reels take up the clock's current angle, not the one they stopped at.
qreal CassetteView::angleAt(qint64 msecsSinceEpoch) {
    const qreal t = qreal(msecsSinceEpoch - kReferenceMsecs) / 1000.0;
    qreal turn = std::fmod(t, kTurnSeconds);
    // std::fmod keeps the sign of its first argument, so a time before the reference date needs
    // one turn added to land in the range from 0 up to a full turn.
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
    // This hands the clock the callback; updateTimer subscribes and unsubscribes the view as the
    // reels start and stop.
    FrameClock::shared().onTick(this, &CassetteView::frame);
    auto* brand = new BrandButton(paperInk(), this);
    brandButton_ = brand;
    connect(brand, &QAbstractButton::clicked, this, [this] {
        if (onBrandTap_ && !brand_.isNull())
            onBrandTap_();
    });
    // Must come after brandButton_ is set, since setBrandImage uses the button at once.
    setBrandImage(brandImage());
}

CassetteView::~CassetteView() {
    // The clock is shared and outlives the view, so the view has to leave it even if it is
    // destroyed while the reels turn.
    FrameClock::shared().unsubscribe(this);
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

// The value is stored as given; geometry() clamps it when the reels are measured.
void CassetteView::setProgress(qreal progress) {
    if (progress_ == progress)
        return;
    progress_ = progress;
    // While the reels turn the next frame shows it.
    if (!animating_)
        update();
}

void CassetteView::setBrandImage(const QImage& image) {
    brand_ = image;
    brandButton_->setMark(image);
    brandButton_->setVisible(!image.isNull());
    placeBrand();
}

void CassetteView::setBrandToolTip(const QString& text) {
    brandButton_->setToolTip(text);
}

// Null means there is no mark to press, although the hidden button widget still exists.
QAbstractButton* CassetteView::brandButton() const {
    return brand_.isNull() ? nullptr : brandButton_;
}

// The largest box of aspect kAspect that fits the widget, capped at kMaxWidth. Only the origin is
// rounded; the width and height may stay fractional.
QRectF CassetteView::pictureRect() const {
    const qreal w = std::min<qreal>({qreal(width()), height() * kAspect, kMaxWidth});
    const qreal h = w / kAspect;
    // Centred on whole pixels, so the cached still picture lands exactly
    // where a direct drawing would.
    return QRectF(std::round((width() - w) / 2), std::round((height() - h) / 2), w, h);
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

// The one place that starts and stops the animation. After a stop angle_ keeps its last value, so
// the arcs stay where they were.
void CassetteView::updateTimer() {
    const bool run = recording_ && !paused_;
    if (run == animating_)
        return;
    animating_ = run;
    if (run) {
        FrameClock::shared().subscribe(this);
        // Shows the current angle at once instead of waiting for the clock's next tick.
        frame();
    } else {
        FrameClock::shared().unsubscribe(this);
    }
}

qint64 CassetteView::stillKey() const {
    // The reels' size in 1/16 device pixels: a finer change of the progress
    // is invisible, so a long recording redraws the still picture only every
    // few seconds instead of at each tick of the clock.
    const QRectF pic = pictureRect();
    // The left radius is enough, as the right one follows from the same progress. At a width of
    // 430 and a pixel ratio of 1 the key falls from 1036 to 477 over a whole run.
    return std::llround(geometry(pic.size(), progress_).leftR * devicePixelRatioF() * 16);
}

void CassetteView::frame() {
    angle_ = angleAt(QDateTime::currentMSecsSinceEpoch());
    const QRectF pic = pictureRect();
    // A stale picture needs a full repaint, since a changed radius also alters the rings and the
    // tape's ends; paintEvent then rebuilds it through stillPicture().
    if (still_.isNull() || stillKey() != stillKey_ ||
        still_.size() != (pic.size() * devicePixelRatioF()).toSize()) {
        update(pic.toAlignedRect());
        return;
    }
    // Only the arcs move: repaint the two reels, not the whole picture.
    const Geometry g = geometry(pic.size(), stillProgress_);
    // Uses stillProgress_, the progress the cached picture was drawn with, so the regions match
    // the reels on screen.
    QRegion reels;
    for (const auto& [x, r] : {std::pair{g.leftX, g.leftR}, std::pair{g.rightX, g.rightR}}) {
        const qreal side = r + 3;
        reels += QRectF(x - side, g.midY - side, 2 * side, 2 * side)
                     .translated(pic.topLeft())
                     .toAlignedRect();
    }
    update(reels);
}

// Runs after a resize or a new mark, and moves the hit area from picture to widget coordinates.
void CassetteView::placeBrand() {
    if (brand_.isNull())
        return;
    const QRectF pic = pictureRect();
    const qreal aspect = brand_.height() > 0 ? qreal(brand_.width()) / brand_.height() : 1.0;
    brandButton_->setGeometry(
        brandHitRect(pic.size(), aspect).translated(pic.topLeft()).toAlignedRect());
}

const QImage& CassetteView::stillPicture() {
    const QRectF pic = pictureRect();
    const qreal dpr = devicePixelRatioF();
    const QSize px = (pic.size() * dpr).toSize();
    // The ratio is compared as well as the size, because it sets the scale at which drawStill's
    // logical coordinates land in the image.
    if (still_.size() != px || still_.devicePixelRatio() != dpr || stillKey() != stillKey_) {
        still_ = QImage(px, QImage::Format_ARGB32_Premultiplied);
        still_.setDevicePixelRatio(dpr);
        // A new QImage holds undefined pixels, and the areas around the shell must stay
        // transparent.
        still_.fill(Qt::transparent);
        QPainter p(&still_);
        drawStill(p, pic.size(), progress_);
        // Progress and key are recorded together, so frame() and the arcs work with the radii that
        // are in the picture.
        stillProgress_ = progress_;
        stillKey_ = stillKey();
    }
    return still_;
}

void CassetteView::paintEvent(QPaintEvent* event) {
    const QRectF pic = pictureRect();
    if (pic.isEmpty())
        return;
    const QImage& still = stillPicture();
    const qreal dpr = still.devicePixelRatio();
    QPainter p(this);
    // The still picture is copied in bands of a few dozen rows: Qt hands a
    // taller blend to its thread pool, and waking those threads 30 times a
    // second costs more than the copy itself.
    constexpr int kBand = 48;
    for (const QRect& r : event->region()) {
        const QRect area = r.intersected(pic.toAlignedRect());
        // bottom() is the last row inside the area, hence the + 1: 100 rows are copied as 48, 48
        // and 4. An empty intersection runs no band.
        for (int y = area.top(); y <= area.bottom(); y += kBand) {
            const QRectF target(area.left(), y, area.width(),
                                std::min(kBand, area.bottom() + 1 - y));
            // The target is in logical pixels but the source is in the image's own pixels, so
            // offset and size are multiplied by the ratio.
            const QRectF source(
                QPointF((target.left() - pic.left()) * dpr, (target.top() - pic.top()) * dpr),
                target.size() * dpr);
            p.drawImage(target, still, source);
        }
    }
    p.translate(pic.topLeft());
    const Geometry g = geometry(pic.size(), stillProgress_);
    paintArcs(p, QPointF(g.leftX, g.midY), g.leftR, angle_);
    paintArcs(p, QPointF(g.rightX, g.midY), g.rightR, -angle_);
}

void CassetteView::paintArcs(QPainter& p, QPointF c, qreal r, qreal angle) {
    // Qt strokes a translucent curve along a slow path that keeps it from
    // blending twice where it overlaps itself; an opaque one takes the fast
    // path. The arcs never overlap, so they are stroked opaque into a layer
    // that is laid down at their opacity: the same pixels, a tenth the cost.
    const qreal half = arcRadius(r) + 3;
    // Half the pen's width adds 1 to the arc's radius; the rest of the 3 is margin for smoothed
    // edges.
    const qreal dpr = p.device() ? p.device()->devicePixelRatioF() : 1.0;
    // The layer sits on whole device pixels, so laying it down resamples
    // nothing; the arcs keep their exact (fractional) centre inside it.
    const QPointF centre = p.transform().map(c) * dpr;
    const QPoint origin(int(std::floor(centre.x() - half * dpr)),
                        int(std::floor(centre.y() - half * dpr)));
    // Flooring the origin can shift the box by up to a pixel, which the extra 2 absorbs. With r =
    // 47.286 and a ratio of 1, half is 46.286 and side is 95.
    const int side = int(std::ceil(2 * half * dpr)) + 2;
    // The layer grows but never shrinks, so both reels share it without a new allocation as their
    // sizes change; only its top left square of side pixels is used.
    if (arcLayer_.width() < side || arcLayer_.height() < side)
        arcLayer_ = QImage(QSize(side, side).expandedTo(arcLayer_.size()),
                           QImage::Format_ARGB32_Premultiplied);
    arcLayer_.setDevicePixelRatio(dpr);
    {
        QPainter layer(&arcLayer_);
        // Source mode overwrites with transparency; the default mode would blend it in and leave
        // the previous arcs visible.
        layer.setCompositionMode(QPainter::CompositionMode_Source);
        layer.fillRect(QRectF(0, 0, side / dpr, side / dpr), Qt::transparent);
        layer.setCompositionMode(QPainter::CompositionMode_SourceOver);
        QColor opaque = kArcColor;
        opaque.setAlphaF(1.0f);
        strokeArcs(layer, (centre - QPointF(origin)) / dpr, r, angle, opaque);
    }
    p.save();
    // The origin already includes the painter's translation, so keeping the transform would apply
    // it twice.
    p.resetTransform();
    p.setOpacity(p.opacity() * kArcColor.alphaF());
    p.drawImage(QPointF(origin) / dpr, arcLayer_, QRectF(0, 0, side, side));
    p.restore();
}

// Moves only the button; the cached picture is rebuilt at the next paint, when its size no longer
// matches.
void CassetteView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeBrand();
}

} // namespace murmelo::ui
