#pragma once

#include "appearance/skinpalette.h"

#include <QColor>
#include <QFont>

class QAbstractButton;
class QPainter;
class QPointF;
class QSize;
class QWidget;

namespace murmelo::ui {

/// Fonts, text colours and the round transport disc shared by the deck's
/// pieces. Sizes are logical pixels.
///
/// Main thread only, like every widget.
class DeckStyle {
public:
    /// The application font at `pixelSize` with `weight`.
    static QFont font(int pixelSize, QFont::Weight weight = QFont::Normal);
    /// A monospaced font (with CJK glyphs) at `pixelSize` with `weight`.
    static QFont monoFont(int pixelSize, QFont::Weight weight = QFont::Normal);

    /// Secondary and tertiary text of the current scheme.
    static QColor secondary(const SkinPalette& palette);
    static QColor tertiary(const SkinPalette& palette);

    /// Whether `widget` should draw its focus ring: it has the focus and
    /// the focus last moved by keyboard, so a click or the window's first
    /// focus shows no ring.
    static bool showsFocus(const QWidget* widget);

    /// A transport disc of `diameter` centred on `centre`: a vertical gradient
    /// of `color` from 98 % to 62 % opacity, a faint white rim, and under it
    /// a soft black shadow of `shadowOpacity` blurred by `shadowRadius`,
    /// offset 2 down. The shadow image is cached per size.
    static void paintDisc(QPainter& painter, const QPointF& centre, qreal diameter,
                          const QColor& color, qreal shadowOpacity, qreal shadowRadius);

    /// The size of a transport button: its disc of `diameter` with `margin`
    /// beside and above it, and the caption under it.
    static QSize discButtonSize(qreal diameter, qreal margin);
    /// The rest of a transport button around its disc (centred at half the
    /// width, `margin` from the top): the focus ring when `button` shows
    /// focus, and its text as the caption, both in `caption`.
    static void paintDiscButtonFrame(QPainter& painter, const QAbstractButton* button,
                                     qreal diameter, qreal margin, const QColor& caption);
};

} // namespace murmelo::ui
