#pragma once

#include "appearance/skin.h"

#include <QStringView>
#include <vector>

namespace murmelo {

/// The catalogue of the twelve skins.
///
/// Safe on any thread: the list is built once, on first use, and never changes.
class Skins {
public:
    /// The skins in the picker's order; the first one, "forest", is the default.
    static const std::vector<Skin>& all();

    /// The skin whose id equals `id` exactly (case-sensitive); the first skin
    /// when none does.
    static const Skin& skin(QStringView id);
};

} // namespace murmelo
