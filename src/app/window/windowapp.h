#pragma once

namespace murmelo {

/// Runs the application with its window: sets up the application (names,
/// version, style, font, icon), connects to the sound server, shows the
/// window and wires every way of quitting through the quit guard (Ctrl+Q,
/// the last window closing, SIGTERM, SIGINT, the session manager).
/// `--screenshots DIR` renders the window's states into DIR instead.
/// Returns the exit status.
int runWindowApp(int argc, char** argv);

} // namespace murmelo
