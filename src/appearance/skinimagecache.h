#pragma once

#include <QHash>
#include <QImage>
#include <QString>
#include <optional>

namespace murmelo {

/// The custom background images, loaded once per path, and their measured
/// mean brightness.
///
/// A path keeps its first successfully loaded image and its luminance for
/// the life of the process, even when the file changes; failed loads are not
/// remembered, so the next call tries again. Main thread only (the window and
/// the skin picker); the first call for a path decodes the file and blocks
/// for as long as that takes, later calls are a hash lookup.
class SkinImageCache {
public:
    SkinImageCache() = default;
    SkinImageCache(const SkinImageCache&) = delete;
    SkinImageCache& operator=(const SkinImageCache&) = delete;

    /// The one instance, created on first use.
    static SkinImageCache& shared();

    /// The image at `path` through Qt's image readers (EXIF orientation
    /// applied); none for an empty path or a file that does not load.
    std::optional<QImage> image(const QString& path);

    /// The image's mean luminance in 0...1: the image scaled into 32 x 32
    /// pixels over transparent black, each pixel weighted 0.2126 R + 0.7152 G
    /// + 0.0722 B on the stored (gamma-encoded) components. 0.5 when there is
    /// no image; that answer is not remembered.
    double luminance(const QString& path);

    /// The automatic opacity of the black scrim over the custom image at
    /// `skinImagePath`: 0 when no image loads, else autoScrimFor(luminance).
    double autoScrim(const QString& skinImagePath);

    /// min(max(1 - 0.22 / max(L, 0.08), 0.18), 0.88): brighter images get a
    /// darker scrim so the light text over them stays readable.
    static double autoScrimFor(double luminance);

private:
    QHash<QString, QImage> cache_;
    QHash<QString, double> lumCache_;
};

} // namespace murmelo
