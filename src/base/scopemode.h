#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace murmelo {

/// What a recording captures, as the window persists it under `scopeMode`:
/// the whole system, or the one application named by `scopeBundleID`.
enum class ScopeMode { all, app };

namespace scopemode {

inline constexpr std::array<ScopeMode, 2> allCases{ScopeMode::all, ScopeMode::app};

constexpr std::string_view raw(ScopeMode m) {
    return m == ScopeMode::app ? "app" : "all";
}

/// The mode of a raw value; none for any other text.
constexpr std::optional<ScopeMode> fromRaw(std::string_view s) {
    for (ScopeMode m : allCases)
        if (raw(m) == s)
            return m;
    return std::nullopt;
}

} // namespace scopemode
} // namespace murmelo
