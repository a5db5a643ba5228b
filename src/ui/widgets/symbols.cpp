/*
 * Turns a symbol name and a colour into pixels. pixmap() does the work: it looks the name up
 * through themeName(), asks the icon theme for the result and recolours it, or has paintFallback()
 * draw a shape when either step yields nothing. icon() and paint() build on it, the first for two
 * fixed scales, the second for the scale of the painter's device. The name table is kept between
 * calls, while each pixmap is rendered afresh.
 */
#include "ui/widgets/symbols.h"

#include <QHash>
#include <QPainter>
#include <QPainterPath>

namespace murmelo::ui {

namespace {

// Built on the first call and shared afterwards. Two names may share a theme icon, as app and
// app.dashed do. A name added here without a matching branch in paintFallback() appears as a
// circle when the theme lacks its icon.
const QHash<QString, QString>& table() {
    static const QHash<QString, QString> names = {
        {QStringLiteral("arrow.clockwise"), QStringLiteral("view-refresh-symbolic")},
        {QStringLiteral("arrow.counterclockwise"), QStringLiteral("edit-undo-symbolic")},
        {QStringLiteral("stop.fill"), QStringLiteral("media-playback-stop-symbolic")},
        {QStringLiteral("play.fill"), QStringLiteral("media-playback-start-symbolic")},
        {QStringLiteral("pause.fill"), QStringLiteral("media-playback-pause-symbolic")},
        {QStringLiteral("record.circle"), QStringLiteral("media-record-symbolic")},
        {QStringLiteral("speaker.slash.circle.fill"),
         QStringLiteral("audio-volume-muted-symbolic")},
        {QStringLiteral("photo.on.rectangle.angled"), QStringLiteral("image-x-generic-symbolic")},
        {QStringLiteral("photo.badge.plus"), QStringLiteral("insert-image-symbolic")},
        {QStringLiteral("person.2"), QStringLiteral("system-users-symbolic")},
        {QStringLiteral("shield"), QStringLiteral("security-medium-symbolic")},
        {QStringLiteral("lock"), QStringLiteral("changes-prevent-symbolic")},
        {QStringLiteral("link.badge.plus"), QStringLiteral("insert-link-symbolic")},
        {QStringLiteral("info.circle"), QStringLiteral("dialog-information-symbolic")},
        {QStringLiteral("exclamationmark.triangle.fill"),
         QStringLiteral("dialog-warning-symbolic")},
        {QStringLiteral("chevron.right"), QStringLiteral("go-next-symbolic")},
        {QStringLiteral("chevron.down"), QStringLiteral("pan-down-symbolic")},
        {QStringLiteral("checkmark.shield.fill"), QStringLiteral("security-high-symbolic")},
        {QStringLiteral("checkmark.circle.fill"), QStringLiteral("emblem-ok-symbolic")},
        {QStringLiteral("checkmark"), QStringLiteral("object-select-symbolic")},
        {QStringLiteral("app.dashed"), QStringLiteral("application-x-executable-symbolic")},
        {QStringLiteral("app"), QStringLiteral("application-x-executable-symbolic")},
        {QStringLiteral("paintpalette"), QStringLiteral("applications-graphics-symbolic")},
        {QStringLiteral("trash"), QStringLiteral("user-trash-symbolic")},
        {QStringLiteral("folder"), QStringLiteral("folder-symbolic")},
        {QStringLiteral("mic.fill"), QStringLiteral("audio-input-microphone-symbolic")},
        {QStringLiteral("xmark"), QStringLiteral("window-close-symbolic")},
        {QStringLiteral("minus"), QStringLiteral("window-minimize-symbolic")},
        {QStringLiteral("plus"), QStringLiteral("window-maximize-symbolic")},
        {QStringLiteral("doc.on.doc"), QStringLiteral("edit-copy-symbolic")},
        {QStringLiteral("gearshape"), QStringLiteral("emblem-system-symbolic")},
    };
    return names;
}

// A plain drawing in the unit square, for symbols the theme does not have.
void paintFallback(QPainter& p, const QRectF& r, const QString& name) {
    const qreal w = r.width();
    const QPointF o = r.topLeft();
    // Maps fractions of the box to painter coordinates, y downwards: in a 20 by 20 box at the
    // origin, at(0.25, 0.15) is (5, 3).
    auto at = [&](qreal x, qreal y) { return o + QPointF(x * w, y * r.height()); };
    // The colour arrives in the painter's brush, so it is read here before the brush is cleared
    // below. The stroke is 11% of the width but at least 1: 1.76 in a 16-wide box, 1 in an 8-wide
    // one.
    QPen pen(p.brush().color(), qMax<qreal>(1.0, w * 0.11), Qt::SolidLine, Qt::RoundCap,
             Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    // Prefix tests also catch variants such as checkmark.circle.fill; exact tests do not, so
    // another chevron direction would end in the circle.
    if (name.startsWith(QLatin1String("play"))) {
        p.setPen(Qt::NoPen);
        p.setBrush(pen.color());
        p.drawPolygon(QPolygonF{at(0.25, 0.15), at(0.85, 0.5), at(0.25, 0.85)});
    } else if (name.startsWith(QLatin1String("pause"))) {
        p.fillRect(QRectF(at(0.22, 0.15), at(0.42, 0.85)), pen.color());
        p.fillRect(QRectF(at(0.58, 0.15), at(0.78, 0.85)), pen.color());
    } else if (name.startsWith(QLatin1String("stop"))) {
        p.fillRect(QRectF(at(0.2, 0.2), at(0.8, 0.8)), pen.color());
    } else if (name == QLatin1String("chevron.right")) {
        p.drawPolyline(QPolygonF{at(0.35, 0.15), at(0.7, 0.5), at(0.35, 0.85)});
    } else if (name == QLatin1String("chevron.down")) {
        p.drawPolyline(QPolygonF{at(0.15, 0.35), at(0.5, 0.7), at(0.85, 0.35)});
    } else if (name.startsWith(QLatin1String("checkmark"))) {
        p.drawPolyline(QPolygonF{at(0.15, 0.55), at(0.4, 0.8), at(0.85, 0.22)});
    } else if (name == QLatin1String("xmark")) {
        p.drawLine(at(0.2, 0.2), at(0.8, 0.8));
        p.drawLine(at(0.8, 0.2), at(0.2, 0.8));
    } else if (name == QLatin1String("minus")) {
        p.drawLine(at(0.2, 0.5), at(0.8, 0.5));
    } else if (name == QLatin1String("plus")) {
        p.drawLine(at(0.2, 0.5), at(0.8, 0.5));
        p.drawLine(at(0.5, 0.2), at(0.5, 0.8));
    } else if (name.startsWith(QLatin1String("arrow"))) {
        const bool ccw = name.contains(QLatin1String("counter"));
        const QRectF ring(at(0.18, 0.18), at(0.82, 0.82));
        // Qt counts arc angles in sixteenths of a degree, counterclockwise from three o'clock.
        // Either way the sweep is 300 degrees, and the gap sits at the top, between 60 and 120.
        p.drawArc(ring, ccw ? 120 * 16 : 60 * 16, ccw ? 300 * 16 : -300 * 16);
    } else if (name.startsWith(QLatin1String("exclamationmark"))) {
        p.drawPolygon(QPolygonF{at(0.5, 0.1), at(0.92, 0.88), at(0.08, 0.88)});
        p.drawLine(at(0.5, 0.38), at(0.5, 0.6));
        p.drawPoint(at(0.5, 0.74));
    } else if (name == QLatin1String("folder")) {
        p.drawPolygon(QPolygonF{at(0.1, 0.25), at(0.4, 0.25), at(0.48, 0.35), at(0.9, 0.35),
                                at(0.9, 0.8), at(0.1, 0.8)});
    } else if (name.startsWith(QLatin1String("mic"))) {
        p.drawRoundedRect(QRectF(at(0.36, 0.1), at(0.64, 0.6)), w * 0.14, w * 0.14);
        // From 180 degrees, a positive half turn runs through the bottom, so the arc lies under
        // the capsule.
        p.drawArc(QRectF(at(0.22, 0.3), at(0.78, 0.72)), 180 * 16, 180 * 16);
        p.drawLine(at(0.5, 0.72), at(0.5, 0.9));
    } else {
        // The catch-all for names with no shape of their own, an empty one included; RowButton
        // tests its symbol names before painting, so an absent symbol draws no circle.
        p.drawEllipse(QRectF(at(0.15, 0.15), at(0.85, 0.85)));
        if (name.startsWith(QLatin1String("info")))
            p.drawLine(at(0.5, 0.45), at(0.5, 0.7));
    }
}

} // namespace

QString Symbols::themeName(const QString& name) {
    return table().value(name);
}

QPixmap Symbols::pixmap(const QString& name, int pointSize, const QColor& color, qreal dpr) {
    // Counted in device pixels: 16 at ratio 1.5 gives a side of 24. A size of zero still yields
    // one pixel, because a painter cannot open on a null pixmap.
    const int side = qMax(1, qRound(pointSize * dpr));
    QPixmap out(side, side);
    out.fill(Qt::transparent);
    {
        // The enclosing block ends this painter before the ratio is set, so everything here is
        // drawn in plain device pixels, from 0 to side.
        QPainter p(&out);
        p.setRenderHint(QPainter::Antialiasing);
        const QString theme = themeName(name);
        const QIcon themed = theme.isEmpty() ? QIcon() : QIcon::fromTheme(theme);
        if (!themed.isNull()) {
            p.drawPixmap(0, 0, themed.pixmap(QSize(side, side)));
            // Symbolic icons are monochrome: recolour them to the caller's colour.
            p.setCompositionMode(QPainter::CompositionMode_SourceIn);
            // SourceIn keeps the icon's own opacity as a mask: empty pixels stay empty, and
            // covered ones take the colour.
            p.fillRect(out.rect(), color);
        } else {
            p.setBrush(color);
            paintFallback(p, QRectF(0, 0, side, side), name);
        }
    }
    out.setDevicePixelRatio(dpr);
    return out;
}

// The colour is fixed in both pixmaps, so a new colour needs a new icon. A size of 16 stores
// images of 16 and 32 pixels, for displays of ratio 1 and 2.
QIcon Symbols::icon(const QString& name, int pointSize, const QColor& color) {
    QIcon icon;
    icon.addPixmap(pixmap(name, pointSize, color, 1.0));
    icon.addPixmap(pixmap(name, pointSize, color, 2.0));
    return icon;
}

void Symbols::paint(QPainter& painter, const QRectF& rect, const QString& name,
                    const QColor& color) {
    const qreal side = qMin(rect.width(), rect.height());
    const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const QPixmap pm = pixmap(name, qMax(1, qRound(side)), color, dpr);
    // The largest centred square: a 20 by 12 box at the origin gives side 12 and a target from x 4
    // to 16.
    const QRectF target(rect.center() - QPointF(side / 2, side / 2), QSizeF(side, side));
    // The target is in painter coordinates but the source rectangle is in the pixmap's own pixels:
    // at ratio 2, a 24-pixel image fills a 12-wide target.
    painter.drawPixmap(target, pm, QRectF(QPointF(0, 0), QSizeF(pm.size())));
}

} // namespace murmelo::ui
