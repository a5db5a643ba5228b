#pragma once

#include <QColor>
#include <QString>
#include <optional>

namespace murmelo::ui {

/// The texts and values the deck computes from the recorder and the
/// settings. Plain functions, so the rules can be checked without a window.

/// Minutes and seconds of `seconds` (truncated toward zero) as "MM:SS";
/// minutes are not wrapped at 60 (3725 s reads "62:05"). Negative or
/// non-finite input reads "00:00".
QString timeString(double seconds);

/// The colour a peak verdict is drawn in; the views map it to the skin.
enum class VerdictTone { secondary, amber, okGreen, accent };

struct PeakVerdict {
    QString text;
    VerdictTone tone = VerdictTone::secondary;
    friend bool operator==(const PeakVerdict&, const PeakVerdict&) = default;
};

/// The verdict on a linear peak (1.0 = full scale): the level in whole dB
/// and whether it is too quiet, low, fine, loud or clipping. The band is
/// chosen on the unrounded level; a peak at a band's lower edge belongs to
/// that band. A peak of 0 or less, or not a number, reads "—".
PeakVerdict peakVerdict(double peak);

/// The cassette's progress: `elapsed` as a fraction of the duration limit in
/// minutes (an hour when there is none), clamped to 0…1.
double cassetteProgress(double elapsed, int durationLimitMinutes);

/// "版本 " + version + "（" + build + "）"; a missing or empty part reads "—".
QString versionString(const std::optional<QString>& version, const std::optional<QString>& build);
/// The version line of this build (the CMake project version and build number).
QString versionString();

} // namespace murmelo::ui
