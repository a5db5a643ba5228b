#pragma once

#include <string>

namespace murmelo::pulse {

/// The guardian of one recorder's hold on the silent sink, run as a process of
/// its own (`murmelo __route-guardian <holder>`). Descriptor 3 is the read end
/// of a pipe whose write end only the recorder holds, descriptor 4 the holder
/// file, which keeps the hold alive while this process runs. It sleeps in a
/// read until the pipe closes, with no polling; if the holder file is still
/// there then, the recorder died without restoring, and the guardian gives
/// the hold back in its place (restoring the setup if it was the last).
/// Returns the process's exit status.
int runRouteGuardian(const std::string& holderPath);

} // namespace murmelo::pulse
