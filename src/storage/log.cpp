/*
 * Appends timestamped UTF-8 lines to a log file, working out its path from the environment again
 * on every write.
 */
#include "storage/log.h"

#include <QDateTime>
#include <QDir>
#include <QFile>

namespace murmelo {

QString Log::path() {
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    // The XDG rules ignore a relative value.
    if (state.isEmpty() || !QDir::isAbsolutePath(state))
        state = QDir::homePath() + QStringLiteral("/.local/state");
    return state + QStringLiteral("/Murmelo/Murmelo.log");
}

QByteArray Log::line(const QString& message) {
    const QString stamp = QDateTime::currentDateTimeUtc().toString(Qt::ISODate);
    return (stamp + QStringLiteral("  ") + message + QLatin1Char('\n')).toUtf8();
}

void Log::write(const QString& message) {
    const QString file = path();
    // Opening a file does not create its parent folders, so they are made first; if that fails,
    // the open fails too and the line is dropped.
    QDir().mkpath(QFileInfo(file).absolutePath());
    QFile f(file);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Append))
        return;
    f.write(line(message));
}

} // namespace murmelo
