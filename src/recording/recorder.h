#pragma once

#include "base/micmode.h"
#include "base/outputformat.h"
#include "base/pcmbuffer.h"
#include "capture/capturebackend.h"
#include "codecs/codecversions.h"
#include "journal/journalwriter.h"
#include "recording/eventsound.h"
#include "recording/intake.h"
#include "recording/recordingrequest.h"
#include "recording/transport.h"
#include "save/journalsave.h"
#include "save/savejob.h"

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QString>
#include <QThreadPool>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

Q_DECLARE_METATYPE(murmelo::AppEntry)
Q_DECLARE_METATYPE(murmelo::SaveOutcome)
Q_DECLARE_METATYPE(murmelo::RecorderState)

namespace murmelo {

/// The recording engine's published face: its state, the transport
/// operations, the meters, the save, and the services the window asks for.
///
/// The work is done by three parts: `Intake` holds the captured audio and the
/// meters (thread-safe; the capture callbacks hold it, never the recorder),
/// `Transport` starts and stops the captures and the speaker routing on a
/// worker of its own, and the save runs on another worker. A recording goes
/// to disk while it is made: the save worker opens its journal (`JournalWriter`)
/// at the start and a `JournalSave` encodes it as it grows, so Stop only
/// finishes and names the files, memory does not grow with the length, and a
/// recording cut short by a crash is saved at the next start
/// (`recoverUnsaved`). When no journal can be made, the intake keeps the
/// recording in memory and the same save encodes it from there after Stop.
/// Every follow-up of
/// theirs carries the token of the recording and transport step it was made
/// for and does nothing once the recorder has moved on.
///
/// Threads. Every operation here is called on the thread that owns the object
/// (the main thread) and returns without waiting for the sound server or the
/// disk; every write of a published property and every callback given to an
/// operation run on that thread. The intake functions (`handle`,
/// `commitSystemChunk`, `handleMic`) run on the backend's threads.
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
    /// Entries in `levels` and `micLevels`: one per 40 ms of audio for both
    /// meters, so each history covers 1.6 s. Meter changes reach the main
    /// thread at most about 30 times a second, several entries at a time.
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
    /// The transport state. It changes after the Booleans and `busyText` it
    /// summarises (and, at the end of a start or a save, after the messages),
    /// so an observer of `stateChanged` sees them already set.
    RecorderState state() const { return state_; }

    /// Withdraws the shown error message (the window does so once the
    /// problem it describes has gone away).
    void clearErrorMessage();

    // Transport, on the main thread.
    /// Starts a recording. While connecting or saving it is refused (does
    /// nothing); while recording it only clears `errorMessage` and
    /// `lastSaved` and refreshes `permissionGranted`.
    void start(const RecordingRequest& request);
    void pause();
    void resume();
    void stop();

    // System intake, on the backend's thread.
    void handle(const AudioChunk& chunk);
    void commitSystemChunk(std::span<const std::int16_t> samples, double sampleRate,
                           std::uint32_t channels, std::int64_t frameCount, double peak);
    double systemGain() const;
    /// Resets the meters and the recording's peak. Main thread.
    void zeroLevels();
    /// The capture stopped by itself: reports "采集中断：…" and, if a recording
    /// runs, ends it and saves what was captured. Any thread.
    void handleStop(const Error& error);

    // Microphone.
    void handleMic(const AudioChunk& chunk);
    /// Reads the microphone permission (a status read, no round trip).
    void refreshMicPermission();
    /// Asks for microphone access on a worker; `done` runs on the main thread
    /// with whether access is granted.
    void requestMicAccess(std::function<void(bool)> done);
    /// The microphones, read from the server. Blocks: for the command line;
    /// the window uses `listMics`.
    QList<AppEntry> availableMics() const;
    /// The microphone list, read on a worker; `done` runs on the main thread.
    void listMics(std::function<void(QList<AppEntry>)> done);
    static QString micHint();

