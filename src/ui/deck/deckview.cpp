/*
 * Builds the deck's column of widgets and keeps it in step with the recorder, the settings and the
 * palette. Recorder signals go through scheduleRefresh, which merges a burst into one refresh;
 * refresh then reads the recorder anew and hands its values to the child widgets. Settings changes
 * pass through readSettings first, because refresh and fitCassette use the values it caches.
 * Clicks travel the other way, to the recorder or as requests to the context, and the buttons
 * change only when the resulting signals lead to a refresh.
 */
#include "ui/deck/deckview.h"

#include "base/buildinfo.h"
#include "recording/recorder.h"
#include "storage/settings.h"
#include "ui/deck/cassetteview.h"
#include "ui/deck/deckbutton.h"
#include "ui/deck/deckformat.h"
#include "ui/deck/deckheader.h"
#include "ui/deck/meterrow.h"
#include "ui/deck/recordbutton.h"
#include "ui/deck/versionbutton.h"
#include "ui/style/deckstyle.h"
#include "ui/style/uicolors.h"
#include "ui/viewcontext.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QResizeEvent>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace murmelo::ui {

namespace {

// The paddings and gaps are used twice, by the layout in the constructor and by the height sum in
// fitCassette. A row or gap added to one must be added to the other, or the cassette is fitted to
// the wrong space.
constexpr int kCassetteMaxWidth = 430;
constexpr int kCassetteMinWidth = 160;
constexpr int kMetersMaxWidth = 440;
constexpr int kPadX = 24;
constexpr int kPadBottom = 8;
constexpr int kCassetteTop = 10;
constexpr int kMetersTop = 14;
constexpr int kTransportTop = 18;

} // namespace

DeckView::DeckView(ViewContext& context, QWidget* parent)
    : QWidget(parent)
    , ctx_(context) {
    setAttribute(Qt::WA_TranslucentBackground);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(kPadX, 0, kPadX, kPadBottom);
    column->setSpacing(0);

    // This stretch and the one below the transport row share the spare height, which centres the
    // content and leaves the version line at the bottom.
    column->addStretch(1);

    header_ = new DeckHeader(this);
    column->addWidget(header_);

    column->addSpacing(kCassetteTop);
    cassette_ = new CassetteView(this);
    // 160 / 1.58 rounds to 101, so the smallest cassette is 160 by 101 px.
    cassette_->setMinimumSize(kCassetteMinWidth,
                              int(std::lround(kCassetteMinWidth / CassetteView::kAspect)));
    const QString homepage = QString::fromUtf8(buildinfo::homepageUrl);
    cassette_->setBrandToolTip(tr("Murmelo 项目网站：%1").arg(homepage));
    // The address is captured by value because the callback outlives this constructor.
    cassette_->setOnBrandTap([homepage] { QDesktopServices::openUrl(QUrl(homepage)); });
    column->addWidget(cassette_, 0, Qt::AlignHCenter);

    column->addSpacing(kMetersTop);
    meters_ = new QWidget(this);
    meters_->setMaximumWidth(kMetersMaxWidth);
    meters_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* meterStack = new QVBoxLayout(meters_);
    meterStack->setContentsMargins(0, 0, 0, 0);
    // fitCassette repeats this 7 when the microphone row is shown; change both together.
    meterStack->setSpacing(7);
    systemMeter_ = new MeterRow(tr("系统"), meters_);
    micMeter_ = new MeterRow(tr("麦克风"), meters_);
    meterStack->addWidget(systemMeter_);
    meterStack->addWidget(micMeter_);
    column->addWidget(meters_, 0, Qt::AlignHCenter);

    column->addSpacing(kTransportTop);
    auto* transport = new QHBoxLayout;
    transport->setSpacing(44);
    transport->addStretch(1);
    record_ = new RecordButton(this);
    pauseResume_ = new DeckButton(this);
    stop_ = new DeckButton(this);
    transport->addWidget(record_, 0, Qt::AlignVCenter);
    transport->addWidget(pauseResume_, 0, Qt::AlignVCenter);
    transport->addWidget(stop_, 0, Qt::AlignVCenter);
    transport->addStretch(1);
    column->addLayout(transport);

    column->addStretch(1);

    auto* versionRow = new QHBoxLayout;
    versionRow->addStretch(1);
    version_ = new VersionButton(versionString(), this);
    versionRow->addWidget(version_);
    column->addLayout(versionRow);

    Recorder& rec = ctx_.recorder();
    connect(record_, &QAbstractButton::clicked, &ctx_, &ViewContext::startRecordingRequested);
    // The choice is made from the recorder's state at the time of the click, not from the caption,
    // which may lag behind by a pending refresh.
    connect(pauseResume_, &QAbstractButton::clicked, this, [this] {
        Recorder& r = ctx_.recorder();
        if (r.isPaused())
            r.resume();
        else
            r.pause();
    });
    connect(stop_, &QAbstractButton::clicked, &rec, &Recorder::stop);
    connect(version_, &QAbstractButton::clicked, &ctx_, &ViewContext::aboutRequested);

    // The list is deduced as one element type, so a signal added here must have the same signature
    // as the others.
    for (auto signal :
         {&Recorder::isRecordingChanged, &Recorder::isPausedChanged, &Recorder::elapsedChanged,
          &Recorder::levelsChanged, &Recorder::micLevelsChanged, &Recorder::systemPeakChanged,
          &Recorder::micPeakChanged, &Recorder::busyTextChanged, &Recorder::stateChanged})
        connect(&rec, signal, this, &DeckView::scheduleRefresh);
    connect(&ctx_, &ViewContext::paletteChanged, this, &DeckView::applyPalette);
    connect(&ctx_, &ViewContext::settingChanged, this, [this] {
        readSettings();
        refresh();
    });
    connect(&ctx_, &ViewContext::stateChanged, this, [this] {
        readSettings();
        refresh();
    });

    // readSettings comes first because applyPalette ends in refresh, which already uses the cached
    // settings.
    readSettings();
    applyPalette();
    refresh();
}

