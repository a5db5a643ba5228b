#pragma once

#include "appearance/texturekind.h"

#include <QSizeF>

class QPainter;

namespace murmelo {

/// Draws a skin's procedural texture: thin lines, tiny squares or circles in
/// translucent white (two fixed colours for `dots`) over whatever the painter
/// already holds. The random-looking kinds use a generator seeded with
/// constants, so one size always gives the same picture and redraws never
/// flicker; another size scales the random positions but keeps the sequence
/// of opacities and sizes.
///
/// This is the painting only. A widget that shows it stays transparent to the
/// mouse (Qt::WA_TransparentForMouseEvents) so clicks reach what lies below.
/// Shapes may extend past the area (bubbles start up to 47 units left of and
/// above it); the caller's clip, usually the widget, cuts them off.
///
/// A full 860 x 568 paint costs up to a few milliseconds, except `bubbles`:
/// its 52 large translucent circles cost tens of milliseconds on many-core
/// machines, where Qt hands each large span batch to its thread pool. A
/// window should therefore keep its painted background per size and skin
/// rather than repaint the texture on every update.
///
/// Any thread, as long as the painter is used by that thread only.
class TextureOverlay {
public:
    explicit TextureOverlay(TextureKind kind)
        : kind(kind) {}

    /// Paints the pattern for an area of `size` (logical units) with its top
    /// left at the painter's origin. A negative extent counts as 0; nothing is
    /// drawn along an axis whose length is 0, but the kinds that scatter
    /// shapes still place them on that edge.
    void paint(QPainter& painter, QSizeF size) const;

    TextureKind kind;
};

} // namespace murmelo
