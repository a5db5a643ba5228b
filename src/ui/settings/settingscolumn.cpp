/*
 * Builds the settings card and keeps it in step with the stored settings. A control writes its
 * value to Settings and then emits settingChanged; that signal leads back to refresh, which reads
 * the settings again and updates the widgets, so the widgets only display what is stored. Recorder
 * and context signals feed the same refresh. While it runs, refreshing_ keeps the sliders from
 * writing their displayed values back. Palette changes go through applyColors, which ends in a
 * refresh because one colour depends on a value.
 */
#include "ui/settings/settingscolumn.h"

#include "recording/recorder.h"
#include "storage/settings.h"
#include "ui/settings/footer.h"
#include "ui/sheets/apppickerview.h"
#include "ui/style/settingsstyle.h"
#include "ui/style/uicolors.h"
#include "ui/viewcontext.h"
#include "ui/widgets/iconcache.h"
#include "ui/widgets/pulldownbutton.h"
#include "ui/widgets/symbols.h"
#include "ui/widgets/toggleswitch.h"
#include "ui/widgets/wraplabel.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>

namespace murmelo::ui {

namespace style = settingsstyle;

namespace {

// The length is passed along because a string_view need not end in a zero byte.
QString qs(std::string_view s) {
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

// The setting keys the column writes.
const QString kScopeMode = QStringLiteral("scopeMode");
const QString kScopeBundleID = QStringLiteral("scopeBundleID");
const QString kOutputFormat = QStringLiteral("outputFormat");
const QString kMicMode = QStringLiteral("micMode");
const QString kMicDeviceUID = QStringLiteral("micDeviceUID");
const QString kMuteSpeaker = QStringLiteral("muteSpeaker");
const QString kDurationLimit = QStringLiteral("durationLimit");
const QString kRecGainDB = QStringLiteral("recGainDB");

// These two are only marked for translation here and looked up with SettingsColumn::tr where they
// are used, since no translator is installed yet when namespace constants are set. The context
// must match the class's full name, or the lookup finds nothing.
const char* const kSystemDefault = QT_TRANSLATE_NOOP("murmelo::ui::SettingsColumn", "系统默认");
const char* const kChooseApp = QT_TRANSLATE_NOOP("murmelo::ui::SettingsColumn", "选择 App");

constexpr int kRowHeight = 36;
constexpr int kHeaderHeight = 42;
constexpr int kCardRadius = 12;
// Limits are in minutes. The default applies when the limit is switched on while none is stored.
constexpr int kLimitDefault = 30;
constexpr int kLimitMin = 5;
constexpr int kLimitMax = 120;

// The off case breaks out to the last return, which also serves a value outside the enum and
// leaves no path without a result.
QString micHintText(MicMode mode) {
    switch (mode) {
    case MicMode::mix:
        return SettingsColumn::tr("系统声音 + 麦克风混合成一条音轨");
    case MicMode::separate:
        return SettingsColumn::tr("保存 3 个文件：系统、合成、麦克风");
    case MicMode::off:
        break;
    }
    return SettingsColumn::tr("只录电脑播放的声音，不录麦克风");
}

// Empties a menu whose entry may be the one being triggered right now (a
// choice is written, announced, and the column redraws from inside the
// entry's own signal), so the entries go later, not at once.
void clearMenu(QMenu* menu) {
    // The list returned by actions() is a copy, so removing entries during the loop does not
    // disturb it. Separators are actions too and go with the rest.
    for (QAction* a : menu->actions()) {
        menu->removeAction(a);
        a->deleteLater();
    }
}

// Labels draw their text with WindowText and buttons with ButtonText, so setting these roles
// together lets one helper serve both. Starting from the widget's own palette keeps its other
// colours.
void setTextColor(QWidget* w, const QColor& c) {
    QPalette p = w->palette();
    p.setColor(QPalette::WindowText, c);
    p.setColor(QPalette::ButtonText, c);
    p.setColor(QPalette::Text, c);
    w->setPalette(p);
}

// The chooser of the application row: icon (when there is one), name on one
// line, and a small chevron. A long name is cut at its end.
class AppChooserButton final : public QAbstractButton {
public:
    explicit AppChooserButton(QWidget* parent)
        : QAbstractButton(parent) {
        setCursor(Qt::PointingHandCursor);
        setFont(style::font(12));
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }

    // The icon adds 19 pixels to the size hint, so the layout has to be told as well as the
    // painter.
    void setAppIcon(const QIcon& icon) {
        icon_ = icon;
        updateGeometry();
        update();
    }
    void setColors(const QColor& text, const QColor& chevron) {
        text_ = text;
        chevron_ = chevron;
        update();
    }

    QSize sizeHint() const override {
        // Icon part, name, a gap of 5, the 8 pixel chevron and 2 spare pixels: a 100 pixel name
        // with an icon asks for 19 + 100 + 15 = 134.
        return {iconWidth() + fontMetrics().horizontalAdvance(text()) + 5 + 8 + 2,
                qMax(16, fontMetrics().height())};
    }
    // The name may be squeezed. At the smallest width with an icon, 59, the chevron starts at 50
    // and 50 - 5 - 19 = 26 pixels remain for text.
    QSize minimumSizeHint() const override { return {iconWidth() + 40, sizeHint().height()}; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        qreal x = 0;
        if (!icon_.isNull()) {
            icon_.paint(&p, QRect(0, (height() - 14) / 2, 14, 14));
            x = 14 + 5;
        }
        // The chevron ends one pixel short of the right edge. At width 134 it starts at 125, which
        // leaves an iconed name 125 - 5 - 19 = 101 pixels, enough for the 100 that sizeHint
        // counted.
        const qreal chevronLeft = width() - 8.0 - 1;
        // The lower limit of 0 keeps the rectangle valid when the button is narrower than its
        // fixed parts.
        const QRectF textRect(x, 0, qMax<qreal>(0, chevronLeft - 5 - x), height());
        QColor ink = text_;
        if (isDown())
            ink.setAlphaF(ink.alphaF() * 0.6f);
        p.setPen(ink);
        p.setFont(font());
        p.drawText(
            textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
            fontMetrics().elidedText(text(), Qt::ElideRight, static_cast<int>(textRect.width())));
        Symbols::paint(p, QRectF(chevronLeft, (height() - 8) / 2.0, 8, 8),
                       QStringLiteral("chevron.down"), chevron_);
    }

private:
    // Must match the offset paintEvent gives x; otherwise the size hint and the drawn text no
    // longer agree.
    int iconWidth() const { return icon_.isNull() ? 0 : 14 + 5; }

    QIcon icon_;
    QColor text_;
    QColor chevron_;
};

} // namespace

// The order matters: buildRows creates the sliders and fills the lists of lines, titles and hints,
// so it has to run before the event filters are installed and before applyColors and refresh walk
// over those members.
SettingsColumn::SettingsColumn(ViewContext& ctx, QWidget* parent)
    : QWidget(parent)
    , ctx_(ctx)
    , icons_(&IconCache::shared()) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(22, 0, 22, 14);
    column->setSpacing(0);

