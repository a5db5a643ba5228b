/*
 * Checks the deck's widgets against a recorder that runs on a fake backend, both held by a
 * DeckRig. A test brings about a state by clicking, ticking the recorder or writing a setting,
 * then reads back texts, colours, visibility and geometry. A written setting is announced with
 * rig.changed() before the deck is checked. Recorder changes may reach the widgets through the
 * event loop, so drainEvents() or waitUntil() stands between such an action and its checks.
 * Recordings begin with rig.start() or startAndWait(), because the deck's own button merely emits
 * a request.
 */
#include "base/buildinfo.h"
#include "deckrig.h"
#include "ui/deck/cassetteview.h"
#include "ui/deck/deckbutton.h"
#include "ui/deck/deckheader.h"
#include "ui/deck/meterrow.h"
#include "ui/deck/recordbutton.h"
#include "ui/deck/versionbutton.h"
#include "ui/style/uicolors.h"
#include "ui/widgets/frameclock.h"

#include <QDesktopServices>
#include <QSignalSpy>
#include <QTest>
#include <QUrl>
#include <gtest/gtest.h>

using namespace murmelo;
using namespace murmelo::testing;

namespace {

// QDesktopServices calls its handler by slot name on a QObject, hence Q_OBJECT here and the moc
// include at the end of the file. Renaming open() means changing the string given to
// setUrlHandler() as well.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    void open(const QUrl& url) { urls.append(url); }
};

// Moves the pointer onto `w`, or off it to the deck's empty top-left corner.
void hover(QWidget* w, bool enter) {
    if (enter)
        QTest::mouseMove(w, w->rect().center());
    else
        QTest::mouseMove(w->window(), QPoint(1, 1));
    // Pending events are handled before returning, so a caller can read the hover state straight
    // away.
    drainEvents();
}

} // namespace

TEST(DeckView, IdleShowsZeroClockNoLampAndTheRecordButton) {
    DeckRig rig;
    ui::DeckView& deck = *rig.deck;
    EXPECT_EQ(deck.header()->clockText(), "00:00");
    EXPECT_TRUE(deck.header()->lampText().isEmpty());
    EXPECT_TRUE(deck.header()->remainingText().isEmpty());
    EXPECT_FALSE(deck.systemMeter()->isActive()) << "drawn at 35 %";
    // At rest the meter holds thirty bars at the minimum height of 2.0, not an empty list.
    EXPECT_EQ(deck.systemMeter()->targetBarHeights(), QList<qreal>(30, 2.0));
    EXPECT_EQ(deck.systemMeter()->verdict().text, "—");
    QAbstractButton* record = rig.button(QStringLiteral("开始"));
    ASSERT_NE(record, nullptr);
    EXPECT_TRUE(record->isEnabled());
    EXPECT_EQ(record->toolTip(), "开始录制系统声音");
    // A null result is the expected one here: controls that do not apply in the present state must
    // not be found by name.
    EXPECT_EQ(rig.button(QStringLiteral("暂停")), nullptr);
    EXPECT_EQ(rig.button(QStringLiteral("停止")), nullptr);
    EXPECT_FALSE(deck.cassette()->isAnimating());
    EXPECT_FALSE(ui::FrameClock::shared().isRunning()) << "no timer while idle";
}

// No receiver in the rig acts on startRecordingRequested, so the click yields one signal and the
// recorder stays idle.
TEST(DeckView, RecordButtonAsksTheWindowToStart) {
    DeckRig rig;
    QSignalSpy starts(&rig.context, &ui::ViewContext::startRecordingRequested);
    QTest::mouseClick(rig.button(QStringLiteral("开始")), Qt::LeftButton);
    EXPECT_EQ(starts.count(), 1);
    EXPECT_EQ(rig.recorder.state(), RecorderState::idle) << "the window starts, not the deck";
}

