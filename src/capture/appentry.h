#pragma once

#include <string>

namespace murmelo {

/// A capturable application (id = its binary name, else its application name)
/// or a microphone (id = source name, name = source description).
struct AppEntry {
    std::string id;
    std::string name;
    /// The icon name an application's stream announced (application.icon_name:
    /// an icon-theme name or a file path); empty when none, and for microphones.
    std::string iconName = {};

    friend bool operator==(const AppEntry&, const AppEntry&) = default;
};

} // namespace murmelo
