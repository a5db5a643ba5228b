#pragma once

#include "appearance/skinpalette.h"
#include "capture/appentry.h"

#include <QList>
#include <QObject>
#include <QString>

namespace murmelo {
class Recorder;
}

namespace murmelo::ui {

/// What the window's views share: the one recorder, the current colours, the
/// window's transient state, and the window's actions. The main window owns
/// it and carries out the actions; views read it, write settings through
/// `Settings` and then call `settingChanged`, so every view redraws from the
/// same values.
///
/// Main thread only.
class ViewContext final : public QObject {
    Q_OBJECT
public:
    explicit ViewContext(Recorder& recorder, QObject* parent = nullptr)
        : QObject(parent)
        , recorder_(recorder) {}

    Recorder& recorder() const { return recorder_; }

    /// The colours derived from the current skin settings.
    const SkinPalette& palette() const { return palette_; }
    void setPalette(const SkinPalette& palette) {
        palette_ = palette;
        emit paletteChanged();
    }

    /// The microphones offered in the settings column.
    QList<AppEntry> mics() const { return mics_; }
    void setMics(const QList<AppEntry>& mics) { setField(mics_, mics); }

    /// Whether the silent virtual output exists or can be created.
    bool hasVirtualSink() const { return hasVirtualSink_; }
    void setHasVirtualSink(bool on) { setField(hasVirtualSink_, on); }

    /// The last re-check in the virtual-output help found nothing.
    bool virtualSinkRecheckFailed() const { return recheckFailed_; }
    void setVirtualSinkRecheckFailed(bool on) { setField(recheckFailed_, on); }

    /// The user asked to reconnect; the window relaunches once connected.
    bool awaitingGrant() const { return awaitingGrant_; }
    void setAwaitingGrant(bool on) { setField(awaitingGrant_, on); }

    /// No sound server at launch: capture runs over the ALSA loopback card.
    bool compatibilityMode() const { return compatibilityMode_; }
    void setCompatibilityMode(bool on) { setField(compatibilityMode_, on); }

signals:
    void paletteChanged();
    /// Some field of the transient state above changed.
    void stateChanged();
    /// A view wrote the setting `key`; every view that shows it redraws.
    void settingChanged(const QString& key);

    // The window's actions; the main window carries them out.
    void startRecordingRequested();
    void chooseFolderRequested();
    void openFolderRequested();
    void openMicSettingsRequested();
    void openSoundSettingsRequested();
    void relaunchRequested();
    void aboutRequested();
    void virtualSinkHelpRequested();
    void skinPickerRequested();
    void refreshMicsRequested();

private:
    template <typename T> void setField(T& field, const T& value) {
        if (field == value)
            return;
        field = value;
        emit stateChanged();
    }

    Recorder& recorder_;
    SkinPalette palette_;
    QList<AppEntry> mics_;
    bool hasVirtualSink_ = true;
    bool recheckFailed_ = false;
    bool awaitingGrant_ = false;
    bool compatibilityMode_ = false;
};

} // namespace murmelo::ui