// Walks one button through the conditions that decide whether it is enabled: the scope, the chosen
// application, the compatibility mode and a pending operation. The spy lives through the whole
// test, so its count of 0 at the end covers both clicks on the disabled button.
TEST(DeckView, RecordButtonDisabledWhileBusyOrWithoutAnApplication) {
    DeckRig rig;
    QSignalSpy starts(&rig.context, &ui::ViewContext::startRecordingRequested);
    ui::RecordButton* record = rig.deck->recordButton();

    // Scope "app" with no application chosen, then with one.
    Settings::setScopeMode(ScopeMode::app);
    rig.changed("scopeMode");
    EXPECT_FALSE(record->isEnabled());
    QTest::mouseClick(record, Qt::LeftButton);
    EXPECT_EQ(starts.count(), 0);
    // The hover effect still follows the pointer.
    hover(record, true);
    EXPECT_TRUE(record->isHovered());
    // The target jumps to 1.04 at once while scale() springs towards it. The spring must have
    // stopped before scale() is compared: within 0.001 when enlarged, exactly 1.0 when back at
    // rest.
    EXPECT_EQ(record->targetScale(), 1.04);
    ASSERT_TRUE(waitUntil([&] { return !record->isSpringing(); }, 3000));
    EXPECT_NEAR(record->scale(), 1.04, 1e-3);
    hover(record, false);
    EXPECT_FALSE(record->isHovered());
    ASSERT_TRUE(waitUntil([&] { return !record->isSpringing(); }, 3000));
    EXPECT_EQ(record->scale(), 1.0);

    // The compatibility mode records the whole system whatever the scope.
    rig.context.setCompatibilityMode(true);
    drainEvents();
    EXPECT_TRUE(record->isEnabled());
    // The scope is still "app" with no application chosen, so leaving the compatibility mode must
    // disable the button again.
    rig.context.setCompatibilityMode(false);
    drainEvents();
    EXPECT_FALSE(record->isEnabled());

    Settings::setScopeBundleID(QStringLiteral("mpv"));
    rig.changed("scopeBundleID");
    EXPECT_TRUE(record->isEnabled());
    // With scope "all" the application id no longer counts: the button stays enabled although the
    // id is emptied again.
    Settings::setScopeMode(ScopeMode::all);
    Settings::setScopeBundleID(QString());
    rig.changed("scopeMode");
    EXPECT_TRUE(record->isEnabled());

    // An operation in progress ("连接中…").
    rig.backend->hold();
    rig.start();
    drainEvents();
    ASSERT_FALSE(rig.recorder.busyText().isEmpty());
    EXPECT_FALSE(record->isEnabled());
    QTest::mouseClick(record, Qt::LeftButton);
    EXPECT_EQ(starts.count(), 0);
    rig.backend->release();
    ASSERT_TRUE(waitUntil([&] { return rig.recorder.isRecording(); }));
}

// Runs one recording through start, pause, resume and stop. Pause and resume share the widget
// behind pauseResumeButton(), whose name, tooltip, symbol and colour change with the state.
// Buttons are therefore looked up by name again after each change, which also proves that the new
// name is in place.
TEST(DeckView, TransportFollowsRecordingAndPause) {
    DeckRig rig;
    ui::DeckView& deck = *rig.deck;
    ASSERT_TRUE(rig.startAndWait());

    EXPECT_EQ(rig.button(QStringLiteral("开始")), nullptr);
    QAbstractButton* pause = rig.button(QStringLiteral("暂停"));
    ASSERT_NE(pause, nullptr);
    EXPECT_EQ(pause->toolTip(), "暂停，不结束录制");
    EXPECT_EQ(deck.pauseResumeButton()->symbol(), "pause.fill");
    EXPECT_EQ(deck.pauseResumeButton()->color(), ui::amber());
    QAbstractButton* stop = rig.button(QStringLiteral("停止"));
    ASSERT_NE(stop, nullptr);
    EXPECT_EQ(stop->toolTip(), "结束并保存");
    EXPECT_EQ(deck.stopButton()->color(), rig.context.palette().skin.accent);
    EXPECT_EQ(deck.header()->lampText(), "REC");
    EXPECT_TRUE(deck.systemMeter()->isActive());
    EXPECT_TRUE(deck.cassette()->isAnimating());

    QTest::mouseClick(pause, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return rig.recorder.state() == RecorderState::paused; }));
    // The recorder's state is awaited first; draining then lets the deck catch up before its texts
    // are read.
    drainEvents();
    QAbstractButton* resume = rig.button(QStringLiteral("继续"));
    ASSERT_NE(resume, nullptr);
    EXPECT_EQ(resume->toolTip(), "继续录音");
    EXPECT_EQ(deck.pauseResumeButton()->symbol(), "play.fill");
    EXPECT_EQ(deck.pauseResumeButton()->color(), ui::okGreen());
    EXPECT_EQ(deck.header()->lampText(), "PAUSE");
    EXPECT_FALSE(deck.cassette()->isAnimating());
    // Once the zeroed meters have settled, nothing takes frames.
    EXPECT_TRUE(waitUntil([] { return !ui::FrameClock::shared().isRunning(); }, 2000));

    QTest::mouseClick(resume, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return rig.recorder.state() == RecorderState::recording; }));
    drainEvents();
    EXPECT_NE(rig.button(QStringLiteral("暂停")), nullptr);
    EXPECT_TRUE(deck.cassette()->isAnimating());

    // Stopping must bring back everything the idle test expects: the start button, an empty lamp,
    // a zero clock and still reels.
    QTest::mouseClick(rig.button(QStringLiteral("停止")), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return rig.recorder.state() == RecorderState::idle; }));
    drainEvents();
    EXPECT_NE(rig.button(QStringLiteral("开始")), nullptr);
    EXPECT_EQ(rig.button(QStringLiteral("停止")), nullptr);
    EXPECT_TRUE(deck.header()->lampText().isEmpty());
    EXPECT_EQ(deck.header()->clockText(), "00:00");
    EXPECT_FALSE(deck.cassette()->isAnimating());
    EXPECT_FALSE(deck.systemMeter()->isActive());
    EXPECT_TRUE(waitUntil([] { return !ui::FrameClock::shared().isRunning(); }, 2000));
}

