#pragma once

#include <QColor>

namespace murmelo::ui {

/// The window's fixed colours, shared by several views.
inline QColor amber() {
    return QColor::fromRgbF(0.69f, 0.47f, 0.17f);
}
inline QColor okGreen() {
    return QColor::fromRgbF(0.25f, 0.52f, 0.33f);
}
inline QColor micBlue() {
    return QColor::fromRgbF(0.29f, 0.49f, 0.59f);
}

} // namespace murmelo::ui
