#pragma once

#include <expected>
#include <string>
#include <utility>

namespace murmelo {

/// An error as the engine and its backends report it: a domain ("murmelo" for
/// errors this system creates), a code, and the localized description that is
/// shown to the user unchanged.
struct Error {
    std::string domain = "murmelo";
    int code = 0;
    std::string message;

    friend bool operator==(const Error&, const Error&) = default;
};

/// Result of a call that can fail. Errors never travel as exceptions across a
/// thread boundary or a C callback; they travel as values of this type.
template <typename T> using Result = std::expected<T, Error>;

inline std::unexpected<Error> fail(int code, std::string message, std::string domain = "murmelo") {
    return std::unexpected<Error>(Error{std::move(domain), code, std::move(message)});
}

} // namespace murmelo
