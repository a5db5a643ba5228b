#pragma once

#include <QByteArray>
#include <QtGlobal>

namespace murmelo::testing {

/// Points HOME and the XDG settings, state and data folders into `root`.
/// Call it before QSettings or QStandardPaths are first used: both fix their
/// folders then, and no test may touch the user's own files.
inline void usePrivateHome(const QByteArray& root) {
    qputenv("HOME", root);
    qputenv("XDG_CONFIG_HOME", root + "/config");
    qputenv("XDG_STATE_HOME", root + "/state");
    qputenv("XDG_DATA_HOME", root + "/data");
}

} // namespace murmelo::testing
