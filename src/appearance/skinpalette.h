#pragma once

#include "appearance/skin.h"

#include <QColor>
#include <QString>

namespace murmelo {

/// The colours and values every view of the main window takes instead of
/// reading the skin directly. While a custom background image is set (its
/// path is not empty, whether or not it loads) the window uses a fixed
/// light-on-dark scheme; otherwise the current skin's own colours.
///
/// Main thread only: derive() goes through SkinImageCache.
struct SkinPalette {
    /// The current skin, `Skins::skin(skinID)`: its gradient, accent and
    /// texture are used with or without a custom image.
    Skin skin;
    /// Light colour scheme for the window.
    bool skinIsLight = false;
    /// Primary text on panels (permission chip, skin picker).
    QColor ink;
    /// Secondary text (settings column, footer, skin picker).
    QColor mute;
    QColor cardFill;
    QColor cardStroke;
    /// Opacity of the automatic black scrim over the custom image; 0 when no
    /// image loads.
    double autoScrim = 0.0;

    /// The palette for the settings `skinID`, `skinImagePath` and
    /// `panelOpacity` (clamped to 0...1).
    static SkinPalette derive(const QString& skinID, const QString& skinImagePath,
                              double panelOpacity);
};

} // namespace murmelo
