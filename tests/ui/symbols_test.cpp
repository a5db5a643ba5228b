/*
 * Checks that each listed symbol name, including an unknown one, yields a pixmap with visible
 * content.
 */
#include "ui/widgets/symbols.h"

#include <QImage>
#include <gtest/gtest.h>

using murmelo::ui::Symbols;

namespace {

// Counts pixels that are not fully transparent, faint edges included; the conversion ensures an
// alpha channel.
int inkedPixels(const QPixmap& pm) {
    const QImage img = pm.toImage().convertToFormat(QImage::Format_ARGB32);
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            n += qAlpha(img.pixel(x, y)) > 0 ? 1 : 0;
    return n;
}

} // namespace

// Whether the theme has the icon or not, a symbol is never blank.
TEST(Symbols, EveryNameDrawsSomethingEvenWithoutATheme) {
    for (const char* name : {"play.fill", "pause.fill", "stop.fill", "chevron.down", "checkmark",
                             "arrow.clockwise", "folder", "mic.fill", "no.such.symbol"}) {
        // The threshold of 8 keeps a few stray pixels from passing as a symbol.
        EXPECT_GT(inkedPixels(Symbols::pixmap(QString::fromLatin1(name), 16, Qt::red)), 8) << name;
    }
}
