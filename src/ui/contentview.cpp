/*
 * Assembles the main view: settings column, divider and deck in a row, with toast, sheets and skin
 * button laid over them, around one Recorder shared through a ViewContext. Views ask for actions
 * by context signals, which the constructor connects to methods here; the recorder reports back
 * through onSaveFinished() and mirrorState(). Appearance settings are read into fields by
 * reloadAppearance(), and painting works from those. The first show runs the start-up steps, which
 * end by starting a one-second tick that rechecks permissions. The recorder must outlive the views
 * and the context.
 */
#include "ui/contentview.h"

#include "appearance/skinimagecache.h"
#include "appearance/skinpalette.h"
#include "appearance/surfaces.h"
#include "recording/recorder.h"
#include "storage/folderaccess.h"
#include "storage/log.h"
#include "storage/settings.h"
#include "ui/appversion.h"
#include "ui/deck/deckview.h"
#include "ui/deck/toastview.h"
#include "ui/recordingstate.h"
#include "ui/settings/recordingsettings.h"
#include "ui/settings/settingscolumn.h"
#include "ui/settings/soundsettings.h"
#include "ui/sheets/sheethost.h"
#include "ui/sheets/sheets.h"
#include "ui/viewcontext.h"

#include <QBoxLayout>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QMessageBox>
#include <QPainter>
#include <QProcess>
#include <QPushButton>
#include <QShowEvent>
#include <QTimer>
#include <QUrl>

namespace murmelo::ui {

namespace {

/// The 1 pt line between the settings column and the deck.
class Divider final : public QWidget {
public:
    explicit Divider(QWidget* parent)
        : QWidget(parent) {
        setFixedWidth(1);
        // Mouse events pass to the widget beneath, so the line takes no clicks.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    void setLight(bool light) {
        light_ = light;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        QColor c = Surfaces::primary(light_);
        c.setAlphaF(0.07f);
        p.fillRect(rect(), c);
    }

private:
    bool light_ = false;
};

// An empty widget that holds a slot's index and stretch in its layout until replaceSlot() puts the
// real view there.
QWidget* placeholder(QWidget* parent, const QString& name) {
    auto* w = new QWidget(parent);
    w->setObjectName(name);
    return w;
}

// Translates the skin into a Qt palette for the standard widgets. An invalid ink falls back to
// black and an invalid mute to the ink, so every text role gets a usable colour.
QPalette schemePalette(const SkinPalette& sp) {
    QPalette pal;
    const QColor ink = sp.ink.isValid() ? sp.ink : QColor(Qt::black);
    const QColor mute = sp.mute.isValid() ? sp.mute : ink;
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText,
                      QPalette::BrightText, QPalette::ToolTipText})
        pal.setColor(role, ink);
    pal.setColor(QPalette::PlaceholderText, mute);
    pal.setColor(QPalette::Window, sp.skin.bgBottom);
    QColor base = sp.skinIsLight ? QColor(255, 255, 255) : QColor(40, 40, 44);
    pal.setColor(QPalette::Base, base);
    pal.setColor(QPalette::AlternateBase, base.darker(105));
    pal.setColor(QPalette::Button, sp.skinIsLight ? QColor(246, 246, 246) : QColor(58, 58, 62));
    pal.setColor(QPalette::ToolTipBase, base);
    pal.setColor(QPalette::Highlight, sp.skin.accent);
    pal.setColor(QPalette::HighlightedText, Qt::white);
    // Set after the general roles: setColor() without a group writes to every group, so doing it
    // later would overwrite these disabled colours.
    pal.setColor(QPalette::Disabled, QPalette::WindowText, mute);
    pal.setColor(QPalette::Disabled, QPalette::Text, mute);
    pal.setColor(QPalette::Disabled, QPalette::ButtonText, mute);
    return pal;
}

} // namespace

