#pragma once

#include "storage/settings.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <ostream>
#include <string>

inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}

// Helpers for the storage tests. The program's main() gives every run a
// private HOME and XDG_CONFIG_HOME before QSettings is first used, and can be
// started again as a child process to read the store as a new launch would.
namespace murmelo::testing {

inline QString privateHome() {
    return QDir::homePath();
}

inline QString settingsFile() {
    return qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/Murmelo/Murmelo.conf");
}

/// Empties the store and its file.
inline void resetSettings() {
    auto s = Settings::open();
    s->clear();
    s->sync();
}

/// Replaces the settings file with `text` and makes QSettings read it again.
inline void writeSettingsFile(const QByteArray& text) {
    // QSettings re-reads its file only when the size or the modification time
    // (in milliseconds) differs from what it last read, and two files written
    // in a row often share a millisecond. So every file written here gets a
    // modification time of its own, long before any real write.
    static qint64 serial = 0;
    QDir().mkpath(QFileInfo(settingsFile()).absolutePath());
    QFile f(settingsFile());
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        f.write(text);
        f.flush();
        f.setFileTime(QDateTime::fromSecsSinceEpoch(1000000000 + ++serial, Qt::UTC),
                      QFileDevice::FileModificationTime);
    }
    f.close();
    Settings::open()->sync();
}

inline QByteArray settingsFileBytes() {
    QFile f(settingsFile());
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

/// Every setting as text, keyed by its settings key.
inline QMap<QString, QString> settingsSnapshot() {
    const auto b = [](bool v) { return v ? QStringLiteral("true") : QStringLiteral("false"); };
    const auto d = [](double v) { return QString::number(v, 'g', 17); };
    const auto e = [](std::string_view v) { return QString::fromUtf8(v.data(), v.size()); };
    const auto bookmark = Settings::outputFolderBookmark();
    return {
        {"tccVerified", b(Settings::tccVerified())},
        {"outputFolder", Settings::outputFolder()},
        {"outputFolderBookmark",
         bookmark ? QString::fromLatin1(bookmark->toHex()) : QStringLiteral("none")},
        {"scopeMode", e(scopemode::raw(Settings::scopeMode()))},
        {"scopeBundleID", Settings::scopeBundleID()},
        {"outputFormat", e(outputformat::raw(Settings::outputFormat()))},
        {"micMode", e(micmode::raw(Settings::micMode()))},
        {"micDeviceUID", Settings::micDeviceUID()},
        {"muteSpeaker", b(Settings::muteSpeaker())},
        {"compatCaptureDevice", Settings::compatCaptureDevice()},
        {"durationLimit", QString::number(Settings::durationLimit())},
        {"recGainDB", d(Settings::recGainDB())},
        {"skinID", Settings::skinID()},
        {"skinImagePath", Settings::skinImagePath()},
        {"bgDimOverride", d(Settings::bgDimOverride())},
        {"bgBlur", d(Settings::bgBlur())},
        {"panelOpacity", d(Settings::panelOpacity())},
    };
}

/// The keys whose values differ, as "key: actual != expected" lines; empty
/// when the two agree.
inline std::string settingsDiff(const QMap<QString, QString>& actual,
                                const QMap<QString, QString>& expected) {
    std::string out;
    QStringList keys = actual.keys() + expected.keys();
    keys.removeDuplicates();
    for (const QString& k : keys)
        if (actual.value(k, "<absent>") != expected.value(k, "<absent>"))
            out += (k + ": " + actual.value(k, "<absent>") +
                    " != " + expected.value(k, "<absent>") + "\n")
                       .toStdString();
    return out;
}

/// Writes `values` one per line as key, a tab and the value with line feeds
/// escaped, so a child process can report them.
inline QByteArray encodeReport(const QMap<QString, QString>& values) {
    QByteArray out;
    for (auto it = values.begin(); it != values.end(); ++it) {
        QString v = it.value();
        v.replace(QLatin1Char('\\'), QStringLiteral("\\\\")).replace('\n', QStringLiteral("\\n"));
        out += it.key().toUtf8() + '\t' + v.toUtf8() + '\n';
    }
    return out;
}

inline QMap<QString, QString> decodeReport(const QByteArray& text) {
    QMap<QString, QString> values;
    for (const QByteArray& line : text.split('\n')) {
        const qsizetype tab = line.indexOf('\t');
        if (tab < 0)
            continue;
        QString v = QString::fromUtf8(line.mid(tab + 1));
        QString plain;
        for (qsizetype i = 0; i < v.size(); ++i) {
            if (v[i] == QLatin1Char('\\') && i + 1 < v.size()) {
                plain += v[i + 1] == QLatin1Char('n') ? QChar('\n') : v[i + 1];
                ++i;
            } else {
                plain += v[i];
            }
        }
        values.insert(QString::fromUtf8(line.first(tab)), plain);
    }
    return values;
}

/// Flushes the store and starts this test program again as a new launch
/// running `probe` (see storagemain.cpp); returns what it reported.
inline QMap<QString, QString> relaunch(const QString& probe) {
    Settings::open()->sync();
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--probe"), probe});
    if (!child.waitForFinished(30000) || child.exitStatus() != QProcess::NormalExit ||
        child.exitCode() != 0)
        return {{QStringLiteral("error"), QString::fromUtf8(child.readAllStandardError())}};
    return decodeReport(child.readAllStandardOutput());
}

} // namespace murmelo::testing
