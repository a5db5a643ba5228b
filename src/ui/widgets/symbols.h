#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>

class QPainter;

namespace murmelo::ui {

/// The symbol images of the window, by the symbol names the views use
/// ("arrow.clockwise", "mic.fill", ...). Each name maps, in one table, to a
/// freedesktop symbolic icon of the installed theme, recoloured to the
/// caller's colour; when the theme lacks it, a painted fallback is drawn, so
/// a symbol is never blank.
///
/// Main thread only.
class Symbols {
public:
    /// The symbol `name` as a square pixmap of `pointSize` (device-pixel
    /// ratio `dpr`) in `color`.
    static QPixmap pixmap(const QString& name, int pointSize, const QColor& color, qreal dpr = 1.0);
    /// The same as an icon, for buttons.
    static QIcon icon(const QString& name, int pointSize, const QColor& color);
    /// Paints the symbol into `rect`, centred, in `color`.
    static void paint(QPainter& painter, const QRectF& rect, const QString& name,
                      const QColor& color);
    /// The freedesktop icon name mapped to `name`, or empty when unmapped.
    static QString themeName(const QString& name);
};

} // namespace murmelo::ui
