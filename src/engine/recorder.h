#pragma once

#include "base/micmode.h"
#include "base/outputformat.h"
#include "base/pcmbuffer.h"
#include "capture/capturebackend.h"
#include "engine/eventsound.h"
#include "engine/recordingrequest.h"
#include "engine/savepipeline.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QThreadPool>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <span>

Q_DECLARE_METATYPE(murmelo::AppEntry)
Q_DECLARE_METATYPE(murmelo::SaveOutcome)
Q_DECLARE_METATYPE(murmelo::RecorderState)

namespace murmelo {

/// The recording engine: its published state, the transport operations, the
/// intake of captured audio into in-memory PCM, the meters, and the save.
///
/// Threads. Every control operation, the 0.1 s ticker and every write of a
/// published property run on the thread that owns the object (the main
/// thread). Capture callbacks (`handle`, `commitSystemChunk`, `handleMic`,
/// `handleStop`) run on the backend's threads: they convert outside the lock,
/// append under it, and post the meter update to the main thread; they never
/// block. Starting, pausing, resuming and stopping the capture, and the save,
/// run in order on a worker of the recorder's own and continue on the main
/// thread.
///
/// Optional texts are empty strings when they hold nothing.
class Recorder final : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isRecording READ isRecording NOTIFY isRecordingChanged)
    Q_PROPERTY(double level READ level NOTIFY levelChanged)
    Q_PROPERTY(QString peakText READ peakText NOTIFY peakTextChanged)
    Q_PROPERTY(double elapsed READ elapsed NOTIFY elapsedChanged)
    Q_PROPERTY(QString busyText READ busyText NOTIFY busyTextChanged)
    Q_PROPERTY(QString lastSaved READ lastSaved NOTIFY lastSavedChanged)
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY errorMessageChanged)
    Q_PROPERTY(bool permissionGranted READ permissionGranted NOTIFY permissionGrantedChanged)
    Q_PROPERTY(QList<murmelo::AppEntry> apps READ apps NOTIFY appsChanged)
    Q_PROPERTY(QString savedNote READ savedNote NOTIFY savedNoteChanged)
    Q_PROPERTY(bool micDenied READ micDenied NOTIFY micDeniedChanged)
    Q_PROPERTY(bool isPaused READ isPaused NOTIFY isPausedChanged)
    Q_PROPERTY(bool limitReached READ limitReached NOTIFY limitReachedChanged)
    Q_PROPERTY(QList<double> levels READ levels NOTIFY levelsChanged)
    Q_PROPERTY(QList<double> micLevels READ micLevels NOTIFY micLevelsChanged)
    Q_PROPERTY(double systemPeak READ systemPeak NOTIFY systemPeakChanged)
    Q_PROPERTY(double micPeak READ micPeak NOTIFY micPeakChanged)
    Q_PROPERTY(murmelo::RecorderState state READ state NOTIFY stateChanged)
    Q_PROPERTY(QStringList savedFiles READ savedFiles NOTIFY lastSavedChanged)

