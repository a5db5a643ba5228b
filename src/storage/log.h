#pragma once

#include <QString>

namespace murmelo {

/// The diagnostic log: one line per event in
/// `$XDG_STATE_HOME/Murmelo/Murmelo.log` (default `~/.local/state/...`).
///
/// A line is the UTC time in ISO 8601 without fractional seconds, two spaces,
/// the message unchanged and a line feed. Every failure drops the line
/// silently. Called on the main thread; each call opens, appends and closes.
class Log {
public:
    static void write(const QString& message);
    /// The log file's path for the current environment.
    static QString path();
    /// The line `write` would append for `message` at the current instant.
    static QByteArray line(const QString& message);
};

} // namespace murmelo
