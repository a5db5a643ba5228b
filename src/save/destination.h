#pragma once

#include <QString>
#include <optional>

namespace murmelo::destination {

/// Makes `folder` (and its parents) if missing and proves it writable by
/// creating and removing a probe file in it. Returns none when a recording may
/// be saved there, else the system's description of what stood in the way.
/// Touches the disk: call it off the main thread.
std::optional<QString> prepare(const QString& folder);

/// The window's wording of a destination failure: the system text, then the
/// hint to pick another folder with the footer's chooser.
QString failureText(const QString& systemText);

/// The command line's wording: the same, with a hint that fits `--out`.
QString commandLineFailureText(const QString& systemText);

/// A recorder message with the window's folder hint reworded for the command
/// line; any other message unchanged.
QString forCommandLine(const QString& message);

} // namespace murmelo::destination
