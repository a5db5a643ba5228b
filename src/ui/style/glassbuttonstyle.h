#pragma once

#include "appearance/surfaces.h"

#include <QProxyStyle>

class QAbstractButton;

namespace murmelo {

/// The button look of the window (glassButton): a standard button keeps the
/// application style's bordered look; a prominent one is a flat rounded
/// fill of the accent colour with a white label, lighter under the pointer
/// and darker while pressed. A disabled prominent button looks like a
/// disabled standard one.
///
/// Main thread only, like every widget.
class GlassButtonStyle final : public QProxyStyle {
    Q_OBJECT
public:
    /// Gives `button` the look `look` with `accent` as the prominent fill.
    /// May be called again to change the look or the accent.
    static void apply(QAbstractButton* button, ButtonLook look, const QColor& accent);

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;

private:
    explicit GlassButtonStyle(QStyle* base);
    static GlassButtonStyle* prominentStyle();
};

} // namespace murmelo