// Hands the backend and the sound to the recorder and builds the views on it. The options are
// parsed from the member arguments_, since the parameter has been moved from by then;
// relaunchApp() needs the same list later.
ContentView::ContentView(std::shared_ptr<CaptureBackend> backend, std::shared_ptr<EventSound> sound,
                         QStringList arguments, QWidget* parent)
    : QWidget(parent)
    , arguments_(std::move(arguments))
    , options_(LaunchOptions::parse(arguments_))
    , rec_(std::make_unique<Recorder>(std::move(backend), std::move(sound))) {
    setObjectName(QStringLiteral("contentView"));
    setAccessibleName(QStringLiteral("Murmelo"));
    ctx_ = new ViewContext(*rec_, this);

    auto* row = new QHBoxLayout(this);
    // The top margin keeps the title bar strip free for the skin button, which is placed there by
    // hand.
    row->setContentsMargins(0, kTitleBarHeight, 0, 0);
    row->setSpacing(0);

    auto* columnSlot = new QWidget(this);
    columnSlot->setObjectName(QStringLiteral("settingsColumnSlot"));
    columnSlot->setFixedWidth(kColumnWidth);
    columnLayout_ = new QVBoxLayout(columnSlot);
    columnLayout_->setContentsMargins(0, 0, 0, 0);
    columnLayout_->setSpacing(0);
    column_ = placeholder(columnSlot, QStringLiteral("settingsColumnPlaceholder"));
    footer_ = placeholder(columnSlot, QStringLiteral("footerPlaceholder"));
    // The column takes the spare height and the footer only what it needs; replaceSlot() carries
    // these stretches over to the real views.
    columnLayout_->addWidget(column_, 1);
    columnLayout_->addWidget(footer_, 0);
    row->addWidget(columnSlot);

    auto* divider = new Divider(this);
    divider->setObjectName(QStringLiteral("divider"));
    row->addWidget(divider);

    auto* deckSlot = new QWidget(this);
    deckSlot->setObjectName(QStringLiteral("deckSlot"));
    deckLayout_ = new QVBoxLayout(deckSlot);
    deckLayout_->setContentsMargins(0, 0, 0, 0);
    deck_ = placeholder(deckSlot, QStringLiteral("deckPlaceholder"));
    deckLayout_->addWidget(deck_);
    row->addWidget(deckSlot, 1);

    // The toast and the sheet host must exist before the first setSettingsColumn() or setDeck(),
    // because replaceSlot() raises both.
    toast_ = new ToastView(this);
    sheets_ = new SheetHost(this);
    connect(sheets_, &SheetHost::dismissed, this, [this] { shownKind_.reset(); });

    // The column carries the footer at its foot, so the footer's own place stays empty.
    auto* column = new SettingsColumn(*ctx_);
    setSettingsColumn(column);
    footer_->hide();
    setDeck(new DeckView(*ctx_));
    installSheets(*this, column);

    reloadAppearance();
    connect(ctx_, &ViewContext::paletteChanged, this,
            [this, divider] { divider->setLight(ctx_->palette().skinIsLight); });
    // reloadAppearance() ran before the connection above was made, so the divider gets its first
    // value by hand.
    divider->setLight(ctx_->palette().skinIsLight);

    // The actions the views ask for.
    connect(ctx_, &ViewContext::settingChanged, this, &ContentView::onSettingChanged);
    connect(ctx_, &ViewContext::startRecordingRequested, this, &ContentView::startRecording);
    connect(ctx_, &ViewContext::chooseFolderRequested, this, &ContentView::chooseFolder);
    connect(ctx_, &ViewContext::openFolderRequested, this, &ContentView::openFolder);
    connect(ctx_, &ViewContext::openMicSettingsRequested, this, &ContentView::openMicSettings);
    connect(ctx_, &ViewContext::openSoundSettingsRequested, this,
            &ContentView::openPrivacySettings);
    connect(ctx_, &ViewContext::relaunchRequested, this, &ContentView::relaunchApp);
    connect(ctx_, &ViewContext::aboutRequested, this, [this] { presentSheet(Sheet::about); });
    connect(ctx_, &ViewContext::skinPickerRequested, this,
            [this] { presentSheet(Sheet::skinPicker); });
    connect(ctx_, &ViewContext::virtualSinkHelpRequested, this,
            [this] { presentSheet(Sheet::virtualSinkHelp); });
    connect(ctx_, &ViewContext::refreshMicsRequested, this, [this] {
        // The QPointer becomes null when the context is destroyed, so an answer arriving after
        // that is dropped.
        rec_->listMics([ctx = QPointer(ctx_)](QList<AppEntry> mics) {
            if (ctx)
                ctx->setMics(mics);
        });
    });
    // The handler keeps the value it saw last, to tell a change from false to true from other
    // state changes. Only that change lets tick() relaunch again; a further signal while still
    // waiting does not.
    bool awaiting = ctx_->awaitingGrant();
    connect(ctx_, &ViewContext::stateChanged, this, [this, awaiting]() mutable {
        // Asking again is a new grant to relaunch for.
        if (ctx_->awaitingGrant() && !awaiting)
            relaunchAttempted_ = false;
        awaiting = ctx_->awaitingGrant();
    });

    // Observers of the recorder and of the shell's notifications.
    connect(rec_.get(), &Recorder::saveFinished, this, &ContentView::onSaveFinished);
    connect(rec_.get(), &Recorder::isRecordingChanged, this, &ContentView::mirrorState);
    connect(rec_.get(), &Recorder::isPausedChanged, this, &ContentView::mirrorState);
    connect(rec_.get(), &Recorder::stateChanged, this, &ContentView::mirrorState);
    connect(&AppNotifications::shared(), &AppNotifications::showAbout, this,
            [this] { presentSheet(Sheet::about); });
    connect(&AppNotifications::shared(), &AppNotifications::stopRecordingRequested, this,
            [this] { rec_->stop(); });
    // The signals report changes only, so the shared state gets its first values here.
    mirrorState();

    // Created here but started at the end of runStartup(), so nothing is rechecked before the view
    // has been shown.
    tick_ = new QTimer(this);
    tick_->setInterval(1000);
    connect(tick_, &QTimer::timeout, this, &ContentView::tick);
}

