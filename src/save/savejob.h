#pragma once

#include "base/micmode.h"
#include "base/outputformat.h"
#include "base/pcmbuffer.h"

#include <QString>
#include <QStringList>
#include <cstdint>

namespace murmelo {

/// A recording as it stopped: its settings, and its audio when it was held
/// in memory (no journal could be made). `Intake::fill` fills in the audio.
struct SaveJob {
    PcmView system;
    PcmView mic;
    double sampleRate = 48000.0;
    std::uint32_t channels = 2;
    QString destFolder;
    OutputFormat format = OutputFormat::mp3;
    MicMode micMode = MicMode::off;
    /// Microphone start minus system start, in seconds; 0 when either is unknown.
    double micDelay = 0.0;
};

/// The result the window is told about.
struct SaveOutcome {
    enum class Kind {
        /// The chosen format was written: `file` is the main file, `note` the note.
        saved,
        /// Encoding failed; the audio is in the WAV `file`, `message` says so.
        fallback,
        /// Nothing could be written: `message` says why.
        writeFailed,
    };
    Kind kind = Kind::writeFailed;
    QString file;
    QString note;
    QString message;
    /// Every file the save wrote, the main one first.
    QStringList files;
};

} // namespace murmelo
