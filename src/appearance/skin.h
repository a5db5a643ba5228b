#pragma once

#include "appearance/texturekind.h"

#include <QColor>
#include <QString>
#include <cstdint>

namespace murmelo {

/// The colour of a value written 0xRRGGBB, opaque; bits 24 to 31 are ignored.
QColor hexColor(std::uint32_t rgb);

/// A colour theme of the main window. Skins come from the fixed catalogue
/// (Skins) and are never made or changed at run time; views take their
/// colours through SkinPalette, which also covers the custom background.
struct Skin {
    /// The stable key stored in the `skinID` setting.
    QString id;
    /// The name shown in the skin picker.
    QString name;
    QColor bgTop;
    QColor bgBottom;
    QColor cardFill;
    QColor cardStroke;
    QColor textPrimary;
    QColor textSecondary;
    QColor accent;
    /// A light background with dark text.
    bool isLight = false;
    TextureKind texture = TextureKind::none;

    friend bool operator==(const Skin&, const Skin&) = default;
};

} // namespace murmelo
