#pragma once

#include <string>

namespace murmelo {

/// A capturable application (id = its binary name, else its application name)
/// or a microphone (id = source name, name = source description).
struct AppEntry {
    std::string id;
    std::string name;

    friend bool operator==(const AppEntry&, const AppEntry&) = default;
};

} // namespace murmelo
