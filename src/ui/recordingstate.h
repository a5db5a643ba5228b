#pragma once

#include <QObject>

namespace murmelo::ui {

/// The recorder's transport state as the quit and close guards see it. The
/// main window copies it from its recorder whenever it changes; the guards
/// only read it, and wait on `changed` for a save to finish.
///
/// Main thread only; no lock.
class RecordingState final : public QObject {
    Q_OBJECT
public:
    /// The one instance, created on first use.
    static RecordingState& shared();

    /// A recording is running, paused or not.
    bool isRecording() const { return isRecording_; }
    /// The running recording is paused.
    bool isPaused() const { return isPaused_; }
    /// A stopped recording is being encoded and written.
    bool isSaving() const { return isSaving_; }
    /// Neither recording nor saving: quitting loses nothing.
    bool isIdle() const { return !isRecording_ && !isSaving_; }

    void setRecording(bool on) { set(isRecording_, on); }
    void setPaused(bool on) { set(isPaused_, on); }
    void setSaving(bool on) { set(isSaving_, on); }

signals:
    void changed();

private:
    void set(bool& field, bool value) {
        if (field == value)
            return;
        field = value;
        emit changed();
    }

    bool isRecording_ = false;
    bool isPaused_ = false;
    bool isSaving_ = false;
};

/// The application-wide requests that travel between the shell and the main
/// window: the about item asks to show the about sheet, the guards ask the
/// window to stop and save its recording. Delivered synchronously.
///
/// Main thread only.
class AppNotifications final : public QObject {
    Q_OBJECT
public:
    static AppNotifications& shared();

signals:
    void showAbout();
    void stopRecordingRequested();
};

} // namespace murmelo::ui