// A tick adds 0.1 s, so 125 ticks make 12.5 s, shown as 00:12 because the clock drops the
// fraction. Without a limit the reels are measured against one hour: 12.5 / 3600.
TEST(DeckView, ClockRemainingTimeAndProgressFollowElapsedAndLimit) {
    DeckRig rig;
    ui::DeckView& deck = *rig.deck;
    ASSERT_TRUE(rig.startAndWait());
    for (int i = 0; i < 125; ++i)
        rig.recorder.tick();
    drainEvents();
    EXPECT_EQ(deck.header()->clockText(), "00:12");
    EXPECT_TRUE(deck.header()->remainingText().isEmpty()) << "no limit";
    EXPECT_NEAR(deck.cassette()->progress(), 12.5 / 3600, 1e-6);

    // The limit is in minutes. 60 − 12.5 leaves 47.5 s, shown as 00:47, and progress becomes 12.5
    // / 60. The new limit applies to the recording already under way.
    Settings::setDurationLimit(1);
    rig.changed("durationLimit");
    EXPECT_EQ(deck.header()->remainingText(), "剩 00:47");
    EXPECT_NEAR(deck.cassette()->progress(), 12.5 / 60, 1e-6);

    // Past the limit the remaining time stays at zero and the reels full.
    for (int i = 0; i < 600; ++i)
        rig.recorder.tick();
    drainEvents();
    // 725 ticks are 72.5 s, beyond the 60 s limit. The clock runs on to 01:12 while the remaining
    // time and the progress are clamped.
    EXPECT_EQ(deck.header()->clockText(), "01:12");
    EXPECT_EQ(deck.header()->remainingText(), "剩 00:00");
    EXPECT_EQ(deck.cassette()->progress(), 1.0);
}

// One rig serves all cases, so the microphone row is also seen to disappear again when "bogus"
// follows "separate".
TEST(DeckView, MicrophoneMeterOnlyWhileTheMicrophoneIsUsed) {
    const struct {
        const char* raw;
        bool shown;
    } cases[] = {{"off", false}, {"mix", true}, {"separate", true}, {"bogus", false}};
    DeckRig rig;
    for (const auto& c : cases) {
        // Written as a raw string, since the typed setter could not store an unknown value such as
        // "bogus", which must count as off.
        Settings::open()->setValue(QStringLiteral("micMode"), QString::fromLatin1(c.raw));
        rig.changed("micMode");
        EXPECT_EQ(rig.deck->micMeter()->isVisible(), c.shown) << c.raw;
        EXPECT_TRUE(rig.deck->systemMeter()->isVisible()) << c.raw;
        // Two rows of 26 with a gap of 7 make 59. With the microphone row hidden its gap must go
        // too, leaving 26.
        const int height = rig.deck->systemMeter()->parentWidget()->sizeHint().height();
        EXPECT_EQ(height, c.shown ? 26 + 7 + 26 : 26) << c.raw;
    }
}

TEST(DeckView, MetersShowTheRecordersLevelsAndPeaks) {
    DeckRig rig;
    Settings::setMicMode(MicMode::mix);
    rig.changed("micMode");
    ASSERT_TRUE(rig.startAndWait(MicMode::mix));
    // A meter entry stands for 40 ms; a chunk is 10 ms.
    rig.backend->fake->system->deliver(12);
    rig.backend->fake->mic->deliver(12);
    // The two sources are delivered separately, so both peaks have to be above zero before either
    // verdict is read.
    ASSERT_TRUE(
        waitUntil([&] { return rig.recorder.micPeak() > 0 && rig.recorder.systemPeak() > 0; }));
    drainEvents();
    // The fakes play 0.25 (−12.04 dB) and 0.5 (−6.02 dB).
    EXPECT_EQ(rig.deck->systemMeter()->verdict().text, "-12 偏低");
    EXPECT_EQ(rig.deck->micMeter()->verdict().text, "-6 合适");
    // Three entries cannot fill thirty bars: the newest, at the right, has risen while the oldest
    // still rests at 2.0.
    const QList<qreal> bars = rig.deck->systemMeter()->targetBarHeights();
    ASSERT_EQ(bars.size(), 30);
    EXPECT_GT(bars.back(), 2.0);
    EXPECT_EQ(bars.front(), 2.0);
    EXPECT_TRUE(rig.deck->micMeter()->isActive());
}