    // Header.
    auto* header = new QWidget(this);
    // The bottom margin of 10 lies inside this height, so 32 pixels remain for the icon, title and
    // chip.
    header->setFixedHeight(kHeaderHeight);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(0, 0, 0, 10);
    headerRow->setSpacing(8);
    appIcon_ = new QLabel(header);
    appIcon_->setFixedSize(22, 22);
    appTitle_ = new QLabel(QStringLiteral("Murmelo"), header);
    appTitle_->setFont(style::font(19, QFont::DemiBold));
    chipSlot_ = new QWidget(header);
    auto* chipLayout = new QHBoxLayout(chipSlot_);
    chipLayout->setContentsMargins(0, 0, 0, 0);
    headerRow->addWidget(appIcon_);
    headerRow->addWidget(appTitle_);
    headerRow->addStretch(1);
    headerRow->addWidget(chipSlot_);
    column->addWidget(header);

    // The scrolling card.
    scroll_ = new QScrollArea(this);
    scroll_->setAccessibleName(tr("录音设置"));
    scroll_->setFrameShape(QFrame::NoFrame);
    // The content follows the viewport's width, so with the horizontal bar off the rows adapt to
    // the column instead of being cut off.
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Scroll area and viewport stay unfilled because the card is painted underneath them, in the
    // column's own paintEvent.
    scroll_->setAutoFillBackground(false);
    scroll_->viewport()->setAutoFillBackground(false);
    auto* content = new QWidget(scroll_);
    content->setAutoFillBackground(false);
    auto* contentLayout = new QVBoxLayout(content);
    contentLayout->setContentsMargins(0, 0, 0, 12);
    contentLayout->setSpacing(0);

    auto* rowsBox = new QWidget(content);
    auto* rows = new QVBoxLayout(rowsBox);
    rows->setContentsMargins(14, 4, 14, 4);
    rows->setSpacing(0);
    buildRows(rows);
    contentLayout->addWidget(rowsBox);

    // Microphone warning.
    micWarning_ = new QWidget(content);
    auto* warning = new QHBoxLayout(micWarning_);
    warning->setContentsMargins(14, 8, 14, 0);
    warning->setSpacing(6);
    micWarningIcon_ = new QLabel(micWarning_);
    micWarningIcon_->setFixedSize(10, 10);
    micWarningText_ = new QLabel(tr("麦克风不可用，只录系统声音"), micWarning_);
    micWarningText_->setFont(style::font(10));
    micRetry_ = new QToolButton(micWarning_);
    micRetry_->setText(tr("重试"));
    micRetry_->setAccessibleName(tr("重试"));
    micRetry_->setAutoRaise(true);
    micRetry_->setFont(style::font(10));
    micRetry_->setCursor(Qt::PointingHandCursor);
    warning->addWidget(micWarningIcon_);
    warning->addWidget(micWarningText_);
    warning->addSpacing(4);
    warning->addStretch(1);
    warning->addWidget(micRetry_);
    contentLayout->addWidget(micWarning_);
    connect(micRetry_, &QToolButton::clicked, this, &SettingsColumn::retryMic);

    // The recorder's last error.
    errorBox_ = new QWidget(content);
    auto* errorLayout = new QVBoxLayout(errorBox_);
    errorLayout->setContentsMargins(14, 8, 14, 0);
    errorLine_ = new WrapLabel(errorBox_);
    errorLine_->setFont(style::font(10));
    errorLayout->addWidget(errorLine_);
    contentLayout->addWidget(errorBox_);
    // Takes up spare height at the end, so the rows keep their spacing in a tall window.
    contentLayout->addStretch(1);

    scroll_->setWidget(content);
    // setWidget turns the fill on; the card behind shows through instead.
    content->setAutoFillBackground(false);
    // Only the scroll area stretches; header and footer keep their height and the card absorbs
    // each change of window size.
    column->addWidget(scroll_, 1);
    column->addSpacing(12);

    footer_ = new Footer(ctx_, this);
    column->addWidget(footer_);

    scroll_->installEventFilter(this);
    // StrongFocus covers clicking and tabbing but not the wheel, so wheeling over a slider cannot
    // give it the focus that eventFilter tests for.
    for (QSlider* slider : {limitSlider_, gainSlider_}) {
        slider->setFocusPolicy(Qt::StrongFocus);
        slider->installEventFilter(this);
    }

    // Redraw from every source the column shows.
    connect(&ctx_, &ViewContext::settingChanged, this, [this](const QString& key) {
        // A row for another setting needs its key in this list. Without it, even the row's own
        // write would not lead to a redraw.
        static const QStringList shown{kScopeMode,    kScopeBundleID, kOutputFormat,  kMicMode,
                                       kMicDeviceUID, kMuteSpeaker,   kDurationLimit, kRecGainDB};
        if (shown.contains(key))
            refresh();
    });
    connect(&ctx_, &ViewContext::stateChanged, this, &SettingsColumn::refresh);
    connect(&ctx_, &ViewContext::paletteChanged, this, &SettingsColumn::applyColors);
    Recorder& rec = ctx_.recorder();
    // The recorder's lists and flags arrive through signals like these; the slots take no values
    // from them, and refresh reads the current ones.
    connect(&rec, &Recorder::appsChanged, this, &SettingsColumn::refresh);
    connect(&rec, &Recorder::micDeniedChanged, this, &SettingsColumn::refresh);
    connect(&rec, &Recorder::errorMessageChanged, this, &SettingsColumn::refresh);