ContentView::~ContentView() {
    // The views and the context refer to the recorder: they go first.
    qDeleteAll(findChildren<QWidget*>(Qt::FindDirectChildrenOnly));
    // The context is a child of this object and would otherwise be deleted by the base destructor,
    // after the recorder it refers to.
    delete ctx_;
    ctx_ = nullptr;
    // The recorder may still report while it winds down; nobody listens.
    rec_->disconnect(this);
    rec_.reset();
    // The shared state outlives this view, and with the recorder disconnected mirrorState() no
    // longer runs, so the flags are cleared by hand.
    RecordingState& state = RecordingState::shared();
    state.setRecording(false);
    state.setPaused(false);
    state.setSaving(false);
}

// Swaps the widget in a slot and deletes the old one at once, so callers must not keep a pointer
// to it. A null replacement is ignored and the slot keeps what it has. With no current widget, the
// new one goes to the end with stretch 0.
void ContentView::replaceSlot(QBoxLayout* layout, QPointer<QWidget>& current, QWidget* next) {
    if (!next)
        return;
    // Index and stretch are read before the old widget leaves the layout: the settings column
    // placeholder at index 0 with stretch 1 passes both on. An index of -1, for a widget no longer
    // in the layout, becomes 0 on insertion.
    const int at = current ? layout->indexOf(current) : layout->count();
    const int stretch = at >= 0 && at < layout->count() ? layout->stretch(at) : 0;
    if (current) {
        layout->removeWidget(current);
        delete current.data();
    }
    next->setParent(layout->parentWidget());
    layout->insertWidget(std::max(0, at), next, stretch);
    current = next;
    // setParent() hides a widget, so it has to be shown again.
    next->show();
    sheets_->raise();
    toast_->raise();
}