    // Capture access and the application list.
    void prewarm();
    void refreshPermission();
    /// Tries to (re)connect to the sound server. Blocks: for the command
    /// line; the window uses the asynchronous form.
    bool requestScreenPermission();
    /// Tries to (re)connect to the sound server on a worker; `done` runs on
    /// the main thread with whether it is connected.
    void requestScreenPermission(std::function<void(bool)> done);
    void refreshApps();

    // Keeping the speakers silent.
    /// Takes effect at once while recording (on the transport's worker; a
    /// missing silent sink is reported in `errorMessage`), else at the next start.
    void setMuteSpeaker(bool on);
    /// Whether the silent virtual output exists or can be created, probed on
    /// a worker; `done` runs on the main thread.
    void probeVirtualSink(std::function<void(bool)> done);

    // About.
    /// Qt's version, the sound server's client library (as registered by the
    /// backend's wiring) and the codec libraries, in that order. Any thread.
    static std::vector<LibraryVersion> libraryVersions();
    /// Registers the sound server's client library for `libraryVersions`.
    static void registerSoundServerLibrary(LibraryVersion library);

    // Saving.
    /// The default folder for recordings.
    static QString outputFolder();
    /// The local time as "yyyyMMdd-HHmmss".
    static QString stamp();

    /// Ends the recording under way once it has run `take`, pauses left out,
    /// cut where the time ran out (a take of a set length); the next start
    /// clears it.
    void stopAfter(std::chrono::milliseconds take) { take_ = take; }
    /// One step of the 0.1 s ticker: reads the recording's time from a
    /// monotonic clock, so a late tick shows the true time. The ticker calls
    /// it; tests may drive it.
    void tick();
    /// Whether a running recording starts the real 0.1 s timer (default true).
    /// Tests that drive `tick()` themselves turn it off; the recording's time
    /// then moves 0.1 s with each of their ticks.
    void setTickerAutomatic(bool automatic) { tickerAutomatic_ = automatic; }
    /// Whether a recording whose files could not be written waits in its
    /// journal for `retrySave`.
    bool hasUnsavedRecording() const;
    /// Saves the recording whose save could not write its files into
    /// `folder` instead, with the stamp it was stopped with; reported like
    /// any save (`saveFinished`). Does nothing unless one waits and the
    /// recorder is idle.
    void retrySave(const QString& folder);
    /// Saves the journals of recordings that never finished (a crash, a
    /// kill, a power cut) on the save worker; `done` runs on the main thread
    /// with the outcome of each one saved, and one failed outcome
    /// (`keptText`) when some could not be saved and were kept.
    void recoverUnsaved(std::function<void(QList<SaveOutcome>)> done);
    /// "已恢复上次未保存的录音：" and the file name, for a recovered save.
    static QString recoveredText(const SaveOutcome& outcome);
    /// What the window and the command line say of `count` journals the
    /// recovery could not save and kept.
    static QString keptText(int count);

    /// The encoders of every save from the next start or retry on (the real
    /// ones by default; tests give ones that fail or record what they get).
    void setEncoders(JournalSave::EncoderFactory encoders);
    /// Blocks until the workers have finished every queued task and their
    /// follow-ups are posted (tests, quit).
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
    template <typename T, typename U> void set(T& field, U&& value, void (Recorder::*changed)()) {
        if (field == value)
            return;
        field = std::forward<U>(value);
        emit(this->*changed)();
    }