public:
    static constexpr int kMeterHistory = 40;

    /// `backend` gives the capture, microphone and routing services; `sound`
    /// is played when the duration limit ends a recording (may be null).
    explicit Recorder(std::shared_ptr<CaptureBackend> backend,
                      std::shared_ptr<EventSound> sound = nullptr, QObject* parent = nullptr);
    /// Stops any capture and waits for a running save to finish.
    ~Recorder() override;

    // Published state.
    bool isRecording() const { return isRecording_; }
    double level() const { return level_; }
    QString peakText() const { return peakText_; }
    double elapsed() const { return elapsed_; }
    QString busyText() const { return busyText_; }
    QString lastSaved() const { return lastSaved_; }
    QString errorMessage() const { return errorMessage_; }
    bool permissionGranted() const { return permissionGranted_; }
    QList<AppEntry> apps() const { return apps_; }
    QString savedNote() const { return savedNote_; }
    bool micDenied() const { return micDenied_; }
    bool isPaused() const { return isPaused_; }
    bool limitReached() const { return limitReached_; }
    QList<double> levels() const { return levels_; }
    QList<double> micLevels() const { return micLevels_; }
    double systemPeak() const { return systemPeak_; }
    double micPeak() const { return micPeak_; }
    /// Every file the last save wrote, the main one first (for callers that
    /// list them all, such as the command line). Changes with `lastSaved`.
    QStringList savedFiles() const { return savedFiles_; }
    /// The transport state; changes together with the Booleans and
    /// `busyText` it summarises.
    RecorderState state() const { return state_; }

    // Transport, on the main thread.
    /// Starts a recording; refused (does nothing) unless the state is idle.
    void start(const RecordingRequest& request);
    void start(const QString& folder, const RecordScope& scope, OutputFormat format, MicMode mic,
               const std::optional<QString>& micDevice, bool muteSpeaker, int limitMinutes,
               double gainDB);
    void pause();
    void resume();
    void stop();

    // System intake, on the backend's thread.
    void handle(const AudioChunk& chunk);
    void commitSystemChunk(std::span<const std::int16_t> samples, double sampleRate,
                           std::uint32_t channels, std::int64_t frameCount, double peak);
    double systemGain() const { return gainLinear_.load(std::memory_order_relaxed); }
    /// Resets the meters (posted to the main thread) and the recording's peak.
    void zeroLevels();
    /// The capture stopped by itself: reports "采集中断：…" and, if a recording
    /// runs, ends it and saves what was captured.
    void handleStop(const Error& error);

    // Microphone.
    void handleMic(const AudioChunk& chunk);
    void refreshMicPermission();
    /// Calls `done` with whether microphone access is granted; at once when it
    /// is already decided, else on the main thread once the answer arrives.
    void requestMicAccess(std::function<void(bool)> done);
    QList<AppEntry> availableMics() const;
    /// The microphone list, read on a worker; `done` runs on the main thread.
    void listMics(std::function<void(QList<AppEntry>)> done);
    static QString micHint();

    // Capture access and the application list.
    void prewarm();
    void refreshPermission();
    bool requestScreenPermission();
    /// Tries to (re)connect to the sound server on a worker; `done` runs on
    /// the main thread with whether it is connected.
    void requestScreenPermission(std::function<void(bool)> done);
    void refreshApps();

    // Keeping the speakers silent.
    /// Switches the output on the worker when recording (the window never waits
    /// for the server); a missing silent sink is reported in `errorMessage`.
    void setMuteSpeaker(bool on);
    /// Whether the silent virtual output exists or can be created, probed on
    /// a worker; `done` runs on the main thread.
    void probeVirtualSink(std::function<void(bool)> done);

    // Saving.
    /// The default folder for recordings.
    static QString outputFolder();
    /// The local time as "yyyyMMdd-HHmmss".
    static QString stamp();

    /// One step of the 0.1 s ticker. The ticker calls it; tests may drive it.
    void tick();
    /// Whether a running recording starts the real 0.1 s timer (default true).
    /// Tests that drive `tick()` themselves turn it off.
    void setTickerAutomatic(bool automatic) { tickerAutomatic_ = automatic; }
    /// The save pipeline, so tests can give it failing encoders.
    SavePipeline& savePipeline() { return pipeline_; }
    /// Blocks until the worker has finished every queued task (tests, quit).
    void waitForTasks();

signals:
    void isRecordingChanged();
    void levelChanged();
    void peakTextChanged();
    void elapsedChanged();
    void busyTextChanged();
    void lastSavedChanged();
    void errorMessageChanged();
    void permissionGrantedChanged();
    void appsChanged();
    void savedNoteChanged();
    void micDeniedChanged();
    void isPausedChanged();
    void limitReachedChanged();
    void levelsChanged();
    void micLevelsChanged();
    void systemPeakChanged();
    void micPeakChanged();
    void stateChanged();
    /// Emitted once per save, on the main thread, after every property of the
    /// outcome (`lastSaved`, `savedFiles`, `savedNote`, `errorMessage`,
    /// `busyText`) has been set.
    void saveFinished(const murmelo::SaveOutcome& outcome);

