#pragma once

#include "app/headless/commandline.h"
#include "recording/recorder.h"

#include <QObject>
#include <QTextStream>

class QSocketNotifier;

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
/// Before it records, `record` saves what earlier runs left unfinished and
/// says so on stderr ("已恢复上次未保存的录音：" and the file name).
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
    /// Saves the recordings earlier runs left unfinished and prints every
    /// file saved, one per line; returns 1 when one could not be written
    /// (its message on stderr), else 0. Needs no sound server; blocks.
    static int recover();

    /// A recorder message as the terminal should read it: hints that point at
    /// the window's buttons become ones that fit the command line.
    static QString terminalText(const QString& message);

    /// One `id<TAB>name` line of a listing. Backslashes, tabs, line breaks and
    /// other control characters are written as C escapes (\\, \t, \n,
    /// \u001b), so every entry stays on one line with two fields.
    static QString listingLine(const AppEntry& entry);
    static QString listingField(const QString& text);

private:
    void update();
    void saved(const SaveOutcome& outcome);
    void requestStop();
    void finish(int status);
    /// Saves leftover recordings; waits. Returns their outcomes.
    QList<SaveOutcome> recoverLeftovers();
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
    QSocketNotifier* signals_ = nullptr;
};

} // namespace murmelo
