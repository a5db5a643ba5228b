#pragma once

#include <QString>
#include <functional>
#include <vector>

namespace murmelo {

class MainWindow;

/// Renders the window into PNG files, one per state of a table, so the look
/// can be checked without a desktop (`murmelo --screenshots DIR`, run by
/// scripts/screenshots under a private sound server and settings folder).
/// Views add their own states to the table in screenshots.cpp.
///
/// Main thread. Blocks in nested event loops while states settle.
class Screenshots {
public:
    /// What a state's setup may use.
    struct Rig {
        MainWindow& window;
        /// Runs the event loop for `ms` milliseconds.
        std::function<void(int ms)> wait;
        /// Runs the event loop until `done` holds (at most `timeoutMs`);
        /// returns whether it did.
        std::function<bool(const std::function<bool()>& done, int timeoutMs)> waitFor;
        /// A picture file for the custom-background states.
        QString sampleImage;
    };
    struct State {
        /// File name without the "window-" prefix and the extension.
        QString name;
        /// Brings the window into the state; false when it could not (the
        /// state is reported and skipped).
        std::function<bool(Rig&)> setup;
    };

    /// The states, in the order they are rendered; each starts from where the
    /// previous one left the window.
    static std::vector<State> table();
    /// Renders every state into `folder`; returns the process exit status.
    static int run(MainWindow& window, const QString& folder);
};

} // namespace murmelo