void DeckView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    fitCassette();
}

void DeckView::fitCassette() {
    // The cassette keeps its aspect ratio and fits into what the other rows
    // leave, as wide as possible up to 430; the flexible space above and
    // below goes first.
    const int transport = std::max({record_->sizeHint().height(), pauseResume_->sizeHint().height(),
                                    stop_->sizeHint().height()});
    // The transport height is the largest of all three buttons, hidden ones included, so swapping
    // them does not alter the sum. A shown microphone row adds its own height and the gap of 7.
    const int others = header_->sizeHint().height() + kCassetteTop + kMetersTop +
                       (micShown_ ? 2 * MeterRow::kHeight + 7 : MeterRow::kHeight) + kTransportTop +
                       transport + version_->sizeHint().height() + kPadBottom;
    const qreal byHeight = (height() - others) * CassetteView::kAspect;
    const qreal byWidth = width() - 2 * kPadX;
    // With a deck 600 px wide and 200 px of height left over, byWidth is 552 and byHeight 316, so
    // the picture becomes 316 by 200. The lower bound is applied last: when the space is too
    // small, or even negative, the result is still 160 wide and the maximum does not fall below
    // the minimum set in the constructor.
    const int w = std::max(kCassetteMinWidth,
                           int(std::min<qreal>({qreal(kCassetteMaxWidth), byWidth, byHeight})));
    const QSize size(w, int(std::lround(w / CassetteView::kAspect)));
    // Only a maximum: a fixed size would become the deck's minimum and hold
    // the window taller than it needs to be.
    if (cassette_->maximumSize() != size)
        cassette_->setMaximumSize(size);
}

