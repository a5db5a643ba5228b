/*
 * Supplies fonts and colours for the settings and paints the card behind a sheet. The colours are
 * worked out from the palette passed in and nothing is stored, so callers ask again after a skin
 * change.
 */
#include "ui/style/settingsstyle.h"

#include "appearance/surfaces.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QWidget>

namespace murmelo::ui::settingsstyle {

QFont font(qreal px, QFont::Weight weight, bool mono) {
    QFont f = mono ? QFontDatabase::systemFont(QFontDatabase::FixedFont) : QGuiApplication::font();
    const QScreen* screen = QGuiApplication::primaryScreen();
    const qreal dpi = screen ? screen->logicalDotsPerInchY() : 96.0;
    // A point is 1/72 inch: 12 px becomes 9 pt at 96 DPI and 6 pt at 144 DPI, both drawn 12 px
    // high.
    f.setPointSizeF(px * 72.0 / (dpi > 0 ? dpi : 96.0));
    f.setWeight(weight);
    return f;
}

QColor primaryText(const SkinPalette& palette) {
    return palette.ink;
}

QColor secondaryText(const SkinPalette& palette) {
    return palette.mute;
}

QColor tertiaryText(const SkinPalette& palette) {
    // Dimmer than the secondary text but still readable on every card fill.
    QColor c = palette.mute;
    c.setAlphaF(0.72f);
    return c;
}

QColor separator(const SkinPalette& palette, qreal opacity) {
    QColor c = Surfaces::primary(palette.skinIsLight);
    c.setAlphaF(static_cast<float>(opacity));
    return c;
}

void paintSheetFrame(QWidget& sheet, const SkinPalette& palette) {
    QPainter p(&sheet);
    p.setRenderHint(QPainter::Antialiasing);
    // Half a pixel of inset keeps the 1-wide edge inside the widget and on whole pixels.
    const QRectF r = QRectF(sheet.rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(separator(palette, 0.16), 1));
    p.setBrush(sheet.palette().color(QPalette::Window));
    p.drawRoundedRect(r, 10, 10);
}

QColor accent(const SkinPalette& palette) {
    return palette.skin.accent;
}

} // namespace murmelo::ui::settingsstyle