    applyColors();
    refresh();
}

SettingsColumn::~SettingsColumn() = default;

// Null returns to the shared cache. The column does not own a cache passed in, so that cache must
// live as long as it is set here.
void SettingsColumn::setIconCache(IconCache* icons) {
    icons_ = icons ? icons : &IconCache::shared();
    refresh();
}

// Closing the picker only hides it, so a non-null picker_ does not mean it is open; the popup's
// visibility decides.
AppPickerView* SettingsColumn::appPicker() const {
    return pickerPopup_ && pickerPopup_->isVisible() ? picker_ : nullptr;
}

QWidget* SettingsColumn::appPickerPopup() const {
    return pickerPopup_ && pickerPopup_->isVisible() ? pickerPopup_.data() : nullptr;
}

// ---- Building blocks ------------------------------------------------------

QWidget* SettingsColumn::makeRow(const QString& title, QWidget* control) {
    // Made without a parent; adding the row to a layout that belongs to a widget gives it one. The
    // control is moved into the row and from then on is owned by it.
    auto* row = new QWidget;
    row->setFixedHeight(kRowHeight);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    auto* label = new QLabel(title, row);
    label->setFont(style::font(12));
    // Registered so that applyColors can tint it; a title left out would keep the default text
    // colour on every palette.
    rowTitles_.append(label);
    layout->addWidget(label);
    layout->addStretch(1);
    control->setParent(row);
    layout->addWidget(control);
    return row;
}

QWidget* SettingsColumn::makeLine() {
    auto* line = new QWidget;
    line->setFixedHeight(1);
    // A plain widget shows its background only with this on. The colour is its Window role, which
    // applyColors sets for the widgets in lines_.
    line->setAutoFillBackground(true);
    lines_.append(line);
    return line;
}

// Returns the whole line, so the caller can show or hide it, and hands out the label through text,
// which must not be null. The wording is left to the caller: the compatibility hint is set once,
// the microphone and speaker hints in refresh.
QWidget* SettingsColumn::makeHint(WrapLabel** text) {
    auto* hint = new QWidget;
    auto* layout = new QHBoxLayout(hint);
    layout->setContentsMargins(2, 0, 2, 4);
    layout->setSpacing(5);
    auto* icon = new QLabel(hint);
    icon->setFixedSize(9, 9);
    auto* label = new WrapLabel(hint);
    label->setFont(style::font(9.5));
    layout->addWidget(icon, 0, Qt::AlignVCenter);
    layout->addWidget(label, 1);
    hintIcons_.append(icon);
    hintTexts_.append(label);
    *text = label;
    return hint;
}

// The result is typed as a tool button, but applyColors casts the four menu buttons back to
// PullDownButton, so they must be created here. The menu is made a child of the button because
// setMenu does not take ownership.
QToolButton* SettingsColumn::makeMenuLabel(const QString& accessibleName) {
    auto* button = new PullDownButton;
    button->setAccessibleName(accessibleName);
    button->setFont(style::font(12));
    button->setMenu(new QMenu(button));
    return button;
}

// Rows appear in the order they are added. Those that depend on a setting are built as well and
// kept in members, so refresh only has to switch their visibility and never has to rebuild the
// card.
void SettingsColumn::buildRows(QVBoxLayout* rows) {
    // What to record.
    scopeMenu_ = makeMenuLabel(tr("录制范围"));
    rows->addWidget(makeRow(tr("录制范围"), scopeMenu_));
    WrapLabel* compatText = nullptr;
    compatHint_ = makeHint(&compatText);
    compatText->setText(tr("兼容模式：需要 ALSA 回环声卡，只能录整个系统"));
    rows->addWidget(compatHint_);

    // The application, in app scope.
    appLine_ = makeLine();
    rows->addWidget(appLine_);
    auto* appControl = new QWidget;
    auto* appLayout = new QHBoxLayout(appControl);
    appLayout->setContentsMargins(0, 0, 0, 0);
    appLayout->setSpacing(8);
    auto* chooser = new AppChooserButton(appControl);
    chooser->setAccessibleName(tr("应用"));
    appChooser_ = chooser;
    appRefresh_ = new QToolButton(appControl);
    appRefresh_->setAutoRaise(true);
    appRefresh_->setAccessibleName(tr("刷新应用列表"));
    appRefresh_->setToolTip(tr("刷新应用列表"));
    appRefresh_->setCursor(Qt::PointingHandCursor);
    appRefresh_->setIconSize(QSize(11, 11));
    appLayout->addWidget(appChooser_, 1);
    appLayout->addWidget(appRefresh_);
    // Caps the control so that a long application name is elided by the chooser instead of pushing
    // against the row's title.
    appControl->setMaximumWidth(200);
    appRow_ = makeRow(tr("应用"), appControl);
    rows->addWidget(appRow_);
    connect(appChooser_, &QAbstractButton::clicked, this, &SettingsColumn::openAppPicker);
    // Nothing is read back here; when the list changes, appsChanged leads to refresh.
    connect(appRefresh_, &QToolButton::clicked, this, [this] { ctx_.recorder().refreshApps(); });

    // Output format.
    rows->addWidget(makeLine());
    formatMenu_ = makeMenuLabel(tr("输出格式"));
    // The set of formats is fixed, so the entries are made once and refresh only moves the tick.
    // The scope and device menus are rebuilt instead, because their entries vary.
    for (OutputFormat f : outputformat::allCases) {
        QAction* a = formatMenu_->menu()->addAction(qs(outputformat::title(f)));
        a->setCheckable(true);
        // The raw form is what refresh compares with the stored format to find the entry to tick.
        a->setData(qs(outputformat::raw(f)));
        // The value is stored before it is announced, because refresh runs from the signal and
        // reads Settings; the other way round it would redraw the old choice. The other controls
        // keep the same order.
        connect(a, &QAction::triggered, this, [this, f] {
            Settings::setOutputFormat(f);
            emit ctx_.settingChanged(kOutputFormat);
        });
    }
    rows->addWidget(makeRow(tr("输出格式"), formatMenu_));

    // Microphone mode.
    rows->addWidget(makeLine());
    micMenu_ = makeMenuLabel(tr("麦克风"));
    micMenu_->setToolTip(tr("关闭：只录系统声音\n合成：系统声音与麦克风混成一条音轨\n"
                            "分开：分别保存 系统 / 合成 / 麦克风 三个文件"));
    for (MicMode m : micmode::allCases) {
        QAction* a = micMenu_->menu()->addAction(
            QCoreApplication::translate("MicMode", micmode::title(m).data()));
        a->setCheckable(true);
        // Serves the tick in refresh just as the format's raw form does, independent of the
        // translated title.
        a->setData(qs(micmode::raw(m)));
        connect(a, &QAction::triggered, this, [this, m] {
            Settings::setMicMode(m);
            emit ctx_.settingChanged(kMicMode);
        });
    }
    rows->addWidget(makeRow(tr("麦克风"), micMenu_));
    rows->addWidget(makeHint(&micHint_));

    // Microphone device and the silent output, while the microphone is used.
    micGroup_ = new QWidget;
    auto* group = new QVBoxLayout(micGroup_);
    group->setContentsMargins(0, 0, 0, 0);
    group->setSpacing(0);
    group->addWidget(makeLine());
    deviceMenu_ = makeMenuLabel(tr("输入设备"));
    group->addWidget(makeRow(tr("输入设备"), deviceMenu_));
    group->addWidget(makeLine());

    // Holds two alternatives for the same place in the row: a fixed note for the compatibility
    // mode and the switch with its setup button otherwise. In refresh exactly one of them is made
    // visible.
    auto* speakerBox = new QWidget;
    auto* speakerLayout = new QHBoxLayout(speakerBox);
    speakerLayout->setContentsMargins(0, 0, 0, 0);
    speakerLayout->setSpacing(0);
    compatSpeaker_ = new QLabel(tr("兼容模式固定走回环声卡"), speakerBox);
    compatSpeaker_->setFont(style::font(10));
    speakerControl_ = new QWidget(speakerBox);
    auto* control = new QHBoxLayout(speakerControl_);
    control->setContentsMargins(0, 0, 0, 0);
    control->setSpacing(8);
    speakerSetup_ = new QToolButton(speakerControl_);
    speakerSetup_->setText(tr("设置…"));
    speakerSetup_->setAccessibleName(tr("设置…"));
    speakerSetup_->setAutoRaise(true);
    speakerSetup_->setFont(style::font(10));
    speakerSetup_->setCursor(Qt::PointingHandCursor);
    speakerSwitch_ = new ToggleSwitch(speakerControl_);
    speakerSwitch_->setAccessibleName(tr("不外放"));
    control->addWidget(speakerSetup_);
    control->addWidget(speakerSwitch_);
    speakerControl_->setToolTip(
        tr("开启：录音期间把声音路由到虚拟声卡，扬声器不响，麦克风不会拾到外放\n"
           "关闭：正常外放，麦克风可能把扬声器声音一起录进去"));
    speakerLayout->addWidget(compatSpeaker_);
    speakerLayout->addWidget(speakerControl_);
    group->addWidget(makeRow(tr("不外放"), speakerBox));
    speakerHintLine_ = makeHint(&speakerHint_);
    group->addWidget(speakerHintLine_);
    rows->addWidget(micGroup_);
    // A click is only a request. The position shown comes from refresh, which sets the switch from
    // the stored value, so a request that is not granted leaves nothing to undo.
    connect(speakerSwitch_, &ToggleSwitch::toggleRequested, this, &SettingsColumn::onSpeakerToggle);
    // The mark is cleared before the request is emitted, so a receiver that reads it finds no
    // result from an earlier check.
    connect(speakerSetup_, &QToolButton::clicked, this, [this] {
        ctx_.setVirtualSinkRecheckFailed(false);
        emit ctx_.virtualSinkHelpRequested();
    });

    rows->addWidget(makeLine());
    buildDurationBlock(rows);
    rows->addWidget(makeLine());
    buildGainBlock(rows);
}

// Below the title and switch sit two alternatives, the note for no limit and the slider with its
// scale. Both are built here, and refresh picks one from the stored minutes.
void SettingsColumn::buildDurationBlock(QVBoxLayout* rows) {
    auto* block = new QWidget;
    auto* layout = new QVBoxLayout(block);
    layout->setContentsMargins(0, 9, 0, 9);
    layout->setSpacing(8);

    auto* head = new QHBoxLayout;
    head->setSpacing(10);
    limitTitle_ = new QLabel(tr("时长上限"), block);
    limitTitle_->setFont(style::font(12));
    limitSwitch_ = new ToggleSwitch(block);
    limitSwitch_->setAccessibleName(tr("时长上限"));
    head->addWidget(limitTitle_);
    head->addStretch(1);
    head->addWidget(limitSwitch_);
    layout->addLayout(head);

    unlimited_ = new QLabel(tr("不限时长"), block);
    unlimited_->setFont(style::font(10));
    layout->addWidget(unlimited_);

    limitSliderBox_ = new QWidget(block);
    auto* sliderLayout = new QVBoxLayout(limitSliderBox_);
    sliderLayout->setContentsMargins(0, 0, 0, 0);
    sliderLayout->setSpacing(2);
    limitSlider_ = new QSlider(Qt::Horizontal, limitSliderBox_);
    limitSlider_->setAccessibleName(tr("时长上限（分钟）"));
    // Set before valueChanged is connected. Raising the minimum moves the slider from its initial
    // 0 to 5, and a connected handler would store that as a limit nobody chose.
    limitSlider_->setRange(kLimitMin, kLimitMax);
    limitSlider_->setSingleStep(1);
    limitSlider_->setPageStep(5);
    sliderLayout->addWidget(limitSlider_);
    auto* scale = new QHBoxLayout;
    limitMin_ = new QLabel(QString::number(kLimitMin), limitSliderBox_);
    limitMin_->setFont(style::font(9));
    limitValueLabel_ = new QLabel(limitSliderBox_);
    limitValueLabel_->setFont(style::font(10, QFont::Normal, true));
    limitMax_ = new QLabel(QString::number(kLimitMax), limitSliderBox_);
    limitMax_->setFont(style::font(9));
    scale->addWidget(limitMin_);
    // Equal stretches on either side hold the current figure between the two end marks.
    scale->addStretch(1);
    scale->addWidget(limitValueLabel_);
    scale->addStretch(1);
    scale->addWidget(limitMax_);
    sliderLayout->addLayout(scale);
    layout->addWidget(limitSliderBox_);
    rows->addWidget(block);

    connect(limitSwitch_, &ToggleSwitch::toggleRequested, this, &SettingsColumn::onLimitToggle);
    // While refresh positions the slider, this must not write. A stored limit of 3 is displayed at
    // 5, and without the guard that mere display would replace the 3 in the settings.
    connect(limitSlider_, &QSlider::valueChanged, this, [this](int minutes) {
        if (refreshing_)
            return;
        Settings::setDurationLimit(minutes);
        emit ctx_.settingChanged(kDurationLimit);
    });
}

void SettingsColumn::buildGainBlock(QVBoxLayout* rows) {
    auto* block = new QWidget;
    auto* layout = new QVBoxLayout(block);
    layout->setContentsMargins(0, 9, 0, 9);
    layout->setSpacing(7);

    auto* head = new QHBoxLayout;
    head->setSpacing(10);
    gainTitle_ = new QLabel(tr("录音增益"), block);
    gainTitle_->setFont(style::font(12));
    gainReset_ = new QToolButton(block);
    gainReset_->setAutoRaise(true);
    gainReset_->setToolTip(tr("复位到 0 dB"));
    gainReset_->setAccessibleName(tr("复位到 0 dB"));
    gainReset_->setCursor(Qt::PointingHandCursor);
    gainReset_->setIconSize(QSize(11, 11));
    gainValue_ = new QLabel(block);
    gainValue_->setFont(style::font(10, QFont::Normal, true));
    gainValue_->setAccessibleName(tr("增益值"));
    head->addWidget(gainTitle_);
    head->addStretch(1);
    head->addWidget(gainReset_);
    head->addWidget(gainValue_);
    layout->addLayout(head);

    gainSlider_ = new QSlider(Qt::Horizontal, block);
    gainSlider_->setAccessibleName(tr("录音增益"));
    // The slider works in whole decibels, while the stored gain is a double that may lie between
    // the steps or outside this range; refresh fits it in for display.
    gainSlider_->setRange(-24, 12);
    gainSlider_->setSingleStep(1);
    gainSlider_->setPageStep(3);
    layout->addWidget(gainSlider_);

    gainNote_ = new WrapLabel(block);
    gainNote_->setFont(style::font(9));
    gainNote_->setText(tr("优先调高播放音量；正增益会放大底噪、可能失真"));
    layout->addWidget(gainNote_);
    rows->addWidget(block);

    // Writes an exact 0.0, which refresh tests for when it hides this button. The slider then
    // follows from the stored value.
    connect(gainReset_, &QToolButton::clicked, this, [this] {
        Settings::setRecGainDB(0.0);
        emit ctx_.settingChanged(kRecGainDB);
    });
    // The guard matters here too: a stored gain of 2.4 is displayed at 2, and writing that back
    // would lose the fraction.
    connect(gainSlider_, &QSlider::valueChanged, this, [this](int db) {
        if (refreshing_)
            return;
        Settings::setRecGainDB(db);
        emit ctx_.settingChanged(kRecGainDB);
    });
}

// ---- Redrawing ------------------------------------------------------------

void SettingsColumn::refresh() {
    // Should setting a widget lead back here, the nested call ends at once and the outer pass
    // finishes the work.
    if (refreshing_)
        return;
    // Each path below has to reach the reset at the end. An early return in between would block
    // every later redraw and leave both sliders without effect.
    refreshing_ = true;
    const bool compat = ctx_.compatibilityMode();
    Recorder& rec = ctx_.recorder();

    // Scope. The compatibility capture records only the whole system, so a
    // stored app scope is shown (and recorded) as the whole system there.
    const bool appScope = !compat && Settings::scopeMode() == ScopeMode::app;
    // Rebuilt rather than ticked, since the number of entries depends on the compatibility mode.
    rebuildScopeMenu();
    scopeMenu_->setText(appScope ? tr("指定 App") : tr("整个系统"));
    compatHint_->setVisible(compat);
    appLine_->setVisible(appScope);
    appRow_->setVisible(appScope);

    const QString chosen = Settings::scopeBundleID();
    const QList<AppEntry> apps = rec.apps();
    // The prompt stays when no application is chosen, and also when the stored one is not in the
    // recorder's current list.
    QString appName = SettingsColumn::tr(kChooseApp);
    QString iconName;
    for (const AppEntry& a : apps) {
        // The test for an empty choice keeps a list entry with an empty id from passing as chosen.
        if (!chosen.isEmpty() && QString::fromStdString(a.id) == chosen) {
            appName = QString::fromStdString(a.name);
            iconName = QString::fromStdString(a.iconName);
            break;
        }
    }
    // The cast holds because buildRows assigns an AppChooserButton to this member; the member
    // itself has only the base type.
    auto* chooser = static_cast<AppChooserButton*>(appChooser_);
    chooser->setText(appName);
    // The tooltip gives the full name, which the button may have cut; the prompt needs none.
    chooser->setToolTip(appName == SettingsColumn::tr(kChooseApp) ? QString() : appName);
    // Outside the app scope the row is hidden, so no icon is looked up for it.
    chooser->setAppIcon(appScope ? icons_->icon(chosen, iconName) : QIcon());
    // A picker that exists is kept up to date even while hidden, and an open one shows a refreshed
    // list without being reopened.
    if (picker_)
        picker_->setApps(apps, chosen);

    // Format.
    const OutputFormat format = Settings::outputFormat();
    formatMenu_->setText(qs(outputformat::title(format)));
    // Ticks are set from the stored format on every pass. Clicking a checkable entry flips it, so
    // choosing the current format again would leave it without a tick if this did not put it back.
    for (QAction* a : formatMenu_->menu()->actions())
        a->setChecked(a->data().toString() == qs(outputformat::raw(format)));

    // Microphone.
    const MicMode mic = Settings::micMode();
    micMenu_->setText(QCoreApplication::translate("MicMode", micmode::title(mic).data()));
    for (QAction* a : micMenu_->menu()->actions())
        a->setChecked(a->data().toString() == qs(micmode::raw(mic)));
    micHint_->setText(micHintText(mic));
    // The device and speaker rows share one container, so a single call hides them along with
    // their dividing lines and hint.
    micGroup_->setVisible(mic != MicMode::off);
    rebuildDeviceMenu();

    // The silent output.
    const bool hasSink = ctx_.hasVirtualSink();
    const bool mute = Settings::muteSpeaker();
    compatSpeaker_->setVisible(compat);
    speakerControl_->setVisible(!compat);
    speakerSetup_->setVisible(!hasSink);
    speakerSwitch_->setChecked(mute);
    // A missing virtual output takes precedence over the stored switch position, so this hint
    // appears even when muting is stored as on.
    speakerHint_->setText(!hasSink ? tr("无法创建虚拟输出，开启前需要先手动创建")
                          : mute   ? tr("录音期间扬声器静音，声音走虚拟声卡")
                                   : tr("正常外放，麦克风可能拾到扬声器声音"));
    // The compatibility capture always goes through the loopback card; a hint
    // about the virtual output would contradict the row.
    speakerHintLine_->setVisible(!compat);

    // Duration limit.
    const int limit = Settings::durationLimit();
    limitSwitch_->setChecked(limit > 0);
    // In whole minutes this and the next test are opposites, so either the note or the slider is
    // shown, never both and never neither.
    unlimited_->setVisible(limit < 1);
    limitSliderBox_->setVisible(limit >= 1);
    // A stored 0 parks the hidden slider at 5, and a stored 200 puts it at 120 while the figure
    // below still reads 200.
    limitSlider_->setValue(qBound(kLimitMin, limit, kLimitMax));
    // The figure is the limit the next recording really gets, even where the
    // slider cannot show it (a stored value below 5).
    limitValueLabel_->setText(tr("%1 分钟").arg(qMax(limit, 0)));

    // Gain.
    const double gain = Settings::recGainDB();
    gainReset_->setVisible(gain != 0.0);
    // The sign is always printed and decimals are rounded away: 3.0 gives "+3 dB", -6.0 gives "-6
    // dB" and 0.0 gives "+0 dB".
    gainValue_->setText(QString::asprintf("%+.0f dB", gain));
    // Only a positive gain gets the warning colour. Because it depends on the value, the colour is
    // chosen here and not in applyColors.
    setTextColor(gainValue_, gain > 0 ? amber() : style::secondaryText(ctx_.palette()));
    // Limited first and rounded second: 15.0 ends at 12, and -3.6 ends at -4. Halves round away
    // from zero.
    gainSlider_->setValue(static_cast<int>(std::lround(qBound(-24.0, gain, 12.0))));

    // Warnings.
    micWarning_->setVisible(rec.micDenied() && mic != MicMode::off);
    const QString error = rec.errorMessage();
    errorLine_->setText(error);
    // Hiding the box and not just the label also removes its 8 pixel top margin.
    errorBox_->setVisible(!error.isEmpty());

    refreshing_ = false;
}

// Works out the scope itself from the context and the settings, by the same rule refresh uses; the
// two must agree, or the tick and the button's text would differ.
void SettingsColumn::rebuildScopeMenu() {
    QMenu* menu = scopeMenu_->menu();
    clearMenu(menu);
    const bool appScope = !ctx_.compatibilityMode() && Settings::scopeMode() == ScopeMode::app;
    QAction* all = menu->addAction(tr("整个系统"));
    all->setCheckable(true);
    all->setChecked(!appScope);
    connect(all, &QAction::triggered, this, [this] {
        Settings::setScopeMode(ScopeMode::all);
        emit ctx_.settingChanged(kScopeMode);
    });
    // The compatibility mode offers the whole system as its single entry. Showing it that way does
    // not touch the stored scope, so a stored app scope is shown again once the mode is off.
    if (ctx_.compatibilityMode())
        return;
    QAction* app = menu->addAction(tr("指定 App"));
    app->setCheckable(true);
    app->setChecked(appScope);
    connect(app, &QAction::triggered, this, [this] {
        Settings::setScopeMode(ScopeMode::app);
        emit ctx_.settingChanged(kScopeMode);
    });
}

void SettingsColumn::rebuildDeviceMenu() {
    const QString uid = Settings::micDeviceUID();
    const QList<AppEntry> mics = ctx_.mics();
    // The system default stands when nothing is stored or the stored device is not among those
    // listed now.
    QString title = SettingsColumn::tr(kSystemDefault);
    for (const AppEntry& m : mics)
        if (!uid.isEmpty() && QString::fromStdString(m.id) == uid) {
            title = QString::fromStdString(m.name);
            break;
        }
    deviceMenu_->setText(title);

    QMenu* menu = deviceMenu_->menu();
    clearMenu(menu);
    QAction* def = menu->addAction(SettingsColumn::tr(kSystemDefault));
    def->setCheckable(true);
    // Also ticked when the stored device is absent from the list. Its id stays in the settings, so
    // the device is shown as chosen again when it returns.
    def->setChecked(title == SettingsColumn::tr(kSystemDefault));
    connect(def, &QAction::triggered, this, [this] {
        // An empty id stands for the system default; requestFromSettings then sets no device on
        // the request.
        Settings::setMicDeviceUID(QString());
        emit ctx_.settingChanged(kMicDeviceUID);
    });
    menu->addSeparator();
    for (const AppEntry& m : mics) {
        const QString id = QString::fromStdString(m.id);
        QAction* a = menu->addAction(QString::fromStdString(m.name));
        a->setCheckable(true);
        a->setChecked(!uid.isEmpty() && id == uid);
        // The id is captured by value because the loop's entry and the local list are gone by the
        // time the user clicks.
        connect(a, &QAction::triggered, this, [this, id] {
            Settings::setMicDeviceUID(id);
            emit ctx_.settingChanged(kMicDeviceUID);
        });
    }
    menu->addSeparator();
    QAction* again = menu->addAction(tr("刷新"));
    // Joined signal to signal, so the request is merely passed on; the column does not wait for a
    // new list.
    connect(again, &QAction::triggered, &ctx_, &ViewContext::refreshMicsRequested);
}

// Runs for each new palette and when the application icon changes. Pixmaps and icons are rendered
// again because their colour is fixed when they are made, while text colours go through the
// widgets' palettes or their own setters.
void SettingsColumn::applyColors() {
    const SkinPalette& pal = ctx_.palette();
    const QColor secondary = style::secondaryText(pal);
    const QColor tertiary = style::tertiaryText(pal);
    const qreal dpr = devicePixelRatioF();

    const QIcon windowIcon = QApplication::windowIcon();
    // Without an application icon the label is hidden, so the title moves to the left edge instead
    // of leaving a 22 pixel gap.
    appIcon_->setVisible(!windowIcon.isNull());
    if (!windowIcon.isNull())
        appIcon_->setPixmap(windowIcon.pixmap(QSize(22, 22), dpr));
    setTextColor(appTitle_, style::primaryText(pal));

    for (QWidget* line : lines_) {
        QPalette p = line->palette();
        p.setColor(QPalette::Window, style::separator(pal, 0.06));
        line->setPalette(p);
    }
    for (QLabel* title : rowTitles_)
        setTextColor(title, secondary);
    for (QLabel* icon : hintIcons_)
        icon->setPixmap(Symbols::pixmap(QStringLiteral("info.circle"), 9, tertiary, dpr));
    for (WrapLabel* text : hintTexts_)
        text->setColor(tertiary);
    // The cast relies on these four having been made by makeMenuLabel, which creates
    // PullDownButton objects.
    for (QToolButton* menu : {scopeMenu_, formatMenu_, micMenu_, deviceMenu_})
        static_cast<PullDownButton*>(menu)->setColors(style::primaryText(pal), tertiary);
    static_cast<AppChooserButton*>(appChooser_)->setColors(style::primaryText(pal), tertiary);
    appRefresh_->setIcon(Symbols::icon(QStringLiteral("arrow.clockwise"), 11, pal.mute));
    setTextColor(compatSpeaker_, amber());
    setTextColor(speakerSetup_, amber());
    for (ToggleSwitch* s : {speakerSwitch_, limitSwitch_}) {
        s->setOnColor(style::accent(pal));
        s->setOffColor(style::separator(pal, 0.18));
    }
    setTextColor(limitTitle_, secondary);
    setTextColor(unlimited_, tertiary);
    setTextColor(limitMin_, tertiary);
    setTextColor(limitMax_, tertiary);
    setTextColor(limitValueLabel_, secondary);
    setTextColor(gainTitle_, secondary);
    gainReset_->setIcon(Symbols::icon(QStringLiteral("arrow.counterclockwise"), 11, secondary));
    gainNote_->setColor(tertiary);
    for (QSlider* s : {limitSlider_, gainSlider_}) {
        QPalette p = s->palette();
        p.setColor(QPalette::Highlight, style::accent(pal));
        s->setPalette(p);
    }
    micWarningIcon_->setPixmap(
        Symbols::pixmap(QStringLiteral("exclamationmark.triangle.fill"), 10, amber(), dpr));
    setTextColor(micWarningText_, secondary);
    setTextColor(micRetry_, style::accent(pal));
    // A slim scroll bar inside the card's edge instead of the style's trough.
    const QColor handle = style::separator(pal, 0.28);
    // The handle's colour is written into the style sheet as numbers, so the sheet is composed
    // anew for each palette. The four arguments fill red, green, blue and alpha in that order.
    scroll_->verticalScrollBar()->setStyleSheet(
        QStringLiteral("QScrollBar:vertical { background: transparent; width: 8px; margin: 6px 2px "
                       "6px 0; }"
                       "QScrollBar::handle:vertical { background: rgba(%1,%2,%3,%4); "
                       "border-radius: 3px; min-height: 24px; }"
                       "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
                       "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { "
                       "background: transparent; }")
            .arg(handle.red())
            .arg(handle.green())
            .arg(handle.blue())
            .arg(handle.alpha()));
    errorLine_->setColor(amber());
    // The picker got its palette when it was created and is kept after closing, so it has to be
    // told about a new one.
    if (picker_)
        picker_->setSkinPalette(pal);
    // The gain figure takes its colour in refresh, so a palette change is incomplete without this
    // call.
    refresh();
    update();
}

void SettingsColumn::paintEvent(QPaintEvent*) {
    // The card lies behind the scrolling rows, between the header and the footer.
    const SkinPalette& pal = ctx_.palette();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The scroll area is a direct child, so its geometry is already in the column's coordinates.
    // Moving the edges in by half a pixel puts the one pixel outline on pixel centres and keeps it
    // sharp.
    const QRectF card = QRectF(scroll_->geometry()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(card, kCardRadius, kCardRadius);
    p.fillPath(shape, pal.cardFill);
    p.setPen(QPen(pal.cardStroke, 1));
    p.drawPath(shape);
}

bool SettingsColumn::event(QEvent* event) {
    // The shell may set the application icon after the column was made.
    if (event->type() == QEvent::ApplicationWindowIconChange)
        applyColors();
    // The base class still gets the event, the icon change included.
    return QWidget::event(event);
}

bool SettingsColumn::eventFilter(QObject* watched, QEvent* event) {
    // The card is painted behind the scroll area, so it follows its geometry.
    if (watched == scroll_ && (event->type() == QEvent::Resize || event->type() == QEvent::Move))
        update();
    // Scrolling the card over a slider scrolls the card: a slider takes the
    // wheel only once the user has chosen it (clicked or tabbed to it), so
    // the gain or the limit never changes while merely scrolling past.
    if (event->type() == QEvent::Wheel && (watched == limitSlider_ || watched == gainSlider_) &&
        !static_cast<QWidget*>(watched)->hasFocus()) {
        // The same event goes to the scroll bar, and returning true keeps it from the slider.
        // Passing it on as well would scroll the card and change the value in one turn of the
        // wheel.
        QCoreApplication::sendEvent(scroll_->verticalScrollBar(), event);
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

// ---- Actions --------------------------------------------------------------

void SettingsColumn::openAppPicker() {
    Recorder& rec = ctx_.recorder();
    // Asks for a current list without relying on it being ready: the picker opens with what the
    // recorder holds, and a later change reaches it through refresh.
    rec.refreshApps();
    // Made on the first opening and reused afterwards, since closing only hides it. The popup is a
    // child of the column, so it does not outlive the object its callbacks capture.
    if (!pickerPopup_) {
        // A child window of the column, so the window system places it
        // relative to the main window (required on Wayland).
        auto* popup = new QFrame(this, Qt::Popup | Qt::FramelessWindowHint);
        popup->setFrameShape(QFrame::Box);
        popup->setLineWidth(1);
        auto* layout = new QVBoxLayout(popup);
        layout->setContentsMargins(1, 1, 1, 1);
        picker_ = new AppPickerView(
            rec.apps(), Settings::scopeBundleID(),
            [this](const QString& id) {
                // The choice is stored first and announced last, with the popup hidden in between.
                // Hiding also suits the place of this call: it runs from the picker's own
                // callback, where deleting the picker would destroy the object still at work.
                Settings::setScopeBundleID(id);
                closeAppPicker();
                emit ctx_.settingChanged(kScopeBundleID);
            },
            [this] { ctx_.recorder().refreshApps(); }, ctx_.palette(), popup, icons_);
        layout->addWidget(picker_);
        pickerPopup_ = popup;
    }
    // A plain box frame is drawn in the WindowText colour. Setting it at each opening picks up
    // palette changes made while the popup was hidden.
    QPalette p = pickerPopup_->palette();
    p.setColor(QPalette::WindowText, style::separator(ctx_.palette(), 0.2));
    pickerPopup_->setPalette(p);
    // Brings a reused picker up to the current list and choice before its size is measured.
    picker_->setApps(rec.apps(), Settings::scopeBundleID());
    pickerPopup_->adjustSize();

    // Below the chooser, centred on it; above it when there is no room below.
    const QSize size = pickerPopup_->sizeHint();
    const QPoint anchor = appChooser_->mapToGlobal(QPoint(appChooser_->width() / 2, 0));
    // For a chooser 16 high with its top at 700, the popup starts at 720. If it is 300 high and
    // the screen area ends at 899, 1020 is too far down, so it moves to 700 - 4 - 300 = 396.
    QPoint pos(anchor.x() - size.width() / 2, anchor.y() + appChooser_->height() + 4);
    if (const QScreen* screen = appChooser_->screen()) {
        const QRect area = screen->availableGeometry();
        if (pos.y() + size.height() > area.bottom())
            pos.setY(anchor.y() - 4 - size.height());
        // The inner qMax keeps the bounds in order when the popup is wider than the screen; it is
        // then aligned to the left edge.
        pos.setX(qBound(area.left(), pos.x(), qMax(area.left(), area.right() - size.width())));
        // Applied last, so when the popup fits neither below nor above, its top edge stays on the
        // screen and the bottom may run over.
        pos.setY(qMax(area.top(), pos.y()));
    }
    pickerPopup_->move(pos);
    pickerPopup_->show();
}

void SettingsColumn::closeAppPicker() {
    if (pickerPopup_)
        pickerPopup_->hide();
}

void SettingsColumn::onSpeakerToggle(bool on) {
    // Switching off needs no virtual output, so it is stored without asking the sound server.
    if (!on) {
        storeMuteSpeaker(false);
        return;
    }
    if (ctx_.hasVirtualSink()) {
        storeMuteSpeaker(true);
        return;
    }
    // Whether the virtual output can be made now is a question for the sound
    // server; the switch stays off until the answer, and further clicks wait
    // for that one answer instead of opening the help twice.
    if (probing_)
        return;
    // Set before the probe starts, so an answer delivered within the call would still clear it.
    probing_ = true;
    QPointer<SettingsColumn> self(this);
    // The answer may come after the column is destroyed. The context is reached through self as
    // well, so nothing is touched once self is null.
    ctx_.recorder().probeVirtualSink([self](bool found) {
        if (!self)
            return;
        self->probing_ = false;
        // Recorded before the setting is stored, because storing announces it and the refresh that
        // follows reads this flag for the hint and the setup button.
        self->ctx_.setHasVirtualSink(found);
        if (found) {
            self->storeMuteSpeaker(true);
            return;
        }
        self->ctx_.setVirtualSinkRecheckFailed(false);
        emit self->ctx_.virtualSinkHelpRequested();
    });
}

// The common end of the direct path and the probe's answer. Settings and recorder are both updated
// before the signal, so receivers find the two in agreement.
void SettingsColumn::storeMuteSpeaker(bool on) {
    Settings::setMuteSpeaker(on);
    // During a recording the output is switched (or restored) at once.
    ctx_.recorder().setMuteSpeaker(on);
    emit ctx_.settingChanged(kMuteSpeaker);
}

void SettingsColumn::onLimitToggle(bool on) {
    const int current = Settings::durationLimit();
    // Off is stored as 0, which overwrites the previous limit: going from 45 to off and on again
    // gives 30. A positive value survives only when on is requested while a limit is already set.
    Settings::setDurationLimit(on ? (current > 0 ? current : kLimitDefault) : 0);
    emit ctx_.settingChanged(kDurationLimit);
}

void SettingsColumn::retryMic() {
    QPointer<SettingsColumn> self(this);
    ctx_.recorder().requestMicAccess([self](bool granted) {
        if (!self)
            return;
        // Read again whatever the answer was, since the warning row depends on the recorder's
        // micDenied and not on this result.
        self->ctx_.recorder().refreshMicPermission();
        // After a refusal the user is led to the microphone settings; a grant needs no further
        // step here.
        if (!granted)
            emit self->ctx_.openMicSettingsRequested();
    });
}

} // namespace murmelo::ui