    void beginStart(const RecordScope& scope);
    void started(std::uint64_t generation, const Transport::Started& result);
    void resumed(std::uint64_t step, const Transport::Resumed& result);
    void captureStopped(const Error& error, std::uint64_t generation);
    void startTicker();
    void stopTicker();
    /// A recording whose files could not be written, kept for `retrySave`.
    struct Unsaved {
        std::shared_ptr<JournalWriter> writer;
        std::filesystem::path dir;
        std::shared_ptr<JournalLock> lock;
        QString stamp;
    };
    /// Saves the stopped recording, from its journal or from memory; on the
    /// save worker.
    void save(const SaveJob& job, const JournalSave::EncoderFactory& encoders);
    /// Creates the journal of recording `epoch` and the save that follows
    /// it; on the save worker. Without a journal the recording stays in memory.
    void openJournal(JournalInfo info, std::uint64_t epoch,
                     const JournalSave::EncoderFactory& encoders);
    /// Saves a journal into `folder` (`live`, the save that followed it, into
    /// its own), keeping it for `retrySave` when the files cannot be
    /// written; on the save worker. Stop and retry both save this way.
    SaveOutcome saveJournal(Unsaved unsaved, const QString& folder,
                            std::unique_ptr<JournalSave> live,
                            const JournalSave::EncoderFactory& encoders);
    /// Completes the note of `outcome` and hands it to the main thread.
    void report(SaveOutcome outcome);
    void finish(SaveOutcome outcome);
    void drainMeters();
    void applyMeters(const std::vector<Intake::Meter>& meters);
    /// Posts `f` to the main thread; dropped if the recorder is gone by then.
    void onMain(std::function<void()> f);
    static QString startFailureText(const Error& error);
    void setState(RecorderState state);

    /// Where the workers and the capture threads post their follow-ups; closed
    /// when the recorder goes, after which nothing posted reaches it.
    class Mailbox;
    std::shared_ptr<Mailbox> mailbox_;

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

    std::shared_ptr<CaptureBackend> backend_;
    std::shared_ptr<EventSound> sound_;
    std::shared_ptr<Intake> intake_ = std::make_shared<Intake>();

    /// The recording a follow-up belongs to; a new start makes a new one.
    std::uint64_t generation_ = 0;
    /// The transport step (start, pause, resume, stop) a follow-up belongs to.
    std::uint64_t step_ = 0;
    /// A start waits for the answer to the microphone question.
    bool awaitingMic_ = false;

    QTimer* ticker_ = nullptr;
    bool tickerAutomatic_ = true;
    // The recording's time: what the runs before the last pause lasted, and
    // when the current run began. The clock is the audio's own (`Intake`'s),
    // never a count of timer events, which a busy main thread delays.
    Intake::Clock::duration recordedBefore_{};
    std::optional<Intake::Clock::duration> take_;
    std::optional<Intake::Clock::time_point> runStart_;
    // With the ticker driven by a test, the clock moves with its ticks.
    Intake::Clock::time_point manualNow_{};
    Intake::Clock::time_point now() const;
    void beginRun();
    void endRun(Intake::Clock::time_point at);
    /// How long the recording has run, pauses left out.
    Intake::Clock::duration recorded(Intake::Clock::time_point at) const;
    void stopAt(Intake::Clock::time_point at);
    QTimer* meterTimer_ = nullptr;
    QElapsedTimer lastMeters_;
    QString destFolder_ = outputFolder();
    OutputFormat outputFormat_ = OutputFormat::mp3;
    MicMode micMode_ = MicMode::off;
    std::optional<QString> micDeviceUID_;
    bool muteSpeaker_ = false;
    /// Whether the start being connected silences the speakers.
    bool plannedMute_ = false;
    int durationLimitMinutes_ = 0;

    /// Main thread; each save takes a copy.
    JournalSave::EncoderFactory encoders_ = JournalSave::defaultEncoders();
    /// The save following the recording's journal; save worker only.
    std::unique_ptr<JournalSave> liveSave_;
    mutable std::mutex unsavedLock_;
    std::optional<Unsaved> unsaved_;
    QThreadPool saver_;
    QThreadPool helpers_;
    // Last: destroyed first, so the captures stop while everything they
    // report to still exists.
    std::unique_ptr<Transport> transport_;
};

} // namespace murmelo
