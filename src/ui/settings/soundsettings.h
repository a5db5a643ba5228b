#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace murmelo::ui {

/// Opens the desktop's sound settings: the first installed of pavucontrol
/// (on its input tab when the microphone is the matter), pwvucontrol,
/// GNOME's sound panel, KDE's audio module. Programs are started directly
/// with an argument list, never through a shell; when none is installed
/// nothing happens.
///
/// Main thread; starting a detached process does not wait for it.
class SoundSettings {
public:
    enum class Page { output, microphone };

    struct Launch {
        QString program; // absolute path
        QStringList arguments;
        friend bool operator==(const Launch&, const Launch&) = default;
    };

    /// The program to start for `page`; `find` maps a program name to its
    /// absolute path, or empty when it is not installed.
    static std::optional<Launch> choose(Page page,
                                        const std::function<QString(const QString&)>& find);
    /// Starts it; false when nothing is installed or it could not start.
    static bool open(Page page);
};

} // namespace murmelo::ui
