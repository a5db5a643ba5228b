/*
 * Resolves three settings into one complete set of colours: the skin and the scrim are filled in
 * for both cases, then the image path decides between the skin's own colours and the fixed ones.
 */
#include "appearance/skinpalette.h"

#include "appearance/skinimagecache.h"
#include "appearance/skins.h"

#include <algorithm>
#include <cmath>

namespace murmelo {

SkinPalette SkinPalette::derive(const QString& skinID, const QString& skinImagePath,
                                double panelOpacity) {
    SkinPalette p;
    p.skin = Skins::skin(skinID);
    p.autoScrim = SkinImageCache::shared().autoScrim(skinImagePath);
    if (skinImagePath.isEmpty()) {
        p.skinIsLight = p.skin.isLight;
        p.ink = p.skin.textPrimary;
        p.mute = p.skin.textSecondary;
        p.cardFill = p.skin.cardFill;
        p.cardStroke = p.skin.cardStroke;
        return p;
    }
    // QColor turns an opacity outside 0...1 into an invalid colour.
    const double opacity = std::isfinite(panelOpacity) ? std::clamp(panelOpacity, 0.0, 1.0) : 1.0;
    p.skinIsLight = false;
    p.ink = QColor::fromRgbF(0.9f, 0.9f, 0.9f);
    p.mute = QColor::fromRgbF(0.64f, 0.64f, 0.64f);
    // Only the card fill follows the setting, so text stays opaque. An opacity of 1.7 arrives here
    // as 1, and so does NaN, which a clamp alone would let through.
    p.cardFill = QColor::fromRgbF(0.085f, 0.095f, 0.085f, static_cast<float>(opacity));
    p.cardStroke = QColor::fromRgbF(1.0f, 1.0f, 1.0f, 0.09f);
    return p;
}

} // namespace murmelo
