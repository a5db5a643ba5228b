#pragma once

#include <QList>
#include <QPointer>
#include <QWidget>

class QAbstractButton;
class QFrame;
class QLabel;
class QMenu;
class QScrollArea;
class QSlider;
class QToolButton;
class QVBoxLayout;

namespace murmelo::ui {

class AppPickerView;
class Footer;
class IconCache;
class ToggleSwitch;
class ViewContext;
class WrapLabel;

/// The left-hand column of the main window: the header (application icon,
/// "Murmelo", the place of the permission chip), a scrolling card with every
/// recording choice, the microphone warning and the recorder's last error,
/// and the footer with the output folder.
///
/// Every control writes its setting through `Settings` at once and then
/// announces it with `ctx.settingChanged(key)`; the recording started next
/// reads the settings (`requestFromSettings`). The column redraws from the
/// settings, the context's state and the recorder's published properties;
/// nothing is disabled while a recording runs. It never waits for the sound
/// server: the application list, the microphone list and the virtual-output
/// probe are asked for and arrive later.
///
/// Main thread only.
class SettingsColumn final : public QWidget {
    Q_OBJECT
public:
    explicit SettingsColumn(ViewContext& ctx, QWidget* parent = nullptr);
    ~SettingsColumn() override;

    /// The empty place in the header where the permission chip goes.
    QWidget* permissionChipSlot() const { return chipSlot_; }
    Footer* footer() const { return footer_; }

    /// Where the application icons come from (the shared cache by default).
    void setIconCache(IconCache* icons);

    /// The application picker while it is open, else null.
    AppPickerView* appPicker() const;
    /// The popup window holding the picker while it is open, else null.
    QWidget* appPickerPopup() const;

    /// The column's width in the window (330) at the window's least height.
    QSize sizeHint() const override { return {330, 506}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* makeRow(const QString& title, QWidget* control);
    QWidget* makeLine();
    QWidget* makeHint(WrapLabel** text);
    QToolButton* makeMenuLabel(const QString& accessibleName);
    void buildRows(QVBoxLayout* rows);
    void buildDurationBlock(QVBoxLayout* rows);
    void buildGainBlock(QVBoxLayout* rows);

    void refresh();
    void applyColors();
    void rebuildScopeMenu();
    void rebuildDeviceMenu();

    void openAppPicker();
    void closeAppPicker();
    void onSpeakerToggle(bool on);
    void storeMuteSpeaker(bool on);
    void onLimitToggle(bool on);
    void retryMic();

    ViewContext& ctx_;
    IconCache* icons_;
    bool refreshing_ = false;
    /// The virtual-output probe of the speaker switch is under way.
    bool probing_ = false;

    QWidget* chipSlot_ = nullptr;
    QLabel* appIcon_ = nullptr;
    QLabel* appTitle_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    Footer* footer_ = nullptr;

    QList<QWidget*> lines_;
    QList<QLabel*> rowTitles_;
    QList<QLabel*> hintIcons_;
    QList<WrapLabel*> hintTexts_;

    QToolButton* scopeMenu_ = nullptr;
    QWidget* compatHint_ = nullptr;
    QWidget* appLine_ = nullptr;
    QWidget* appRow_ = nullptr;
    QAbstractButton* appChooser_ = nullptr;
    QToolButton* appRefresh_ = nullptr;
    QToolButton* formatMenu_ = nullptr;
    QToolButton* micMenu_ = nullptr;
    WrapLabel* micHint_ = nullptr;
    QWidget* micGroup_ = nullptr;
    QToolButton* deviceMenu_ = nullptr;
    QLabel* compatSpeaker_ = nullptr;
    QWidget* speakerControl_ = nullptr;
    QToolButton* speakerSetup_ = nullptr;
    ToggleSwitch* speakerSwitch_ = nullptr;
    QWidget* speakerHintLine_ = nullptr;
    WrapLabel* speakerHint_ = nullptr;

    QLabel* limitTitle_ = nullptr;
    ToggleSwitch* limitSwitch_ = nullptr;
    QLabel* unlimited_ = nullptr;
    QWidget* limitSliderBox_ = nullptr;
    QSlider* limitSlider_ = nullptr;
    QLabel* limitMin_ = nullptr;
    QLabel* limitMax_ = nullptr;
    QLabel* limitValueLabel_ = nullptr;

    QLabel* gainTitle_ = nullptr;
    QToolButton* gainReset_ = nullptr;
    QLabel* gainValue_ = nullptr;
    QSlider* gainSlider_ = nullptr;
    WrapLabel* gainNote_ = nullptr;

    QWidget* micWarning_ = nullptr;
    QLabel* micWarningIcon_ = nullptr;
    QLabel* micWarningText_ = nullptr;
    QToolButton* micRetry_ = nullptr;
    QWidget* errorBox_ = nullptr;
    WrapLabel* errorLine_ = nullptr;

    QPointer<QFrame> pickerPopup_;
    AppPickerView* picker_ = nullptr;
};

} // namespace murmelo::ui