void DeckView::scheduleRefresh() {
    // One meter update changes several properties; show them together.
    if (refreshPending_)
        return;
    refreshPending_ = true;
    // A zero timer fires once control is back in the event loop, after the signals of the current
    // update have been delivered. With this as its context the call is dropped if the view is
    // destroyed first.
    QTimer::singleShot(0, this, [this] {
        // Cleared before refresh, so that a signal sent while it runs schedules another pass
        // instead of being lost.
        refreshPending_ = false;
        refresh();
    });
}

// Only caches values; callers must follow with refresh to show them. scopeWithoutApp_ is set when
// recording a single app is chosen but no app has been picked, and refresh then disables the
// record button.
void DeckView::readSettings() {
    durationLimit_ = Settings::durationLimit();
    micShown_ = Settings::micMode() != MicMode::off;
    // The compatibility mode records the whole system whatever the stored
    // scope says, as the settings column shows.
    scopeWithoutApp_ = !ctx_.compatibilityMode() && Settings::scopeMode() == ScopeMode::app &&
                       Settings::scopeBundleID().isEmpty();
    // The accent follows skinID through the palette, which the window derives.
}

void DeckView::applyPalette() {
    const SkinPalette& pal = ctx_.palette();
    const QColor accent = pal.skin.accent;
    const QColor secondary = DeckStyle::secondary(pal);
    const QColor tertiary = DeckStyle::tertiary(pal);
    header_->setColors(accent, secondary);
    systemMeter_->setTint(accent);
    systemMeter_->setColors(tertiary, secondary, accent);
    micMeter_->setTint(micBlue());
    micMeter_->setColors(tertiary, secondary, accent);
    record_->setAccent(accent);
    record_->setCaptionColor(secondary);
    pauseResume_->setCaptionColor(secondary);
    stop_->setCaptionColor(secondary);
    version_->setSecondaryColor(secondary);
    // The stop button takes its accent in refresh, so without this call a skin changed during a
    // recording would not reach it.
    refresh();
}

void DeckView::refresh() {
    const Recorder& rec = ctx_.recorder();
    const bool recording = rec.isRecording();
    const bool paused = rec.isPaused();
    const double elapsed = rec.elapsed();

    header_->setState(recording, paused, elapsed, durationLimit_);

    cassette_->setRecording(recording);
    cassette_->setPaused(paused);
    // Without a limit the progress is measured against an hour: 900 s gives 0.25, but 0.5 with a
    // limit of 30 minutes.
    cassette_->setProgress(cassetteProgress(elapsed, durationLimit_));

    systemMeter_->setActive(recording);
    systemMeter_->setLevels(rec.levels());
    systemMeter_->setPeak(rec.systemPeak());
    // Showing or hiding this row changes the space left for the cassette without resizing the
    // deck, so the fit is repeated here, and only when the visibility really changes.
    if (micMeter_->isVisibleTo(this) != micShown_) {
        micMeter_->setVisible(micShown_);
        fitCassette();
    }
    // A hidden meter is not fed; when it is shown again, this same pass brings it up to date.
    if (micShown_) {
        micMeter_->setActive(recording);
        micMeter_->setLevels(rec.micLevels());
        micMeter_->setPeak(rec.micPeak());
    }

    // The record button and the pause and stop pair take turns in the same row, depending on
    // whether a recording runs.
    record_->setVisible(!recording);
    record_->setEnabled(rec.busyText().isEmpty() && !scopeWithoutApp_);
    pauseResume_->setVisible(recording);
    stop_->setVisible(recording);
    // configure returns early when nothing differs, so the frequent refreshes from level changes
    // do not repaint these buttons. Outside a recording they are hidden and keep their last look.
    if (recording) {
        if (paused)
            pauseResume_->configure(QStringLiteral("play.fill"), okGreen(), tr("继续"),
                                    tr("继续录音"));
        else
            pauseResume_->configure(QStringLiteral("pause.fill"), amber(), tr("暂停"),
                                    tr("暂停，不结束录制"));
        stop_->configure(QStringLiteral("stop.fill"), ctx_.palette().skin.accent, tr("停止"),
                         tr("结束并保存"));
    }
}

} // namespace murmelo::ui
