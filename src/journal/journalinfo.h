#pragma once

#include "base/micmode.h"
#include "base/outputformat.h"
#include "base/result.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <filesystem>
#include <optional>

namespace murmelo {

/// The description a recording's journal keeps next to its raw PCM: enough
/// to save the recording exactly as the recorder would have, after a crash
/// too. Stored as "journal.json" in the journal's folder.
struct JournalInfo {
    /// The journal folder's name, unique per recording.
    QString id;
    /// The PCM files hold interleaved little-endian 16-bit samples.
    double sampleRate = 48000.0;
    std::uint32_t channels = 2;
    OutputFormat format = OutputFormat::mp3;
    MicMode micMode = MicMode::off;
    /// Microphone start minus system start in seconds, once both are known.
    std::optional<double> micDelay;
    /// Set when no microphone will be recorded although the mode asks for one,
    /// so the mixed stream is the system stream alone from the start.
    bool micAbsent = false;
    QString destFolder;
    QDateTime startedAt;
    /// The stamp the save took at Stop, once Stop was reached.
    std::optional<QString> stopStamp;
    /// Every file the save wrote, once they are all on the disk: a journal
    /// left with this set was saved, and only its removal was cut short.
    QStringList savedFiles;
    /// The finished parts and the names the save is giving them, written just
    /// before it renames them: a journal left with every one of these files
    /// on the disk and none of these parts was saved too (killed before
    /// `savedFiles` could be written).
    QStringList namingParts;
    QStringList namingFiles;

    friend bool operator==(const JournalInfo&, const JournalInfo&) = default;

    QByteArray toJson() const;
    /// Fails on anything but a description `toJson` could have written.
    static Result<JournalInfo> fromJson(const QByteArray& json);
};

/// Where journals live: `$XDG_STATE_HOME/Murmelo/unsaved` (default
/// `~/.local/state/Murmelo/unsaved`).
std::filesystem::path journalRoot();

/// The file names inside a journal folder.
namespace journalfiles {
inline constexpr const char* kInfo = "journal.json";
inline constexpr const char* kSystem = "system.pcm";
inline constexpr const char* kMic = "mic.pcm";
inline constexpr const char* kLock = "lock";
} // namespace journalfiles

/// Whether `id` is a journal folder's name as the recorder makes it.
bool isJournalId(const QString& id);

/// Removes the journal in `dir` once its recording is saved (or had no
/// audio). The folder is first renamed to a hidden name, so a process killed
/// while removing it leaves no half journal behind that would read as
/// unreadable and be kept; the recovery removes what such a kill left.
/// Only the files the recorder makes in a journal are removed, and the folder
/// only when that leaves it empty; no link is followed.
void removeJournal(const std::filesystem::path& dir);
/// True for what `removeJournal` was cut short in: the recovery removes it.
bool isRemovedJournal(const std::filesystem::path& dir);
/// Removes what `removeJournal` left in `dir` when it was cut short; nothing
/// when `dir` is not such a folder.
void removeCutShortJournal(const std::filesystem::path& dir);

/// Writes `info` into `dir` atomically (a temporary file, flushed, renamed
/// over the old one), mode 0600. Blocks on the disk.
Result<void> writeJournalInfo(const std::filesystem::path& dir, const JournalInfo& info);
/// Reads the description of the journal in `dir`.
Result<JournalInfo> readJournalInfo(const std::filesystem::path& dir);

} // namespace murmelo