void ContentView::setDeck(QWidget* deck) {
    replaceSlot(deckLayout_, deck_, deck);
}

void ContentView::setSettingsColumn(QWidget* column) {
    replaceSlot(columnLayout_, column_, column);
}

void ContentView::setFooter(QWidget* footer) {
    replaceSlot(columnLayout_, footer_, footer);
}

void ContentView::setSkinButton(QWidget* button) {
    // deleteLater() waits for the event loop, so a button can be replaced from its own click
    // handler. Passing null just removes the button.
    if (skinButton_)
        skinButton_->deleteLater();
    skinButton_ = button;
    if (button) {
        button->setParent(this);
        button->show();
    }
    placeOverlays();
}

void ContentView::setTitleTrailingInset(int inset) {
    trailingInset_ = inset;
    placeOverlays();
}

// The overlays are in no layout, so this must run after each change of size, inset or button. In a
// view 1000 wide with an inset of 100, a button 80 wide starts at x = 810. The sheet host covers
// the whole view and is raised last, above the button and the toast.
void ContentView::placeOverlays() {
    if (skinButton_) {
        const QSize s = skinButton_->sizeHint();
        skinButton_->setGeometry(width() - trailingInset_ - 10 - s.width(),
                                 (kTitleBarHeight - s.height()) / 2 + 2, s.width(), s.height());
        skinButton_->raise();
    }
    toast_->place();
    toast_->raise();
    sheets_->setGeometry(rect());
    sheets_->raise();
}

void ContentView::showSheet(QWidget* sheet) {
    // A sheet shown directly belongs to no kind, so isShowing() is false for every kind while it
    // is up.
    shownKind_.reset();
    sheets_->present(sheet);
}

void ContentView::closeSheet() {
    sheets_->dismiss();
}

QWidget* ContentView::currentSheet() const {
    return sheets_->sheet();
}

void ContentView::setSheetFactory(Sheet kind, SheetFactory factory) {
    factories_.insert(static_cast<int>(kind), std::move(factory));
}

bool ContentView::isShowing(Sheet kind) const {
    return shownKind_ == kind && sheets_->sheet();
}

void ContentView::presentSheet(Sheet kind) {
    if (isShowing(kind))
        return;
    // A kind without a registered factory yields an empty function, and the request is then
    // ignored.
    const auto factory = factories_.value(static_cast<int>(kind));
    if (!factory)
        return;
    // A factory may return null; the sheet on show, if there is one, then stays.
    if (QWidget* sheet = factory(*ctx_)) {
        // showSheet() clears shownKind_, so the kind is recorded after the call and not before.
        showSheet(sheet);
        shownKind_ = kind;
    }
}

// ---- Appearance -----------------------------------------------------------

void ContentView::reloadAppearance() {
    // Copies the settings into fields so that painting need not ask for them again. It has to run
    // after every change to one of these settings; onSettingChanged() sees to that.
    skinID_ = Settings::skinID();
    imagePath_ = Settings::skinImagePath();
    blur_ = Settings::bgBlur();
    imageLoads_ = SkinImageCache::shared().image(imagePath_).has_value();
    const SkinPalette palette = SkinPalette::derive(skinID_, imagePath_, Settings::panelOpacity());
    const double dim = Settings::bgDimOverride();
    // A negative value means automatic and takes the palette's own scrim: -1.0 gives autoScrim,
    // 0.6 gives 0.6.
    scrim_ = dim >= 0 ? std::min(dim, 1.0) : palette.autoScrim;
    // Child widgets inherit the Qt palette; the toast and the context get the skin palette itself,
    // which has values a QPalette cannot hold.
    setPalette(schemePalette(palette));
    toast_->setPalette(palette);
    ctx_->setPalette(palette);
    update();
}