private:
    using Clock = std::chrono::steady_clock;

    template <typename T, typename U> void set(T& field, U&& value, void (Recorder::*changed)()) {
        if (field == value)
            return;
        field = std::forward<U>(value);
        emit(this->*changed)();
    }

    void beginStart(const RecordScope& scope);
    void startTicker();
    void stopTicker();
    void startMic();
    void stopMic();
    /// Switches the default output to the silent sink, remembering the old one;
    /// false when there is no silent sink to switch to. Blocks on the server.
    bool switchToVirtualSink();
    /// Switches the default output back, if it was switched. Any thread.
    void restoreOutput();
    Result<std::shared_ptr<SystemAudioStream>> startStream(const RecordScope& scope);
    Result<ContentSnapshot> shareableContent();
    QList<AppEntry> loadApps();
    void save(const SaveJob& job);
    void finish(SaveOutcome outcome);
    void applyMeter(double chunkLevel, double chunkPeak);
    void applyMicMeter(double chunkLevel, double chunkPeak);
    /// The microphone's first chunk after a (re)start; called under `lock_`.
    void beginMicSegment(Clock::time_point began);
    /// Runs `task` on the recorder's worker, in submission order.
    void runTask(std::function<void()> task);
    /// Posts `f` to the main thread.
    void onMain(std::function<void()> f);
    static QString startFailureText(const Error& error);
    void updateState();

    // Published.
    bool isRecording_ = false;
    double level_ = 0;
    QString peakText_ = QStringLiteral("—");
    double elapsed_ = 0;
    QString busyText_;
    QString lastSaved_;
    QStringList savedFiles_;
    QString errorMessage_;
    bool permissionGranted_ = false;
    QList<AppEntry> apps_;
    QString savedNote_;
    bool micDenied_ = false;
    bool isPaused_ = false;
    bool limitReached_ = false;
    QList<double> levels_ = QList<double>(kMeterHistory, 0.0);
    QList<double> micLevels_ = QList<double>(kMeterHistory, 0.0);
    double systemPeak_ = 0;
    double micPeak_ = 0;
    RecorderState state_ = RecorderState::idle;

    // Platform.
    std::shared_ptr<CaptureBackend> backend_;
    std::shared_ptr<EventSound> sound_;
    std::shared_ptr<SystemAudioStream> stream_;
    std::unique_ptr<MicSource> mic_;

    // Guarded by lock_: the buffers, the recording's peak and frame count.
    std::mutex lock_;
    PcmBuffer pcm_;
    PcmBuffer micPCM_;
    double peak_ = 0;
    std::int64_t frames_ = 0;

    /// When each capture of the recording started delivering, so the mixer
    /// can line the microphone up with the system audio. A start instant is
    /// the arrival of a capture's first chunk less that chunk's duration.
    struct Timeline {
        std::optional<Clock::time_point> sysStartDate;
        std::optional<Clock::time_point> micStartDate;
        /// The next chunk of each capture is the first after a (re)start.
        bool sysSegmentPending = true;
        bool micSegmentPending = true;
        /// Where the system capture's current run began, in time and frames.
        std::optional<Clock::time_point> sysSegmentStart;
        std::int64_t sysFramesAtSegment = 0;

        /// Microphone start minus system start in seconds; 0 when either is unknown.
        double micDelay() const;
    };
    Timeline timeline_;

    // Written by the capture thread, read by the save: atomics, not the lock.
    std::atomic<double> sampleRate_ = 48000.0;
    std::atomic<std::uint32_t> channels_ = 2;
    std::atomic<double> gainLinear_ = 1.0;

    QTimer* ticker_ = nullptr;
    bool tickerAutomatic_ = true;
    QString destFolder_ = outputFolder();
    OutputFormat outputFormat_ = OutputFormat::mp3;
    MicMode micMode_ = MicMode::off;
    bool micActive_ = false;
    std::optional<QString> micDeviceUID_;
    bool muteSpeaker_ = false;
    int durationLimitMinutes_ = 0;

    std::mutex cacheLock_;
    std::optional<ContentSnapshot> cachedContent_;
    Clock::time_point cachedAt_ = Clock::time_point::min();

    std::mutex routeLock_;
    std::optional<std::uint32_t> previousOutput_;
    // The silent output was taken by `virtualSinkID()` and not yet given back.
    bool virtualHeld_ = false;

    SavePipeline pipeline_;
    QThreadPool worker_;
    QThreadPool helpers_;
};

} // namespace murmelo
