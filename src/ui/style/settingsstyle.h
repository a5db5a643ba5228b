#pragma once

#include "appearance/skinpalette.h"

#include <QColor>
#include <QFont>

class QWidget;

namespace murmelo::ui::settingsstyle {

/// The application font at `px` logical pixels (sizes in the layout are
/// logical pixels, so the text keeps its size relative to the fixed row
/// heights whatever the screen's font DPI). `mono` takes the system's fixed
/// font for figures that should not jitter as they change.
QFont font(qreal px, QFont::Weight weight = QFont::Normal, bool mono = false);

/// Text colours of the column: primary, secondary and tertiary.
QColor primaryText(const SkinPalette& palette);
QColor secondaryText(const SkinPalette& palette);
QColor tertiaryText(const SkinPalette& palette);

/// The thin separators: the scheme's primary colour at `opacity`.
QColor separator(const SkinPalette& palette, qreal opacity);

/// Paints a sheet's card: its window colour in a rounded rectangle with a
/// hairline edge, filling `sheet`.
void paintSheetFrame(QWidget& sheet, const SkinPalette& palette);

/// The highlight colour of checkmarks and text buttons.
QColor accent(const SkinPalette& palette);

} // namespace murmelo::ui::settingsstyle
