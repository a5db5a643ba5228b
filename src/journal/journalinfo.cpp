/*
 * Turns a journal's description into JSON and back, keeps it in the journal's folder, and locates,
 * recognises and removes such folders. Writing goes from `toJson` to an atomic replace; reading
 * goes through a size-limited loop to `fromJson`, which rejects a description with a bad required
 * value instead of guessing a default. Removal renames the folder, then deletes a fixed list of
 * file names, and the same naming pattern later identifies a removal that was interrupted.
 */
#include "journal/journalinfo.h"

#include "base/posixfile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace murmelo {
namespace {

// `fromJson` accepts this number alone. A missing "version" reads as 0 and is refused as well.
constexpr int kVersion = 1;
constexpr double kMinSampleRate = 8000;
constexpr double kMaxSampleRate = 384000;
constexpr qint64 kMaxChannels = 8;

// What a journal folder may hold: all the recorder ever creates there.
constexpr const char* kJournalFiles[] = {journalfiles::kInfo, "journal.json.tmp",
                                         journalfiles::kSystem, journalfiles::kMic,
                                         journalfiles::kLock};

// Removes the files the recorder made in `dir`, then the folder if that left
// it empty; never follows a link, never touches anything else.
void removeJournalFolder(const std::filesystem::path& dir) {
    // The deletions go through this descriptor, so the names resolve inside the folder that was
    // opened even if its path changes meanwhile.
    auto fd = posixfile::openFolder(dir);
    if (!fd)
        return;
    // A name that is already gone merely fails and the loop goes on, so a removal that stopped
    // halfway can be run again. If some other file is in the folder, `rmdir` fails and the folder
    // stays.
    for (const char* name : kJournalFiles)
        ::unlinkat(*fd, name, 0);
    (void)posixfile::closeFd(*fd);
    ::rmdir(dir.c_str());
}

} // namespace

// Unset optional values are left out, not written as null: `fromJson` takes only a missing key as
// unset and would refuse a null "micDelay" or "stopStamp".
QByteArray JournalInfo::toJson() const {
    QJsonObject o;
    o[QStringLiteral("version")] = kVersion;
    o[QStringLiteral("id")] = id;
    o[QStringLiteral("sampleRate")] = sampleRate;
    o[QStringLiteral("channels")] = qint64(channels);
    o[QStringLiteral("sampleFormat")] = QStringLiteral("s16le");
    o[QStringLiteral("format")] = QString::fromUtf8(outputformat::raw(format).data());
    o[QStringLiteral("micMode")] = QString::fromUtf8(micmode::raw(micMode).data());
    if (micDelay)
        o[QStringLiteral("micDelay")] = *micDelay;
    o[QStringLiteral("micAbsent")] = micAbsent;
    o[QStringLiteral("destFolder")] = destFolder;
    // Stored in UTC, so the instant does not depend on the time zone in force when the journal is
    // read back.
    o[QStringLiteral("startedAt")] = startedAt.toUTC().toString(Qt::ISODateWithMs);
    if (stopStamp)
        o[QStringLiteral("stopStamp")] = *stopStamp;
    if (!savedFiles.isEmpty())
        o[QStringLiteral("savedFiles")] = QJsonArray::fromStringList(savedFiles);
    // The two lists are pairs by position, so they are written together or not at all.
    if (!namingFiles.isEmpty()) {
        o[QStringLiteral("namingParts")] = QJsonArray::fromStringList(namingParts);
        o[QStringLiteral("namingFiles")] = QJsonArray::fromStringList(namingFiles);
    }
    return QJsonDocument(o).toJson(QJsonDocument::Indented);
}

