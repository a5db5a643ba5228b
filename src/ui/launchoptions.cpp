/*
 * Reads the window's options from the argument list: flags count by mere presence, while a
 * malformed size is dropped as a whole.
 */
#include "ui/launchoptions.h"

#include <cmath>

namespace murmelo::ui {

LaunchOptions LaunchOptions::parse(const QStringList& arguments) {
    LaunchOptions o;
    o.size = parseSize(arguments);
    o.about = arguments.contains(QStringLiteral("--about"));
    o.skin = arguments.contains(QStringLiteral("--skin"));
    o.micRequest = arguments.contains(QStringLiteral("--micrequest"));
    o.autoRecord = arguments.contains(QStringLiteral("--autorecord"));
    o.pauseTest = arguments.contains(QStringLiteral("--pausetest"));
    return o;
}

std::optional<QSize> LaunchOptions::parseSize(const QStringList& arguments) {
    const qsizetype at = arguments.indexOf(QStringLiteral("--size"));
    if (at < 0 || at + 1 >= arguments.size())
        return std::nullopt;
    // Dropping empty pieces lets "800x600x" pass as 800 by 600, while "800x" leaves one piece and
    // is refused.
    const QStringList pieces = arguments.at(at + 1).split(QLatin1Char('x'), Qt::SkipEmptyParts);
    if (pieces.size() != 2)
        return std::nullopt;
    int extent[2] = {0, 0};
    for (int i = 0; i < 2; ++i) {
        bool ok = false;
        const double v = pieces.at(i).toDouble(&ok);
        // NaN would slip past both comparisons, hence the finite test. The upper bound also keeps
        // the cast to int in range; "800.5" becomes 801.
        if (!ok || !std::isfinite(v) || v < 1 || v > 100000)
            return std::nullopt;
        extent[i] = static_cast<int>(std::lround(v));
    }
    return QSize(extent[0], extent[1]);
}

} // namespace murmelo::ui