BackgroundPicture::Inputs ContentView::backgroundInputs() const {
    BackgroundPicture::Inputs in;
    in.size = size();
    in.devicePixelRatio = devicePixelRatioF();
    in.skin = ctx_->palette().skin;
    // Only an image that loads replaces the gradient. Whether it loads was
    // settled when the settings were read: a paint never touches the disk.
    in.imagePath = imageLoads_ ? imagePath_ : QString();
    // Scrim and blur are zero without an image, so changing those settings then leaves the
    // background's inputs as they were.
    in.scrim = in.imagePath.isEmpty() ? 0 : scrim_;
    in.blur = in.imagePath.isEmpty() ? 0 : blur_;
    return in;
}

void ContentView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.drawImage(QPointF(0, 0), background_.picture(backgroundInputs()));
}

void ContentView::resizeEvent(QResizeEvent*) {
    placeOverlays();
}

void ContentView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Spontaneous show events come from the window system, such as when a minimised window is
    // restored. The flag is set before the call, so the start-up runs once even if the view is
    // hidden and shown again.
    if (!startedUp_ && !event->spontaneous()) {
        startedUp_ = true;
        runStartup();
    }
}

// ---- Observers -------------------------------------------------------------

void ContentView::onSettingChanged(const QString& key) {
    // The branches read the new value back from Settings, so a setter must run before
    // settingChanged is emitted. Keys without a branch need no action here.
    static const QStringList appearanceKeys{
        QStringLiteral("skinID"), QStringLiteral("skinImagePath"), QStringLiteral("panelOpacity"),
        QStringLiteral("bgBlur"), QStringLiteral("bgDimOverride")};
    if (appearanceKeys.contains(key)) {
        reloadAppearance();
    } else if (key == QLatin1String("muteSpeaker")) {
        rec_->setMuteSpeaker(Settings::muteSpeaker());
    } else if (key == QLatin1String("scopeMode")) {
        // The application list is fetched again only when the scope needs it.
        if (Settings::scopeMode() == ScopeMode::app)
            rec_->refreshApps();
    } else if (key == QLatin1String("micMode")) {
        // Turning the microphone on asks for access at once instead of at the next recording, and
        // a refusal opens the sound settings at the microphone page.
        if (Settings::micMode() != MicMode::off) {
            rec_->requestMicAccess([self = QPointer(this)](bool granted) {
                if (!self)
                    return;
                self->rec_->refreshMicPermission();
                Log::write(QStringLiteral("mic: 开关触发权限结果 ") +
                           (granted ? QStringLiteral("true") : QStringLiteral("false")));
                if (!granted)
                    self->openMicSettings();
            });
        }
    }
}

void ContentView::onSaveFinished() {
    // An empty note means there is nothing to tell, so no toast appears.
    if (rec_->savedNote().isEmpty())
        return;
    // When the limit ended the recording, the text names the limit as set now: with 30 stored, it
    // reports 30 minutes.
    const QString text = rec_->limitReached()
                             ? tr("已达 %1 分钟上限，已自动保存").arg(Settings::durationLimit())
                             : rec_->savedNote();
    toast_->showText(text);
}

// Copies all three flags on each call, so it does not matter which of the connected signals came.
void ContentView::mirrorState() {
    RecordingState& s = RecordingState::shared();
    s.setRecording(rec_->isRecording());
    s.setPaused(rec_->isPaused());
    s.setSaving(rec_->state() == RecorderState::saving);
}