// Checks run key by key and the first bad one ends the parse, so a caller gets either a complete
// description or an error naming a key.
Result<JournalInfo> JournalInfo::fromJson(const QByteArray& json) {
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    if (!doc.isObject())
        return fail(EINVAL, QCoreApplication::translate("murmelo::JournalInfo",
                                                        "录音记录的描述无法解析：%1")
                                .arg(error.errorString())
                                .toStdString());
    const QJsonObject o = doc.object();
    auto bad = [](const char* what) {
        return fail(EINVAL,
                    QCoreApplication::translate("murmelo::JournalInfo", "录音记录的描述有误：%1")
                        .arg(QLatin1String(what))
                        .toStdString());
    };
    if (o.value(QStringLiteral("version")).toInt() != kVersion)
        return bad("version");
    if (o.value(QStringLiteral("sampleFormat")).toString() != QStringLiteral("s16le"))
        return bad("sampleFormat");
    JournalInfo info;
    info.id = o.value(QStringLiteral("id")).toString();
    // The id is used as a single folder name below the journal root; a slash would make it a path
    // of several parts.
    if (info.id.isEmpty() || info.id.contains(QLatin1Char('/')))
        return bad("id");
    // A missing or non-numeric rate becomes -1 and fails the range check. That check is written as
    // a negated "inside the range", so a NaN would fail it too.
    info.sampleRate = o.value(QStringLiteral("sampleRate")).toDouble(-1);
    // What a sound server delivers; beyond these a journal is not the recorder's.
    if (!(info.sampleRate >= kMinSampleRate && info.sampleRate <= kMaxSampleRate))
        return bad("sampleRate");
    // Read as 64 bits and checked before the cast: a stored -1 would otherwise turn into
    // 4294967295 channels.
    const qint64 channels = o.value(QStringLiteral("channels")).toInteger(0);
    if (channels < 1 || channels > kMaxChannels)
        return bad("channels");
    info.channels = std::uint32_t(channels);
    const auto format =
        outputformat::fromRaw(o.value(QStringLiteral("format")).toString().toStdString());
    const auto mode = micmode::fromRaw(o.value(QStringLiteral("micMode")).toString().toStdString());
    if (!format || !mode)
        return bad("format");
    info.format = *format;
    info.micMode = *mode;
    // A missing key means the delay was not known yet, which is valid. A key that is present must
    // hold a finite number.
    if (const QJsonValue d = o.value(QStringLiteral("micDelay")); !d.isUndefined()) {
        if (!d.isDouble() || !std::isfinite(d.toDouble()))
            return bad("micDelay");
        info.micDelay = d.toDouble();
    }
    info.micAbsent = o.value(QStringLiteral("micAbsent")).toBool();
    info.destFolder = o.value(QStringLiteral("destFolder")).toString();
    info.startedAt =
        QDateTime::fromString(o.value(QStringLiteral("startedAt")).toString(), Qt::ISODateWithMs);
    if (!info.startedAt.isValid())
        return bad("startedAt");
    if (const QJsonValue s = o.value(QStringLiteral("stopStamp")); !s.isUndefined()) {
        // It becomes part of a file name: only what the recorder writes.
        static const QRegularExpression stamp(QStringLiteral("\\A[0-9]{8}-[0-9]{6}\\z"));
        // The pattern is anchored at both ends with \A and \z, so exactly 15 characters pass:
        // eight digits, a dash, six digits. A trailing newline, which `$` would let through, is
        // refused.
        if (!s.isString() || !stamp.match(s.toString()).hasMatch())
            return bad("stopStamp");
        info.stopStamp = s.toString();
    }
    // A missing key gives an empty array, so the list stays empty; entries that are not strings
    // are skipped.
    for (const QJsonValue f : o.value(QStringLiteral("savedFiles")).toArray())
        if (f.isString())
            info.savedFiles << f.toString();
    for (const QJsonValue f : o.value(QStringLiteral("namingParts")).toArray())
        if (f.isString())
            info.namingParts << f.toString();
    for (const QJsonValue f : o.value(QStringLiteral("namingFiles")).toArray())
        if (f.isString())
            info.namingFiles << f.toString();
    // Parts and files are matched by index. Skipping a non-string entry above can shorten one
    // list, for example two parts against one file, and such a pair is refused because the
    // positions no longer correspond.
    if (info.namingParts.size() != info.namingFiles.size())
        return bad("namingFiles");
    return info;
}

