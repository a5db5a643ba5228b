#pragma once

#include <optional>
#include <string>

namespace murmelo {

/// What to capture: everything the system plays, or one application by its id.
class RecordScope {
public:
    static RecordScope system() { return RecordScope(); }
    static RecordScope app(std::string id) { return RecordScope(std::move(id)); }

    bool isSystem() const { return !appId_.has_value(); }
    bool isApp() const { return appId_.has_value(); }
    /// The application id; empty for the system scope.
    const std::string& appId() const {
        static const std::string none;
        return appId_ ? *appId_ : none;
    }

    friend bool operator==(const RecordScope&, const RecordScope&) = default;

private:
    RecordScope() = default;
    explicit RecordScope(std::string id)
        : appId_(std::move(id)) {}
    std::optional<std::string> appId_;
};

} // namespace murmelo
