#pragma once

#include <QColor>
#include <QPalette>
#include <QRectF>
#include <optional>

class QPainter;

namespace murmelo {

/// Whether a button is the one main action of its place (filled with the
/// accent colour) or an ordinary one.
enum class ButtonLook { standard, prominent };

/// The panel and button look. There is no glass material on Linux, so these
/// are the plain translucent renderings everywhere.
///
/// The panel functions paint onto the caller's painter and restore its
/// state; any thread, as long as the painter is used by that thread only.
class Surfaces {
public:
    /// The colour scheme's primary colour: black for a light scheme, white
    /// for a dark one. The default panel fills are made from it.
    static QColor primary(bool lightScheme);

    /// A rounded rectangle of `rect` with corner radius `cornerRadius`
    /// (at most half the shorter side), filled with `tint` when given,
    /// otherwise with `primary` at 6 % opacity. A tint replaces the default
    /// fill completely; no transparency is added to it.
    static void surface(QPainter& painter, const QRectF& rect, qreal cornerRadius,
                        const std::optional<QColor>& tint, const QColor& primary);

    /// A capsule filling `rect` (corner radius half the shorter side), filled
    /// with `tint` when given, otherwise with `primary` at 8 % opacity.
    static void surfaceCapsule(QPainter& painter, const QRectF& rect,
                               const std::optional<QColor>& tint, const QColor& primary);

    /// The palette a push button takes for `look`, starting from `base` (the
    /// window's palette): a standard button keeps the standard bordered look;
    /// a prominent one is filled with `accent` and labelled in white. The
    /// disabled state keeps the base colours so a disabled button never looks
    /// like the main action.
    static QPalette glassButton(const QPalette& base, ButtonLook look, const QColor& accent);
};

} // namespace murmelo
