#pragma once

#include "appearance/skin.h"

#include <QImage>
#include <QSize>
#include <optional>

namespace murmelo::ui {

/// The window's background: the skin's vertical gradient with its texture,
/// or the custom image scaled to fill, blurred, enlarged by 1 + blur / 70
/// about its centre, under a black scrim and a gradient to 22 % black at the
/// bottom. Rendering costs milliseconds (the blur and some textures more),
/// so the window keeps the result and renders again only when the size, the
/// skin or the image settings change.
///
/// Main thread (the image comes from SkinImageCache).
class BackgroundPicture {
public:
    struct Inputs {
        QSize size;
        qreal devicePixelRatio = 1.0;
        Skin skin;
        QString imagePath;
        /// Scrim opacity over the image, already resolved (override or automatic).
        double scrim = 0.0;
        double blur = 6.0;
        friend bool operator==(const Inputs&, const Inputs&) = default;
    };

    /// The picture for `inputs`, rendered when they differ from the last call.
    const QImage& picture(const Inputs& inputs);
    /// How many times a picture was rendered (for checking the cache).
    int renderCount() const { return renders_; }

    /// Renders one picture without caching.
    static QImage render(const Inputs& inputs, const std::optional<QImage>& image);
    /// Blurs `image` in place with a radius of about `radius` pixels (three
    /// box passes, close to a Gaussian); edges are clamped.
    static void blur(QImage& image, double radius);

private:
    std::optional<Inputs> key_;
    QImage picture_;
    int renders_ = 0;
};

} // namespace murmelo::ui
