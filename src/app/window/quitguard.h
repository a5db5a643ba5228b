#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <functional>

namespace murmelo {

/// Keeps a recording from being lost when the application is asked to quit
/// or its window to close. It learns the recorder's state from
/// `ui::RecordingState` and asks the window to stop through
/// `ui::AppNotifications::stopRecordingRequested`.
///
/// While a recording runs, an interactive request (Ctrl+Q, the window's
/// close button, a relaunch) asks first; choosing to stop starts the save,
/// and the quit or close completes once the save has finished, with the
/// window showing that it is saving meanwhile. A request while a save is
/// running waits for it the same way. Requests nobody can answer (SIGTERM,
/// SIGINT, the session manager) stop, save, then quit without asking. While
/// nothing is recorded or saved, requests complete at once.
///
/// Main thread only. The alerts run modally.
class QuitGuard final : public QObject {
    Q_OBJECT
public:
    enum class Reply { now, cancel, later };

    explicit QuitGuard(QObject* parent = nullptr);

    /// The window the alerts belong to and that shows the saving notice.
    void setWindow(QWidget* window) { window_ = window; }
    /// What quitting does (default: QCoreApplication::quit).
    void setQuit(std::function<void()> quit) { quit_ = std::move(quit); }
    /// What closing the window does once it may close.
    void setCloseWindow(std::function<void()> close) { close_ = std::move(close); }
    /// Shows or withdraws the notice that the window waits for a save
    /// (`text` empty withdraws it).
    void setSavingNotice(std::function<void(const QString& text)> notice) {
        notice_ = std::move(notice);
    }

    /// An interactive quit request. `now` has already quit; `later` quits
    /// once the save finishes; `cancel` leaves everything as it was.
    Reply requestQuit();
    /// A quit request nobody can answer: stops and saves a running
    /// recording, then quits.
    void requestQuitWithoutAsking();
    /// The window asks to close: true lets it close now; false keeps it
    /// open (declined, or closing later through `setCloseWindow`).
    bool windowShouldClose();
    /// A quit or close is waiting for a save.
    bool isWaiting() const { return waitingQuit_ || waitingClose_; }

    /// The alert texts of the recording state now: {message, informative}.
    static QString alertMessage();

signals:
    /// An alert is about to be shown (tests answer it).
    void alertShown();

private:
    enum class Target { quit, close };
    /// Asks whether to stop; true when the user chose to stop and save.
    bool askToStop(Target target);
    /// Completes `target` once nothing is recorded or saved.
    void completeWhenIdle(Target target);
    void checkIdle();
    void finishQuit();

    QPointer<QWidget> window_;
    std::function<void()> quit_;
    std::function<void()> close_;
    std::function<void(const QString&)> notice_;
    bool waitingQuit_ = false;
    bool waitingClose_ = false;
    bool asking_ = false;
};

} // namespace murmelo
