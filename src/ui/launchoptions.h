#pragma once

#include <QSize>
#include <QStringList>
#include <optional>

namespace murmelo::ui {

/// The window's command-line options. Each is recognised only as a whole
/// argument, exactly as written; any may be combined, and other arguments
/// are ignored.
struct LaunchOptions {
    /// `--size WxH`: the content size to give the window 0.4 s after start-up.
    std::optional<QSize> size;
    /// `--about`: show the about sheet at once.
    bool about = false;
    /// `--skin`: open the skin picker 2 s after start-up.
    bool skin = false;
    /// `--micrequest`: request microphone access 1 s after start-up.
    bool micRequest = false;
    /// `--autorecord`: record from 1 s to 6 s after start-up.
    bool autoRecord = false;
    /// `--pausetest`: record from 1 s, pause at 4 s, resume at 6.5 s, stop at 9 s.
    bool pauseTest = false;

    static LaunchOptions parse(const QStringList& arguments);
    /// The value after the first `--size`: split at every "x" with empty
    /// pieces dropped, exactly two pieces, each a finite decimal number of
    /// at least 1 and at most 100000 (so a typo cannot ask for an empty or
    /// absurd window); rounded to whole points. None otherwise.
    static std::optional<QSize> parseSize(const QStringList& arguments);
};

} // namespace murmelo::ui
