#pragma once

#include "capture/capturebackend.h"
#include "recording/eventsound.h"
#include "ui/launchoptions.h"
#include "ui/style/backgroundpicture.h"

#include <QHash>
#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <memory>

class QBoxLayout;
class QTimer;

namespace murmelo {
class Recorder;
}

namespace murmelo::ui {

class SheetHost;
class ToastView;
class ViewContext;

/// The one view of the main window. It owns the one `Recorder` and the
/// `ViewContext` the other views share; draws the background (cached per
/// size, skin and image settings); lays out the 330 pt settings column, a
/// divider and the deck below a 34 pt title strip; shows the toast after a
/// save; runs the 1 s tick, the observers and the start-up sequence with the
/// command-line options; carries out the window's actions; and hosts sheets.
///
/// Main thread only. Nothing here waits for the sound server or the disk
/// beyond the settings file and a stat of the output folder.
class ContentView final : public QWidget {
    Q_OBJECT
public:
    /// The sheets the window can present; their views register a factory.
    enum class Sheet { about, skinPicker, virtualSinkHelp };
    using SheetFactory = std::function<QWidget*(ViewContext&)>;

    static constexpr int kTitleBarHeight = 34;
    static constexpr int kColumnWidth = 330;

    /// `arguments` is the full process argument list (options of the
    /// start-up sequence are read from it).
    ContentView(std::shared_ptr<CaptureBackend> backend, std::shared_ptr<EventSound> sound,
                QStringList arguments, QWidget* parent = nullptr);
    ~ContentView() override;

    ViewContext& context() { return *ctx_; }
    Recorder& recorder() { return *rec_; }

    // Places for the views of the window; each replaces its placeholder and
    // is owned by the content view from then on.
    void setDeck(QWidget* deck);
    void setSettingsColumn(QWidget* column);
    void setFooter(QWidget* footer);
    /// The skin button, at the trailing end of the title strip.
    void setSkinButton(QWidget* button);
    /// Room kept free at the trailing end of the title strip (window buttons).
    void setTitleTrailingInset(int inset);

    /// Presents `sheet` over the window (taking ownership); one at a time.
    void showSheet(QWidget* sheet);
    void closeSheet();
    /// The sheet shown, or null.
    QWidget* currentSheet() const;
    void setSheetFactory(Sheet kind, SheetFactory factory);
    /// Presents the sheet of `kind` unless it is already shown.
    void presentSheet(Sheet kind);
    /// Whether the sheet shown was presented as `kind`.
    bool isShowing(Sheet kind) const;

    ToastView& toast() { return *toast_; }
    const BackgroundPicture& background() const { return background_; }

    // The window's actions.
    void startRecording();
    /// Starts a new instance with the same arguments, then asks to quit
    /// (through the quit guard) 0.6 s later. In a Flatpak sandbox it asks the
    /// user to reopen the application instead.
    void relaunchApp();
    void openMicSettings();
    void openPrivacySettings();
    void chooseFolder();
    void openFolder();

    /// The start-up sequence; runs when the view first comes on screen.
    void runStartup();
    /// One step of the 1 s tick (the timer calls it; tests may as well).
    void tick();

    QSize sizeHint() const override { return {860, 568}; }
    QSize minimumSizeHint() const override { return {760, 540}; }

signals:
    /// The window asks the application to quit through its quit guard.
    void quitRequested();
    /// `--size` asked for this content size; the window applies and centres it.
    void contentSizeRequested(const QSize& size);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void reloadAppearance();
    void onSettingChanged(const QString& key);
    void onSaveFinished();
    void mirrorState();
    void replaceSlot(QBoxLayout* layout, QPointer<QWidget>& current, QWidget* next);
    void placeOverlays();
    void scheduleOptions();
    BackgroundPicture::Inputs backgroundInputs() const;

    QStringList arguments_;
    LaunchOptions options_;
    std::unique_ptr<Recorder> rec_;
    ViewContext* ctx_ = nullptr;

    QBoxLayout* columnLayout_ = nullptr;
    QBoxLayout* deckLayout_ = nullptr;
    QPointer<QWidget> column_;
    QPointer<QWidget> footer_;
    QPointer<QWidget> deck_;
    QPointer<QWidget> skinButton_;
    int trailingInset_ = 0;

    ToastView* toast_ = nullptr;
    SheetHost* sheets_ = nullptr;
    QHash<int, SheetFactory> factories_;
    std::optional<Sheet> shownKind_;

    QTimer* tick_ = nullptr;
    bool startedUp_ = false;
    /// The relaunch for the current grant was attempted; cleared when the
    /// connection is lost or the user asks again.
    bool relaunchAttempted_ = false;

    BackgroundPicture background_;
    QString skinID_;
    QString imagePath_;
    bool imageLoads_ = false;
    double scrim_ = 0;
    double blur_ = 6;
};

} // namespace murmelo::ui
