#pragma once

#include "base/micmode.h"
#include "base/outputformat.h"
#include "capture/recordscope.h"

#include <QString>
#include <optional>

namespace murmelo {

/// Everything one recording is started with (`Recorder::start`).
struct RecordingRequest {
    /// Destination folder of the files.
    QString folder;
    RecordScope scope = RecordScope::system();
    OutputFormat format = OutputFormat::mp3;
    MicMode mic = MicMode::off;
    /// The chosen microphone's id; none = the server's default input.
    std::optional<QString> micDevice;
    /// Keep the speakers silent while recording.
    bool muteSpeaker = false;
    /// Duration limit in whole minutes; 0 = none.
    int limitMinutes = 0;
    /// Recording gain in decibels.
    double gainDB = 0.0;
};

/// Where a recording is in its life; one value instead of the combination of
/// `isRecording`, `isPaused` and `busyText`.
enum class RecorderState { idle, connecting, recording, paused, saving };

} // namespace murmelo
