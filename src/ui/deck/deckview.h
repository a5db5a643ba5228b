#pragma once

#include <QWidget>

namespace murmelo::ui {

class CassetteView;
class DeckButton;
class DeckHeader;
class MeterRow;
class RecordButton;
class VersionButton;
class ViewContext;

/// The right-hand column of the main window: the clock with its lamp and
/// remaining time, the cassette, the system meter (and the microphone meter
/// while the microphone is in use), the transport and the version line.
///
/// The deck holds no state of its own: it shows the recorder's published
/// values and the settings `durationLimit`, `skinID`, `micMode`,
/// `scopeMode` and `scopeBundleID`. Recorder signals are coalesced into one
/// update per turn of the event loop; settings are read again only when a
/// view reports a change. The record button asks the window to start
/// (ViewContext::startRecordingRequested); pause, resume and stop go to the
/// recorder directly; the version line asks for the about sheet; the brand
/// mark opens the project's web site.
///
/// Main thread only.
class DeckView final : public QWidget {
    Q_OBJECT
public:
    explicit DeckView(ViewContext& context, QWidget* parent = nullptr);

    DeckHeader* header() const { return header_; }
    CassetteView* cassette() const { return cassette_; }
    MeterRow* systemMeter() const { return systemMeter_; }
    /// The microphone meter; hidden while the microphone mode is off.
    MeterRow* micMeter() const { return micMeter_; }
    RecordButton* recordButton() const { return record_; }
    DeckButton* pauseResumeButton() const { return pauseResume_; }
    DeckButton* stopButton() const { return stop_; }
    VersionButton* versionButton() const { return version_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    /// Gives the cassette the largest size that fits beside the other rows.
    void fitCassette();
    void scheduleRefresh();
    void readSettings();
    void applyPalette();
    void refresh();

    ViewContext& ctx_;
    DeckHeader* header_ = nullptr;
    CassetteView* cassette_ = nullptr;
    QWidget* meters_ = nullptr;
    MeterRow* systemMeter_ = nullptr;
    MeterRow* micMeter_ = nullptr;
    RecordButton* record_ = nullptr;
    DeckButton* pauseResume_ = nullptr;
    DeckButton* stop_ = nullptr;
    VersionButton* version_ = nullptr;
    bool refreshPending_ = false;

    // The settings the deck shows, read when a view reports a change.
    int durationLimit_ = 0;
    bool micShown_ = false;
    bool scopeWithoutApp_ = false;
};

} // namespace murmelo::ui