// The window's default and minimum content heights leave the deck 534 and
// 506 px; with both meters everything must fit there without overlapping.
TEST(DeckView, FitsTheWindowsHeightsWithBothMeters) {
    DeckRig rig;
    Settings::setMicMode(MicMode::mix);
    rig.changed("micMode");
    ui::DeckView& deck = *rig.deck;
    EXPECT_LE(deck.minimumSizeHint().height(), 506);
    // 700 must stay last: the check after the loop relies on the deck still having that height.
    for (const int height : {506, 534, 700}) {
        deck.resize(529, height);
        drainEvents();
        // The widgets may have different parents, so their edges are mapped to the deck's
        // coordinates. bottom() is the first row below a widget, which is why edges that touch
        // compare equal and pass.
        const auto bottom = [&](QWidget* w) { return w->mapTo(&deck, QPoint(0, w->height())).y(); };
        const auto top = [&](QWidget* w) { return w->mapTo(&deck, QPoint(0, 0)).y(); };
        EXPECT_GE(top(deck.header()), 0) << height;
        EXPECT_LE(bottom(deck.header()), top(deck.cassette())) << height;
        EXPECT_LE(bottom(deck.cassette()), top(deck.systemMeter())) << height;
        EXPECT_LE(bottom(deck.micMeter()), top(deck.recordButton())) << height;
        EXPECT_LE(bottom(deck.recordButton()), top(deck.versionButton())) << height;
        EXPECT_LE(bottom(deck.versionButton()), height) << height;
        const QRectF pic = deck.cassette()->pictureRect();
        // The picture keeps its proportions at every height: at the full width of 430 it is about
        // 272 high.
        EXPECT_NEAR(pic.width() / pic.height(), 1.58, 1e-6) << height;
        EXPECT_LE(pic.width(), 430) << height;
    }
    // With room to spare the cassette takes its full 430 px.
    EXPECT_EQ(deck.cassette()->width(), 430);
}

TEST(DeckView, VersionLineBrightensUnderThePointerAndAsksForAbout) {
    DeckRig rig;
    ui::VersionButton* version = rig.deck->versionButton();
    EXPECT_EQ(version->text(), ui::versionString());
    EXPECT_EQ(version->toolTip(), "点击查看关于Murmelo");
    EXPECT_EQ(version->cursor().shape(), Qt::PointingHandCursor);
    // Taken before the pointer arrives, as the reference for both checks: hovering must raise the
    // opacity, and leaving must restore exactly this colour.
    const QColor idle = version->textColor();
    hover(version, true);
    EXPECT_GT(version->textColor().alphaF(), idle.alphaF());
    hover(version, false);
    EXPECT_EQ(version->textColor(), idle);

    QSignalSpy about(&rig.context, &ui::ViewContext::aboutRequested);
    QTest::mouseClick(version, Qt::LeftButton);
    EXPECT_EQ(about.count(), 1);
}

TEST(DeckView, BrandOpensTheProjectsWebSite) {
    DeckRig rig;
    UrlCatcher catcher;
    const QUrl home(QString::fromUtf8(buildinfo::homepageUrl));
    ASSERT_TRUE(home.isValid());
    // Sends URLs of this scheme to the catcher, so the click opens no browser. The handler holds
    // for the whole process and the catcher is a local object, so it is removed again right after
    // the click.
    QDesktopServices::setUrlHandler(home.scheme(), &catcher, "open");
    QAbstractButton* brand = rig.deck->cassette()->brandButton();
    ASSERT_NE(brand, nullptr);
    EXPECT_TRUE(brand->toolTip().contains(home.toString()));
    QTest::mouseClick(brand, Qt::LeftButton);
    QDesktopServices::unsetUrlHandler(home.scheme());
    // Comparing the whole list also catches a click that opens the page twice.
    EXPECT_EQ(catcher.urls, QList<QUrl>{home});
}

TEST(DeckView, PaletteChangeRecoloursTheAccentParts) {
    DeckRig rig;
    // The palette is replaced before the recording starts, so the stop button has to show the
    // accent of the palette now in the context, not the one the deck was built with.
    rig.context.setPalette(SkinPalette::derive(QStringLiteral("paper"), QString(), 0.94));
    ASSERT_TRUE(rig.startAndWait());
    EXPECT_EQ(rig.deck->stopButton()->color(), rig.context.palette().skin.accent);
}

#include "deckview_test.moc"
