#pragma once

#include "capture/capturebackend.h"

#include <QList>

namespace murmelo {

/// The applications that can be recorded now, for the application picker:
/// one entry per id (the first the server names), entries without an id left
/// out, sorted by name in the user's language (equal names keep the server's
/// order). Empty when capture is not possible. Blocks on the server; not on
/// the main thread.
QList<AppEntry> capturableApps(CaptureBackend& backend);

} // namespace murmelo
