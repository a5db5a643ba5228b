#pragma once

#include "base/micmode.h"
#include "base/outputformat.h"
#include "base/result.h"

#include <QString>
#include <QStringList>
#include <optional>

namespace murmelo {

/// What `murmelo record` was asked for; unset values take the window's settings.
struct RecordOptions {
    std::optional<double> seconds; // none: until SIGINT/SIGTERM
    std::optional<QString> appId;  // none: the whole system
    std::optional<OutputFormat> format;
    double gainDB = 0;
    std::optional<QString> folder;
    MicMode mic = MicMode::off;
    std::optional<QString> micDevice; // none: the server's default microphone
    bool mute = false;                // keep the speakers silent while recording
};

/// The command line of the `murmelo` executable.
struct CommandLine {
    enum class Kind { window, help, record, apps, mics, recover };
    Kind kind = Kind::window;
    RecordOptions record;

    /// Parses the arguments after the program name. A line that starts with
    /// an option is the window's, and may hold only the window's and Qt's
    /// options. A malformed line fails with a message for stderr (code 2, a
    /// usage error).
    static Result<CommandLine> parse(const QStringList& arguments);
    /// The text of `murmelo --help`.
    static QString helpText();
};

} // namespace murmelo
