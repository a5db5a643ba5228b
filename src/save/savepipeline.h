#pragma once

#include "base/micmode.h"
#include "base/outputformat.h"
#include "base/pcmbuffer.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>

namespace murmelo {

/// What one save works on: snapshots of the buffers and the settings of the
/// recording, taken when it stopped.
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

/// Turns a stopped recording into files in its folder: one file, or in
/// separate mode the system, microphone and mixed files (encoded side by
/// side), and a WAV when the chosen encoder fails, so no recording is lost.
/// A save never replaces an earlier recording or one being saved at the same
/// moment: it creates every name it may use (the WAV fallback's too) as a new
/// file before writing, and when one is taken, every file of the save gets the
/// stamp with "-2", "-3", ... appended. Names it did not need are removed.
///
/// Runs on the calling (worker) thread and blocks on encoding and the disk.
class SavePipeline {
public:
    using Encoder =
        std::function<bool(const PcmView&, double, std::uint32_t, const std::filesystem::path&)>;

    SavePipeline();

    /// Replaces the encoder of `format` (tests make encoders fail on purpose).
    void setEncoder(OutputFormat format, Encoder encoder);
    /// Whether both encoders are still the real ones (no test replaced them).
    bool hasDefaultEncoders() const { return !replaced_; }

    SaveOutcome run(const SaveJob& job, const QString& stamp) const;

    /// Writes `data` as "Murmelo-<stamp>.wav" into `dest` and describes the
    /// result; `failed` names the format whose encoding failed.
    static SaveOutcome fallbackWAV(const PcmView& data, const QString& stamp, OutputFormat failed,
                                   double sampleRate, std::uint32_t channels, const QString& dest);

    /// The file "Murmelo-<stamp><suffix>.<ext>" in `dest`.
    static QString fileIn(const QString& dest, const QString& stamp, const QString& suffix,
                          const QString& ext);
    /// Every name a save of `mode` in `format` may write into `dest` under
    /// `stamp`, the WAV fallback first.
    static QStringList namesFor(MicMode mode, OutputFormat format, const QString& dest,
                                const QString& stamp);
    /// The stamp of the `n`th try (from 1): `stamp` itself, then "<stamp>-2",
    /// "<stamp>-3", ...
    static QString stampVariant(const QString& stamp, int n);

private:
    const Encoder& encoder(OutputFormat format) const;
    /// Writes the files of `job` under `stamp`, whose names are reserved.
    SaveOutcome write(const SaveJob& job, const QString& stamp) const;
    Encoder mp3_;
    Encoder m4a_;
    bool replaced_ = false;
};

} // namespace murmelo
