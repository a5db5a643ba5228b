#pragma once

#include "codecs/streamencoder.h"
#include "journal/journalinfo.h"
#include "journal/journalsource.h"
#include "journal/journalwriter.h"
#include "save/savejob.h"

#include <QString>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace murmelo {

/// The one way a recording becomes files: its streams are read as
/// `PcmSource`s (the journal's files, or memory when no journal could be
/// made), the microphone brought into the system's layout (`MicLayoutSource`)
/// and mixed in (`MixedSource`), and each file encoded by a `StreamEncoder`
/// from `EncoderFactory` (tests put theirs in the same place): one file, or in
/// separate mode the system, microphone and mixed files, encoded side by side.
///
/// While a recording runs, `follow` encodes the journal as it grows on a
/// thread of low priority, into hidden ".part" files in the destination
/// folder; `finish` then encodes only what is left, completes the files and
/// renames them to "Murmelo-<stamp><suffix>.<ext>", never over an existing
/// file: when a name is taken, every file of the save gets the stamp with
/// "-2", "-3", ... appended. When the encoder of the main file failed, a WAV
/// of it is written instead, so no recording is lost. A journal is removed
/// once every file the outcome reports is on the disk; after a failed write
/// it is kept, so the save can be run again into another folder.
///
/// The same object saves a journal left by an earlier run (recovery), or one
/// whose save failed (retry): `finish` without `follow` encodes all of it.
class JournalSave {
public:
    /// Makes the encoder of `format` for a stream; null when unsupported.
    using EncoderFactory =
        std::function<std::unique_ptr<StreamEncoder>(OutputFormat, double, std::uint32_t)>;
    static EncoderFactory defaultEncoders();

    /// Works on the journal in `dir`, held by `lock` (the writer's lock, or
    /// one taken for recovery). `destFolder`, when given, replaces the
    /// journal's own folder. Fails when the description or the PCM files
    /// cannot be read.
    static Result<std::unique_ptr<JournalSave>> open(std::filesystem::path dir,
                                                     std::shared_ptr<JournalLock> lock,
                                                     std::optional<QString> destFolder = {},
                                                     EncoderFactory encoders = defaultEncoders());
    /// Works on a recording held in memory (`job`, filled by the intake): the
    /// same save, with no journal to re-read, record into or remove.
    static std::unique_ptr<JournalSave> inMemory(const SaveJob& job,
                                                 EncoderFactory encoders = defaultEncoders());
    /// Stops following; removes the ".part" files of an unfinished save.
    ~JournalSave();
    JournalSave(const JournalSave&) = delete;
    JournalSave& operator=(const JournalSave&) = delete;

    /// Starts encoding what the journal holds, and keeps encoding as it
    /// grows, on a low-priority thread of its own.
    void follow();
    /// Encodes everything that is left and saves the files with `stamp` (the
    /// first free variant of it). Call after the journal's writer finished.
    /// Runs on the calling thread and blocks on the CPU and the disk.
    SaveOutcome finish(const QString& stamp);

    /// The journal's folder; empty for a recording held in memory.
    const std::filesystem::path& dir() const { return dir_; }
    /// The folder the files go to.
    QString destFolder() const { return dest_; }
    /// The description as last read.
    JournalInfo info() const;

private:
    struct Output {
        QString suffix;
        std::unique_ptr<PcmSource> mixed; // owned when this output is the mix
        const PcmSource* source = nullptr;
        std::unique_ptr<StreamEncoder> encoder;
        std::filesystem::path part;
        std::uint64_t fed = 0;
        bool failed = false;
        std::vector<std::int16_t> block;
    };

    JournalSave(std::filesystem::path dir, std::shared_ptr<JournalLock> lock, JournalInfo info,
                std::optional<QString> destFolder, EncoderFactory encoders,
                std::unique_ptr<PcmSource> system, std::unique_ptr<PcmSource> mic);
    void buildOutputs();
    void run();
    /// Feeds every output what its source holds now (`final`: all of it).
    void pump(bool final);
    void pumpLocked(bool final);
    void pumpOutput(Output& output, const JournalInfo& info, bool final);
    /// Re-reads the description while it may still change what is encoded.
    void refreshInfo();
    /// Writes the description into the journal, if there is one.
    void record(const JournalInfo& info) const;
    std::optional<std::uint64_t> padBytes() const;
    void discardParts();
    SaveOutcome fallbackWAV(const PcmSource& source, const QString& stamp) const;

    std::filesystem::path dir_;
    std::shared_ptr<JournalLock> lock_;
    EncoderFactory encoders_;
    std::unique_ptr<PcmSource> system_;
    /// Always 16-bit stereo at 48 kHz, as the intake widens it.
    std::unique_ptr<PcmSource> mic_;
    /// The microphone in the system's layout, when that is not its own.
    std::unique_ptr<PcmSource> micInLayout_;
    QString dest_;
    bool destOverridden_ = false;

    mutable std::mutex infoLock_;
    JournalInfo info_;
    /// The rate and channel count the encoders were made for.
    double encodedRate_ = 0;
    std::uint32_t encodedChannels_ = 0;
    /// The microphone mode the outputs were made for.
    MicMode builtMode_ = MicMode::off;

    std::mutex pumpLock_;
    std::vector<Output> outputs_;

    std::mutex wakeLock_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::thread thread_;
};

/// What became of one leftover journal.
struct RecoveredJournal {
    std::filesystem::path dir;
    /// The save's outcome; none when the journal could not be read or holds
    /// what no recording has (it is kept, `error` says why) or held no audio
    /// (it is removed). Its `message` also says when the journal's folder
    /// could not be used and the default folder took the files.
    std::optional<SaveOutcome> outcome;
    std::optional<Error> error;
};

/// Saves every journal under `root` that no running recording holds, each
/// into its own folder, or into `defaultFolder` when that is gone, with the
/// stamp of when it stopped (its last write, when it never reached Stop).
/// Blocks on the CPU and the disk; call on a worker.
std::vector<RecoveredJournal>
recoverJournals(const std::filesystem::path& root, const QString& defaultFolder,
                JournalSave::EncoderFactory encoders = JournalSave::defaultEncoders());

} // namespace murmelo
