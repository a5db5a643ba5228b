/*
 * Splits a packed colour into its bytes: 0xE04B43 gives 224, 75, 67.
 */
#include "appearance/skin.h"

namespace murmelo {

QColor hexColor(std::uint32_t rgb) {
    return QColor::fromRgb(static_cast<int>((rgb >> 16) & 0xff),
                           static_cast<int>((rgb >> 8) & 0xff), static_cast<int>(rgb & 0xff));
}

} // namespace murmelo
