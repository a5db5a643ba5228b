#pragma once

namespace murmelo {

/// The procedural texture a skin draws over its background gradient
/// (TextureOverlay). Not persisted; skins name theirs in the catalogue.
enum class TextureKind { none, linen, brushed, scanlines, grain, bubbles, dots, stars };

} // namespace murmelo