// Refreshes both permissions before looking at them. Without the capture permission it rearms the
// relaunch and stops there, so an error message stays up until the permission is back.
void ContentView::tick() {
    rec_->refreshPermission();
    rec_->refreshMicPermission();
    if (!rec_->permissionGranted()) {
        relaunchAttempted_ = false;
        return;
    }
    //: Found in every message about the sound server; the translations of those
    //: messages must contain this text too.
    if (rec_->errorMessage().contains(tr("声音服务")))
        rec_->clearErrorMessage();
    // Once per grant: a relaunch that was declined or cancelled is not
    // retried every second.
    if (ctx_->awaitingGrant() && !relaunchAttempted_) {
        // Set before the call, because relaunchApp() may run a message box with its own event
        // loop; the timer keeps firing there, and the next tick would open a second box.
        relaunchAttempted_ = true;
        relaunchApp();
    }
}

// ---- Start-up --------------------------------------------------------------

void ContentView::runStartup() {
    Log::write(QStringLiteral("启动 版本=") + appVersionText() + QStringLiteral(" 声音服务=") +
               (rec_->permissionGranted() ? QStringLiteral("true") : QStringLiteral("false")));
    if (options_.size) {
        const QSize want = *options_.size;
        // Sent 400 ms later from the event loop, so the request does not arrive in the middle of
        // the show event.
        QTimer::singleShot(400, this, [this, want] { emit contentSizeRequested(want); });
    }
    // Clears the stored folder once access to it is lost. The setter tells no view, so the signal
    // is emitted by hand, as after the scope change below.
    if (FolderAccess::shared().lostAccess()) {
        Settings::setOutputFolder(QString());
        emit ctx_->settingChanged(QStringLiteral("outputFolder"));
    }
    // Compatibility mode goes with the scope "all" only, so a stored application scope is replaced
    // for good, not just for this run.
    if (ctx_->compatibilityMode() && Settings::scopeMode() != ScopeMode::all) {
        Settings::setScopeMode(ScopeMode::all);
        emit ctx_->settingChanged(QStringLiteral("scopeMode"));
    }
    rec_->probeVirtualSink([ctx = QPointer(ctx_)](bool ok) {
        if (ctx)
            ctx->setHasVirtualSink(ok);
    });
    scheduleOptions();
    rec_->listMics([ctx = QPointer(ctx_)](QList<AppEntry> mics) {
        if (ctx)
            ctx->setMics(mics);
    });
    rec_->prewarm();
    rec_->refreshApps();
    // A recording an earlier run could not finish (a crash, a kill, a power
    // cut) is saved now, and the user told where it went.
    rec_->recoverUnsaved([self = QPointer(this)](const QList<SaveOutcome>& outcomes) {
        if (!self)
            return;
        // One toast for all of them: a later text would hide an earlier one.
        QStringList texts;
        // A failed write shows the outcome's own message; other outcomes get the text for a
        // recovered recording. With no outcomes, no toast appears.
        for (const SaveOutcome& outcome : outcomes)
            texts << (outcome.kind == SaveOutcome::Kind::writeFailed
                          ? outcome.message
                          : Recorder::recoveredText(outcome));
        if (!texts.isEmpty())
            self->toast_->showText(texts.join(QLatin1Char('\n')));
    });
    // Started last, so the first recheck comes a second after these steps.
    tick_->start();
}

void ContentView::scheduleOptions() {
    // Precise: a coarse timer may fire 5 % early or late, which would move the
    // scripted pauses by a quarter second.
    auto at = [this](int ms, std::function<void()> f) {
        // With this view as the timer's context, a step still waiting when the view is destroyed
        // never runs.
        QTimer::singleShot(ms, Qt::PreciseTimer, this, f);
    };
    if (options_.about)
        presentSheet(Sheet::about);
    if (options_.skin)
        at(2000, [this] { presentSheet(Sheet::skinPicker); });
    if (options_.micRequest)
        at(1000, [this] {
            // The result is logged even if the view is gone by then; only the refresh needs it.
            rec_->requestMicAccess([self = QPointer(this)](bool granted) {
                Log::write(QStringLiteral("mic: --micrequest 结果 ") +
                           (granted ? QStringLiteral("true") : QStringLiteral("false")));
                if (self)
                    self->rec_->refreshMicPermission();
            });
        });
    if (options_.autoRecord) {
        // Starting at 1 s and stopping at 6 s leaves about 5 s of recording.
        at(1000, [this] { startRecording(); });
        at(6000, [this] { rec_->stop(); });
    }
    if (options_.pauseTest) {
        // Records from 1 s to 4 s and from 6.5 s to 9 s: about 5.5 s of recording around a pause
        // of 2.5 s.
        at(1000, [this] { startRecording(); });
        at(4000, [this] { rec_->pause(); });
        at(6500, [this] { rec_->resume(); });
        at(9000, [this] { rec_->stop(); });
    }
}

