#pragma once

#include "recording/recordingrequest.h"

#include <QString>

namespace murmelo::ui {

/// The recording the window starts: the persisted settings turned into a
/// request for `folder`. The application scope is used only when an
/// application is chosen, and never in the compatibility mode (its capture
/// records the whole system only, which is also what the settings column
/// shows there); the microphone device only when one is chosen.
///
/// Main thread (reads the settings store).
RecordingRequest requestFromSettings(const QString& folder, bool compatibilityMode = false);

} // namespace murmelo::ui
