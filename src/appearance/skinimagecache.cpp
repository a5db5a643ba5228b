/*
 * Decodes background images and derives a scrim opacity from their brightness, keeping images and
 * brightness in two tables keyed by path. autoScrim() loads the image first, so the luminance()
 * call after it finds the decoded copy in the cache.
 */
#include "appearance/skinimagecache.h"

#include <QColorSpace>
#include <QImageReader>
#include <algorithm>

namespace murmelo {

SkinImageCache& SkinImageCache::shared() {
    // Never deleted, so it stays usable while other static objects are destroyed at exit.
    static auto* instance = new SkinImageCache;
    return *instance;
}

std::optional<QImage> SkinImageCache::image(const QString& path) {
    if (path.isEmpty())
        return std::nullopt;
    if (const auto it = cache_.constFind(path); it != cache_.constEnd())
        return *it;
    QImageReader reader(path);
    // Photos are shown the way the camera meant them.
    reader.setAutoTransform(true);
    QImage loaded = reader.read();
    if (loaded.isNull())
        return std::nullopt;
    cache_.insert(path, loaded);
    return loaded;
}

double SkinImageCache::luminance(const QString& path) {
    if (const auto it = lumCache_.constFind(path); it != lumCache_.constEnd())
        return *it;
    const auto source = image(path);
    if (!source)
        return 0.5;
    constexpr int side = 32;
    // Area-averaging downscale: every source pixel counts, unlike sampling.
    QImage small = source->scaled(side, side, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                       .convertToFormat(QImage::Format_ARGB32);
    if (small.isNull())
        return 0.5;
    const QColorSpace space = source->colorSpace();
    // An image without a valid colour space is measured as if it were sRGB already.
    if (space.isValid() && space != QColorSpace(QColorSpace::SRgb)) {
        small.setColorSpace(space);
        small.convertToColorSpace(QColorSpace::SRgb);
    }
    // Premultiplying makes transparency count as dark: white at half opacity contributes about 0.5
    // instead of 1.
    small = small.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (small.isNull() || small.width() != side || small.height() != side)
        return 0.5;

    double sum = 0.0;
    int count = 0;
    for (int y = 0; y < side; ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(small.constScanLine(y));
        for (int x = 0; x < side; ++x) {
            const QRgb p = row[x];
            sum += (0.2126 * qRed(p) + 0.7152 * qGreen(p) + 0.0722 * qBlue(p)) / 255.0;
            ++count;
        }
    }
    const double result = count > 0 ? sum / count : 0.5;
    lumCache_.insert(path, result);
    return result;
}

double SkinImageCache::autoScrim(const QString& skinImagePath) {
    // Without this check the 0.5 fallback of luminance() would give a scrim of 0.56 for an image
    // that is not there.
    if (!image(skinImagePath))
        return 0.0;
    return autoScrimFor(luminance(skinImagePath));
}

double SkinImageCache::autoScrimFor(double luminance) {
    // White gives 1 - 0.22 = 0.78 and 0.5 gives 0.56, while 0.1 gives -1.2 and is raised to 0.18.
    // The inner limit keeps the division away from zero.
    return std::min(std::max(1.0 - 0.22 / std::max(luminance, 0.08), 0.18), 0.88);
}

} // namespace murmelo