// ---- Actions ---------------------------------------------------------------

void ContentView::startRecording() {
    // Folder and mode are looked up at each start, so a change made since the last recording
    // applies.
    const QString dest = FolderAccess::shared().target();
    rec_->start(requestFromSettings(dest, ctx_->compatibilityMode()));
}

void ContentView::relaunchApp() {
    // Under Flatpak no new process is started. The user is asked to reopen the application, and
    // the view asks to quit only if the quit button was clicked; closing the box another way
    // leaves everything running.
    if (qEnvironmentVariableIsSet("FLATPAK_ID")) {
        QMessageBox box(QMessageBox::Warning, QStringLiteral("Murmelo"),
                        tr("请手动重新打开Murmelo"), QMessageBox::NoButton, this);
        box.setInformativeText(
            tr("授权生效需要重启应用。请退出后从「启动台」或「程序坞」重新打开。"));
        QPushButton* quit = box.addButton(tr("退出应用"), QMessageBox::AcceptRole);
        box.addButton(tr("稍后再试"), QMessageBox::RejectRole);
        box.exec();
        if (box.clickedButton() == static_cast<QAbstractButton*>(quit))
            emit quitRequested();
        return;
    }
    // The same executable with the same arguments; a failure to start it is
    // not reported, the quit below still follows.
    QProcess::startDetached(QCoreApplication::applicationFilePath(), arguments_.mid(1));
    // The view does not quit by itself: it emits the request 600 ms after starting the new
    // process, so the two overlap briefly.
    QTimer::singleShot(600, this, [this] { emit quitRequested(); });
}

void ContentView::openMicSettings() {
    SoundSettings::open(SoundSettings::Page::microphone);
}

void ContentView::openPrivacySettings() {
    SoundSettings::open(SoundSettings::Page::output);
}

void ContentView::chooseFolder() {
    QFileDialog dialog(this);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    // Qt's own dialog, so the confirm button can carry its text.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setLabelText(QFileDialog::Accept, tr("使用此文件夹"));
    dialog.setDirectory(FolderAccess::shared().target());
    dialog.setAccessibleName(tr("选择文件夹"));
    // Cancelling leaves the folder, the settings and a waiting recording as they were.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    const QString path = QDir(dialog.selectedFiles().constFirst()).absolutePath();
    // The folder is remembered and stored before the signal goes out, so that listeners reading it
    // back find the new path.
    FolderAccess::shared().remember(path);
    Settings::setOutputFolder(path);
    emit ctx_->settingChanged(QStringLiteral("outputFolder"));
    // A recording whose files could not be written waits in its journal:
    // the new folder gets it, and the saved note says so.
    if (rec_->hasUnsavedRecording())
        rec_->retrySave(path);
}

void ContentView::openFolder() {
    const QString target = FolderAccess::shared().target();
    // Creates the folder if it does not exist yet, so there is something to open; an existing one
    // is left as it is.
    QDir().mkpath(target);
    // fromLocalFile() treats the text as a path, so a character such as # stays part of the
    // folder's name.
    QDesktopServices::openUrl(QUrl::fromLocalFile(target));
}

} // namespace murmelo::ui
