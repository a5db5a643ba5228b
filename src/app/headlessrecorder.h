#pragma once

#include "app/commandline.h"
#include "engine/recorder.h"

#include <QObject>
#include <QTextStream>

class QSocketNotifier;
class QTimer;

namespace murmelo {

/// The engine without a window: `murmelo record`, `murmelo apps` and
/// `murmelo mics`.
///
/// `record` starts the recorder, stops it after the requested seconds or on
/// SIGINT/SIGTERM, waits for the save and prints each saved file's path on
/// its own line; problems go to stderr. A signal while connecting stops as
/// soon as the recording runs; signals while saving are ignored, so the
/// recording is always written. A problem that does not stop the recording
/// (no microphone, the speakers could not be silenced) is printed to stderr as
/// soon as the recording runs and does not make the exit status non-zero.
/// Runs the Qt event loop on the main thread.
class HeadlessRecorder final : public QObject {
    Q_OBJECT
public:
    explicit HeadlessRecorder(Recorder& recorder, QObject* parent = nullptr);
    ~HeadlessRecorder() override;

    /// Returns the exit status: 0 when saved without a problem, 1 when the
    /// start failed, the recording was interrupted or could only be saved as a
    /// fallback (the file is still printed).
    int record(const RecordOptions& options);
    /// Prints the capturable applications as `id<TAB>name` lines; returns 0.
    int listApps();
    /// Prints the microphones as `id<TAB>name` lines; returns 0.
    int listMics();

private:
    void update();
    void saved(const SaveOutcome& outcome);
    void requestStop();
    void finish(int status);
    static void onSignal(int signal);

    Recorder& recorder_;
    QTextStream out_;
    QTextStream err_;
    enum class Phase { connecting, recording, saving, done } phase_ = Phase::connecting;
    bool stopRequested_ = false;
    bool connected_ = false; // the start reached the connecting state
    int status_ = 0;
    std::optional<double> seconds_;
    QString warning_; // shown when the recording began
    QTimer* timer_ = nullptr;
    QSocketNotifier* signals_ = nullptr;
};

} // namespace murmelo
