/*
 * Stores a recording's description as JSON in its journal folder and reads it back. toJson and
 * fromJson must agree on keys and on which of them may be absent; fromJson refuses a description
 * whose required values are missing or out of range. writeJournalInfo replaces the file through a
 * temporary one, and readJournalInfo limits the size before parsing. journalRoot says where the
 * folders live, while removeJournal and isRemovedJournal share a naming scheme for folders being
 * deleted.
 */
#include "engine/journalinfo.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace murmelo {
namespace {

// fromJson accepts exactly this number, so changing it makes the descriptions already on disk
// unreadable.
constexpr int kVersion = 1;

Result<void> posixFailure(int err) {
    return fail(err, std::strerror(err), "posix");
}

// Resumes after short writes and EINTR. On false, errno still holds the reason, which
// writeJournalInfo picks up.
bool writeAll(int fd, const char* data, std::size_t n) {
    while (n > 0) {
        const ssize_t w = ::write(fd, data, n);
        if (w < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += w;
        n -= std::size_t(w);
    }
    return true;
}

} // namespace

QByteArray JournalInfo::toJson() const {
    QJsonObject o;
    o[QStringLiteral("version")] = kVersion;
    o[QStringLiteral("id")] = id;
    o[QStringLiteral("sampleRate")] = sampleRate;
    o[QStringLiteral("channels")] = qint64(channels);
    o[QStringLiteral("sampleFormat")] = QStringLiteral("s16le");
    o[QStringLiteral("format")] = QString::fromUtf8(outputformat::raw(format).data());
    o[QStringLiteral("micMode")] = QString::fromUtf8(micmode::raw(micMode).data());
    // Leaving the key out keeps "not known" apart from a delay of 0; fromJson tests for the
    // missing key.
    if (micDelay)
        o[QStringLiteral("micDelay")] = *micDelay;
    o[QStringLiteral("micAbsent")] = micAbsent;
    o[QStringLiteral("destFolder")] = destFolder;
    o[QStringLiteral("startedAt")] = startedAt.toUTC().toString(Qt::ISODateWithMs);
    if (stopStamp)
        o[QStringLiteral("stopStamp")] = *stopStamp;
    if (!savedFiles.isEmpty())
        o[QStringLiteral("savedFiles")] = QJsonArray::fromStringList(savedFiles);
    // The two lists go out together because fromJson refuses them when their lengths differ.
    if (!namingFiles.isEmpty()) {
        o[QStringLiteral("namingParts")] = QJsonArray::fromStringList(namingParts);
        o[QStringLiteral("namingFiles")] = QJsonArray::fromStringList(namingFiles);
    }
    return QJsonDocument(o).toJson(QJsonDocument::Indented);
}

Result<JournalInfo> JournalInfo::fromJson(const QByteArray& json) {
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    // Broken JSON gives a null document, so this one test catches it along with valid JSON whose
    // top level is not an object.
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
    // A missing key reads as 0 and is refused like a wrong version.
    if (o.value(QStringLiteral("version")).toInt() != kVersion)
        return bad("version");
    if (o.value(QStringLiteral("sampleFormat")).toString() != QStringLiteral("s16le"))
        return bad("sampleFormat");
    JournalInfo info;
    info.id = o.value(QStringLiteral("id")).toString();
    // The id names the recording's folder, so it must be a single path component: a slash would
    // lead to a deeper path.
    if (info.id.isEmpty() || info.id.contains(QLatin1Char('/')))
        return bad("id");
    // The default of -1 makes a missing rate fail the range test, and the negated form refuses NaN
    // as well.
    info.sampleRate = o.value(QStringLiteral("sampleRate")).toDouble(-1);
    if (!(info.sampleRate >= 1.0 && info.sampleRate < 2147483648.0))
        return bad("sampleRate");
    const qint64 channels = o.value(QStringLiteral("channels")).toInteger(0);
    if (channels < 1 || channels > 32)
        return bad("channels");
    info.channels = std::uint32_t(channels);
    const auto format =
        outputformat::fromRaw(o.value(QStringLiteral("format")).toString().toStdString());
    const auto mode = micmode::fromRaw(o.value(QStringLiteral("micMode")).toString().toStdString());
    if (!format || !mode)
        return bad("format");
    info.format = *format;
    info.micMode = *mode;
    // A missing delay leaves micDelay empty, but one that is present must be a finite number.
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
    // A stop stamp of another type is ignored rather than refused.
    if (const QJsonValue s = o.value(QStringLiteral("stopStamp")); s.isString())
        info.stopStamp = s.toString();
    for (const QJsonValue f : o.value(QStringLiteral("savedFiles")).toArray())
        if (f.isString())
            info.savedFiles << f.toString();
    for (const QJsonValue f : o.value(QStringLiteral("namingParts")).toArray())
        if (f.isString())
            info.namingParts << f.toString();
    for (const QJsonValue f : o.value(QStringLiteral("namingFiles")).toArray())
        if (f.isString())
            info.namingFiles << f.toString();
    // Entries that are not strings were skipped above, so this also catches a list that lost one:
    // three parts against two files would pair the wrong names.
    if (info.namingParts.size() != info.namingFiles.size())
        return bad("namingFiles");
    return info;
}

std::filesystem::path journalRoot() {
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    // The XDG rules ignore a relative value.
    if (state.isEmpty() || !QDir::isAbsolutePath(state))
        state = QDir::homePath() + QStringLiteral("/.local/state");
    return std::filesystem::path(QFile::encodeName(state).toStdString()) / "Murmelo" / "unsaved";
}

// Renames the folder before emptying it, "abc" becoming ".abc.removed", so a deletion cut short
// leaves something isRemovedJournal recognises instead of a half-empty journal under its own id.
// When the rename fails the folder is deleted in place. Errors in deleting are dropped.
void removeJournal(const std::filesystem::path& dir) {
    std::error_code ignored;
    const std::filesystem::path removed =
        dir.parent_path() / ("." + dir.filename().string() + ".removed");
    if (::rename(dir.c_str(), removed.c_str()) == 0)
        std::filesystem::remove_all(removed, ignored);
    else
        std::filesystem::remove_all(dir, ignored);
}

bool isRemovedJournal(const std::filesystem::path& dir) {
    const std::string name = dir.filename().string();
    return name.starts_with('.') && name.ends_with(".removed");
}

// Writes to a temporary file beside the real one and renames it over, so a reader finds either the
// old description or the new one, not a partial one. Both names must stay in one folder, since
// rename does not cross file systems.
Result<void> writeJournalInfo(const std::filesystem::path& dir, const JournalInfo& info) {
    const QByteArray json = info.toJson();
    const std::filesystem::path tmp = dir / (std::string(journalfiles::kInfo) + ".tmp");
    const std::filesystem::path final = dir / journalfiles::kInfo;
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return posixFailure(errno);
    // The data must be on disk before the rename; otherwise a power cut could leave the final name
    // on an empty or partial file.
    bool ok = writeAll(fd, json.constData(), std::size_t(json.size())) && ::fdatasync(fd) == 0;
    // Saved before close() can overwrite errno.
    const int err = errno;
    if (::close(fd) != 0)
        ok = false;
    if (!ok)
        return posixFailure(err ? err : EIO);
    if (::rename(tmp.c_str(), final.c_str()) != 0)
        return posixFailure(errno);
    // The rename itself reaches the disk with the folder.
    if (const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return {};
}

Result<JournalInfo> readJournalInfo(const std::filesystem::path& dir) {
    QFile f(QString::fromStdString((dir / journalfiles::kInfo).string()));
    // Whatever stopped the open, the code is ENOENT; the actual cause is in the text.
    if (!f.open(QIODevice::ReadOnly))
        return fail(ENOENT, f.errorString().toStdString(), "posix");
    // A description is a few hundred bytes; anything huge is not one.
    if (f.size() > 64 * 1024)
        return fail(EINVAL,
                    QCoreApplication::translate("murmelo::JournalInfo", "录音记录的描述过大")
                        .toStdString());
    return JournalInfo::fromJson(f.readAll());
}

} // namespace murmelo
