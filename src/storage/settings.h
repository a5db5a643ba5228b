#pragma once

#include <QSettings>
#include <QString>
#include <memory>

namespace murmelo {

/// The persisted settings: `QSettings` in INI format at
/// `$XDG_CONFIG_HOME/Murmelo/Murmelo.conf`. Values are read on each use and
/// written at once; a missing value or one of the wrong type reads as its
/// default and is left as stored.
class Settings {
public:
    /// A fresh handle on the settings file (cheap; QSettings shares its cache).
    static std::unique_ptr<QSettings> open();

    /// Capture has started successfully before.
    static bool tccVerified();
    static void setTccVerified(bool value);

    /// The `outputFolder` path as stored (empty when unset).
    static QString outputFolder();
};

} // namespace murmelo
