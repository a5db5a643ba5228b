#pragma once

#include "base/uitext.h"

#include <array>
#include <optional>
#include <string_view>

namespace murmelo {

/// Whether and how the microphone is recorded. Persisted by its raw value.
enum class MicMode { off, mix, separate };

namespace micmode {

inline constexpr std::array<MicMode, 3> allCases{MicMode::off, MicMode::mix, MicMode::separate};

constexpr std::string_view raw(MicMode m) {
    switch (m) {
    case MicMode::off:
        return "off";
    case MicMode::mix:
        return "mix";
    case MicMode::separate:
        return "separate";
    }
    return "off";
}

/// The user-facing title (UTF-8): the Chinese source text, which a Qt caller
/// translates in the context "MicMode".
constexpr std::string_view title(MicMode m) {
    switch (m) {
    case MicMode::off:
        return MURMELO_TR_NOOP("MicMode", "关闭");
    case MicMode::mix:
        return MURMELO_TR_NOOP("MicMode", "合成");
    case MicMode::separate:
        return MURMELO_TR_NOOP("MicMode", "分开");
    }
    return MURMELO_TR_NOOP("MicMode", "关闭");
}

/// The mode of a raw value; none for any other text.
constexpr std::optional<MicMode> fromRaw(std::string_view s) {
    for (MicMode m : allCases)
        if (raw(m) == s)
            return m;
    return std::nullopt;
}

} // namespace micmode
} // namespace murmelo
