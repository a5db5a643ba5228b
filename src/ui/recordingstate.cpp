/*
 * Both objects are created once, on first use, and never deleted, so no destructor runs at exit.
 */
#include "ui/recordingstate.h"

namespace murmelo::ui {

RecordingState& RecordingState::shared() {
    static RecordingState* state = new RecordingState;
    return *state;
}

AppNotifications& AppNotifications::shared() {
    static AppNotifications* center = new AppNotifications;
    return *center;
}

} // namespace murmelo::ui
