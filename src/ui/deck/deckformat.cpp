#include "ui/deck/deckformat.h"

#include "base/buildinfo.h"

#include <QCoreApplication>
#include <cmath>
#include <limits>

namespace murmelo::ui {

QString timeString(double seconds) {
    // The callers pass elapsed or clamped remaining times; anything else is
    // shown as zero rather than cast into undefined behaviour.
    if (!std::isfinite(seconds) || seconds < 0)
        seconds = 0;
    const double capped = std::min(seconds, double(std::numeric_limits<long long>::max() / 2));
    const long long n = static_cast<long long>(capped);
    return QString::asprintf("%02lld:%02lld", n / 60, n % 60);
}

PeakVerdict peakVerdict(double peak) {
    if (!(peak > 0))
        return {QStringLiteral("—"), VerdictTone::secondary};
    // A peak given at a band's edge (10^(-0.2/20), say) comes back from the
    // logarithm a hair below it; the tolerance keeps it in the band above.
    const double db = 20.0 * std::log10(peak) + 1e-9;
    const QString number = QString::asprintf("%.0f", 20.0 * std::log10(peak));
    auto verdict = [&](const char* word, VerdictTone tone) {
        return PeakVerdict{
            number + QLatin1Char(' ') + QCoreApplication::translate("DeckFormat", word), tone};
    };
    if (db < -30)
        return verdict(QT_TRANSLATE_NOOP("DeckFormat", "太小"), VerdictTone::secondary);
    if (db < -12)
        return verdict(QT_TRANSLATE_NOOP("DeckFormat", "偏低"), VerdictTone::amber);
    if (db < -3)
        return verdict(QT_TRANSLATE_NOOP("DeckFormat", "合适"), VerdictTone::okGreen);
    if (db < -0.2)
        return verdict(QT_TRANSLATE_NOOP("DeckFormat", "偏大"), VerdictTone::amber);
    return verdict(QT_TRANSLATE_NOOP("DeckFormat", "削波"), VerdictTone::accent);
}

double cassetteProgress(double elapsed, int durationLimitMinutes) {
    const double limitSeconds = durationLimitMinutes >= 1 ? durationLimitMinutes * 60.0 : 3600.0;
    const double p = std::min(elapsed / limitSeconds, 1.0);
    return std::isnan(p) ? 0.0 : std::max(p, 0.0);
}

QString versionString(const std::optional<QString>& version, const std::optional<QString>& build) {
    auto part = [](const std::optional<QString>& s) {
        return s && !s->isEmpty() ? *s : QStringLiteral("—");
    };
    return QCoreApplication::translate("DeckFormat", "版本 %1（%2）")
        .arg(part(version), part(build));
}

QString versionString() {
    return versionString(QString::fromUtf8(buildinfo::version),
                         QString::fromUtf8(buildinfo::buildNumber));
}

} // namespace murmelo::ui
