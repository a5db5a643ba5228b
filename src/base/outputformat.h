#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace murmelo {

/// The encoded file format of a recording. Persisted by its raw value, which
/// is also the file extension.
enum class OutputFormat { mp3, m4a };

namespace outputformat {

inline constexpr std::array<OutputFormat, 2> allCases{OutputFormat::mp3, OutputFormat::m4a};

constexpr std::string_view raw(OutputFormat f) {
    return f == OutputFormat::m4a ? "m4a" : "mp3";
}
constexpr std::string_view ext(OutputFormat f) {
    return raw(f);
}
constexpr std::string_view title(OutputFormat f) {
    return f == OutputFormat::m4a ? "M4A" : "MP3";
}

/// The format of a raw value; none for any other text.
constexpr std::optional<OutputFormat> fromRaw(std::string_view s) {
    for (OutputFormat f : allCases)
        if (raw(f) == s)
            return f;
    return std::nullopt;
}

} // namespace outputformat
} // namespace murmelo