std::filesystem::path journalRoot() {
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    // The XDG rules ignore a relative value.
    if (state.isEmpty() || !QDir::isAbsolutePath(state))
        state = QDir::homePath() + QStringLiteral("/.local/state");
    // `encodeName` gives the bytes the file system uses for the path. The folder is only named
    // here, not created.
    return std::filesystem::path(QFile::encodeName(state).toStdString()) / "Murmelo" / "unsaved";
}

bool isJournalId(const QString& id) {
    // "yyyyMMdd-HHmmss-" and up to ten hex digits, as `JournalWriter::newId` makes it.
    static const QRegularExpression pattern(
        QStringLiteral("\\A[0-9]{8}-[0-9]{6}-[0-9a-f]{1,10}\\z"));
    // Matching ids are 17 to 26 characters long. `isRemovedJournal` relies on this check to tell a
    // renamed journal from other hidden folders.
    return pattern.match(id).hasMatch();
}

void removeJournal(const std::filesystem::path& dir) {
    // The new name stays in the same parent, so the rename does not cross file systems. A folder
    // "X" becomes ".X.removed", the form `isRemovedJournal` takes apart again.
    const std::filesystem::path removed =
        dir.parent_path() / ("." + dir.filename().string() + ".removed");
    // RENAME_NOREPLACE: a folder already there under that name is not replaced.
    if (posixfile::renameNoReplace(dir, removed))
        removeJournalFolder(removed);
    else
        removeJournalFolder(dir);
}

bool isRemovedJournal(const std::filesystem::path& dir) {
    const std::string name = dir.filename().string();
    // The 9 is the leading dot plus the eight characters of ".removed". A name that is just
    // ".removed" makes the subtraction wrap to a huge count, which `substr` cuts to the end of the
    // string; the resulting "removed" is no id, so the answer is false.
    return name.starts_with('.') && name.ends_with(".removed") &&
           isJournalId(QString::fromStdString(name.substr(1, name.size() - 9)));
}

void removeCutShortJournal(const std::filesystem::path& dir) {
    // The name is checked first, so a live journal passed here by mistake is left alone.
    if (isRemovedJournal(dir))
        removeJournalFolder(dir);
}

Result<void> writeJournalInfo(const std::filesystem::path& dir, const JournalInfo& info) {
    // Kept in a local because the view passed below only borrows its bytes until the call returns.
    const QByteArray json = info.toJson();
    return posixfile::replaceAtomically(
        dir / journalfiles::kInfo, std::string_view(json.constData(), std::size_t(json.size())));
}

Result<JournalInfo> readJournalInfo(const std::filesystem::path& dir) {
    // A description is a few hundred bytes; anything huge is not one.
    constexpr qsizetype kMaxSize = 64 * 1024;
    auto fd = posixfile::openNoFollow(dir / journalfiles::kInfo, O_RDONLY);
    if (!fd)
        return std::unexpected(fd.error());
    QByteArray json;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(*fd, buffer, sizeof buffer);
        // A signal interrupted the read before any data came; nothing is lost by trying again.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            // Saved first, because closing the descriptor may overwrite `errno`.
            const int err = errno;
            (void)posixfile::closeFd(*fd);
            return posixfile::failure(err);
        }
        if (n == 0)
            break;
        json.append(buffer, n);
        // Checked after each block, so at most 4096 bytes beyond the limit are ever held. Exactly
        // 65536 bytes still pass.
        if (json.size() > kMaxSize) {
            (void)posixfile::closeFd(*fd);
            return fail(EINVAL,
                        QCoreApplication::translate("murmelo::JournalInfo", "录音记录的描述过大")
                            .toStdString());
        }
    }
    (void)posixfile::closeFd(*fd);
    return JournalInfo::fromJson(json);
}

} // namespace murmelo
