// The main window's content: settings, toast, observers, tick, background.

#include "appearance/skins.h"
#include "journal/journalinfo.h"
#include "journal/journalwriter.h"
#include "storage/log.h"
#include "support/bigsettings.h"
#include "support/tempdir.h"
#include "support/windowrig.h"
#include "ui/deck/toastview.h"
#include "ui/launchoptions.h"
#include "ui/recordingstate.h"
#include "ui/settings/recordingsettings.h"
#include "ui/settings/soundsettings.h"
#include "ui/viewcontext.h"

#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QSettings>
#include <QTimer>
#include <gtest/gtest.h>
#include <optional>

namespace murmelo::ui {
namespace {

using testing::answerNextAlert;
using testing::drainEvents;
using testing::waitUntil;
using testing::WindowRig;

// The file is read from disk again on each call, so it can be polled from waitUntil. A log that
// can't be opened reads as empty text, which makes a suffix comparison fail instead of stopping
// the run.
QByteArray logText() {
    QFile f(Log::path());
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// With an empty store each value here has to come from the fallbacks in the code. The folder /x
// just fills the argument and is not compared. For the dim override the sign alone is fixed: a
// reading below zero is what an unset value gives. The key list is checked last, after the window
// and all the reads above it, so a default written back by one of them would show up.
TEST(ContentView, FirstLaunchShowsTheDefaults) {
    WindowRig rig;
    const RecordingRequest r = requestFromSettings(QStringLiteral("/x"));
    EXPECT_EQ(r.scope, RecordScope::system());
    EXPECT_EQ(r.format, OutputFormat::mp3);
    EXPECT_EQ(r.mic, MicMode::off);
    EXPECT_FALSE(r.micDevice);
    EXPECT_FALSE(r.muteSpeaker);
    EXPECT_EQ(r.limitMinutes, 0);
    EXPECT_EQ(r.gainDB, 0.0);
    EXPECT_EQ(rig.view->context().palette().skin.id, QStringLiteral("forest"));
    EXPECT_TRUE(Settings::skinImagePath().isEmpty());
    EXPECT_LT(Settings::bgDimOverride(), 0);
    EXPECT_EQ(Settings::bgBlur(), 6.0);
    EXPECT_EQ(Settings::panelOpacity(), 0.94);
    EXPECT_EQ(rig.view->sizeHint(), QSize(860, 568));
    EXPECT_EQ(rig.view->minimumSizeHint(), QSize(760, 540));
    // Reading the defaults writes nothing.
    EXPECT_TRUE(Settings::open()->allKeys().isEmpty());
}

// The version and the build number sit on the application object, which outlives this rig. They
// are set before the window exists and put back to empty at the end, so that later cases in the
// same process don't see 1.2.3 and 45.
TEST(ContentView, StartUpLogsTheVersionAndTheConnection) {
    QCoreApplication::setApplicationVersion(QStringLiteral("1.2.3"));
    qApp->setProperty("buildNumber", QStringLiteral("45"));
    WindowRig rig;
    rig.view->show();
    drainEvents();
    // The log may already hold lines from earlier, so just its tail is compared. That also means
    // nothing else may be logged between the start-up line and the end of drainEvents.
    EXPECT_TRUE(logText().endsWith("启动 版本=版本 1.2.3（45） 声音服务=true\n"))
        << logText().right(80).toStdString();
    QCoreApplication::setApplicationVersion(QString());
    qApp->setProperty("buildNumber", QVariant());
}

// The stored scope is a single application until the view is shown. Start-up then has to write the
// scope back to the store as all, so the check reads the setting itself and not a value held by
// the window.
TEST(ContentView, StartUpInTheCompatibilityModeRecordsTheWholeSystem) {
    WindowRig rig;
    Settings::setScopeMode(ScopeMode::app);
    Settings::setScopeBundleID(QStringLiteral("player"));
    rig.view->context().setCompatibilityMode(true);
    rig.view->show();
    drainEvents();
    EXPECT_EQ(Settings::scopeMode(), ScopeMode::all);
}

// The sizes add up from a strip 34 high, a column 330 wide and a divider of one pixel. In a 900 by
// 600 window the deck therefore starts at x 331 and is 569 wide, and the column is 566 high. The
// two labels are made without a parent; mapTo needs the view to be an ancestor, so
// setSettingsColumn and setDeck must have put them into its widget tree.
TEST(ContentView, LaysOutTheColumnDividerAndDeckBelowTheTitleStrip) {
    WindowRig rig;
    auto* column = new QLabel(QStringLiteral("设置"));
    auto* deck = new QLabel(QStringLiteral("走带"));
    rig.view->setSettingsColumn(column);
    rig.view->setDeck(deck);
    rig.view->resize(900, 600);
    rig.view->show();
    drainEvents();
    EXPECT_EQ(column->mapTo(rig.view.get(), QPoint(0, 0)), QPoint(0, 34));
    EXPECT_EQ(column->width(), 330);
    EXPECT_EQ(column->height(), 600 - 34);
    EXPECT_EQ(deck->mapTo(rig.view.get(), QPoint(0, 0)), QPoint(331, 34));
    EXPECT_EQ(deck->width(), 900 - 331);
    EXPECT_EQ(rig.view->findChild<QWidget*>(QStringLiteral("settingsColumnPlaceholder")), nullptr);
}

// The rig supplies the backend and an empty store, and its own view is already built by the time
// the file is damaged. A second ContentView on the same backend is therefore the one that starts
// from the garbled text. The take has to run through to a saved file, and its .mp3 ending shows
// that the format fell back to the default and not to the wav written here.
TEST(ContentView, AFullyGarbledSettingsFileStillGivesAWindowThatRecords) {
    WindowRig rig;
    const QString file = Settings::open()->fileName();
    // On an empty store the settings folder may not exist yet, and opening a file for writing does
    // not create its folder.
    QDir().mkpath(QFileInfo(file).absolutePath());
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write("\x01\xff[General\nscopeMode=@Variant(\\0\\0\\0\\x7f)\nmicMode=\xfe\xfe\n"
            "outputFormat=wav\ndurationLimit=-7x\nrecGainDB=nan\nskinID=[]\n"
            "skinImagePath=/no/such.png\noutputFolder=\0\0\0\n=====\n");
    f.close();
    // QSettings keeps parsed values in memory; sync makes it take in a file that was changed
    // behind its back.
    Settings::open()->sync();
    auto view = std::make_unique<ContentView>(rig.backend, nullptr, QStringList{});
    view->recorder().setTickerAutomatic(false);
    view->resize(860, 568);
    view->show();
    drainEvents();
    EXPECT_FALSE(view->grab().isNull());
    view->startRecording();
    ASSERT_TRUE(waitUntil([&] { return view->recorder().isRecording(); }));
    // The recorder's state and the fake stream are waited for one after the other, so that deliver
    // meets a stream that is already running.
    ASSERT_TRUE(waitUntil([&] { return rig.backend->system->running(); }));
    rig.backend->system->deliver(100);
    view->recorder().stop();
    ASSERT_TRUE(waitUntil([&] { return view->recorder().state() == RecorderState::idle; }, 30000));
    ASSERT_FALSE(view->recorder().lastSaved().isEmpty())
        << view->recorder().errorMessage().toStdString();
    EXPECT_TRUE(view->recorder().lastSaved().endsWith(QStringLiteral(".mp3")));
    EXPECT_TRUE(QFile::exists(view->recorder().lastSaved()));
}

// Keys no version reads, tens of megabytes of them, among the window's own:
// the window reads the file once and a take goes back to it for nothing, from
// the start to the saved file (each read used to parse the whole file again).
TEST(ContentView, ABigSettingsFileIsNotReadAgainByATake) {
    // As with the garbled file, the rig's own view started on empty settings, so a second view is
    // built once the large file is in place. The size asked for is 20 << 20, which is 20,971,520
    // bytes.
    WindowRig rig;
    const std::filesystem::path file = Settings::open()->fileName().toStdString();
    ASSERT_TRUE(testing::writeBigSettingsFile(
        file, "tccVerified=true\noutputFormat=m4a\ndurationLimit=30\n", 20 << 20));
    Settings::open()->sync();
    auto view = std::make_unique<ContentView>(rig.backend, nullptr, QStringList{});
    view->recorder().setTickerAutomatic(false);
    view->resize(860, 568);
    view->show();
    drainEvents();
    // Counting starts after the window has been built, shown and drained, so the reads that
    // start-up needs are left out. What is counted runs from startRecording through a pause and a
    // resume to the saved file.
    testing::FileReads reads(file);
    view->startRecording();
    ASSERT_TRUE(waitUntil([&] { return view->recorder().isRecording(); }));
    ASSERT_TRUE(waitUntil([&] { return rig.backend->system && rig.backend->system->running(); }));
    rig.backend->system->deliver(100);
    view->recorder().pause();
    ASSERT_TRUE(waitUntil([&] { return view->recorder().state() == RecorderState::paused; }));
    view->recorder().resume();
    ASSERT_TRUE(waitUntil([&] { return view->recorder().isRecording(); }));
    rig.backend->system->deliver(100);
    view->recorder().stop();
    ASSERT_TRUE(waitUntil([&] { return view->recorder().state() == RecorderState::idle; }, 60000));
    drainEvents();
    // The count is taken before requestFromSettings below, whose own look at the settings is not
    // part of the take.
    EXPECT_EQ(reads.take(), 0);
    // What the take used came from that file.
    EXPECT_TRUE(view->recorder().lastSaved().endsWith(QStringLiteral(".m4a")))
        << view->recorder().lastSaved().toStdString();
    EXPECT_EQ(requestFromSettings(QStringLiteral("/x")).limitMinutes, 30);
}

// ---- Toast ----------------------------------------------------------------

// Timers of the same length fire in the order they were started, so a probe
// started between two texts runs after the first text's timer and before
// the second's, however slow the machine is.
TEST(Toast, ANewerTextIsNotHiddenByTheOlderTextsTimer) {
    QWidget parent;
    parent.resize(860, 568);
    constexpr int kDurationMs = 200;
    ToastView toast(&parent, kDurationMs);
    toast.showText(QStringLiteral("已保存：a.mp3"));
    // The optional tells a probe that hasn't run yet from one that ran and found the toast empty;
    // a plain string would look the same in both cases.
    std::optional<QString> between;
    QTimer::singleShot(kDurationMs, Qt::PreciseTimer, &toast, [&] { between = toast.text(); });
    toast.showText(QStringLiteral("已保存：b.mp3"));
    ASSERT_TRUE(waitUntil([&] { return between.has_value(); }));
    EXPECT_EQ(*between, QStringLiteral("已保存：b.mp3")) << "the first text's timer has fired";
    // The text goes first and the bubble later, so the two are waited for separately. This first
    // wait ends when the second text's own timer has fired.
    EXPECT_TRUE(waitUntil([&] { return toast.text().isEmpty(); }));
    EXPECT_TRUE(waitUntil([&] { return !toast.isVisible(); }));
}

// Showing the text that is already up does not lengthen its stay. The order is first timer, probe,
// second timer, all of 200 ms, so the probe finds the text gone although the second showText has a
// timer still to come.
TEST(Toast, TheSameTextTwiceIsHiddenByTheFirstTimer) {
    QWidget parent;
    parent.resize(860, 568);
    constexpr int kDurationMs = 200;
    ToastView toast(&parent, kDurationMs);
    toast.showText(QStringLiteral("已保存：a.mp3"));
    std::optional<QString> between;
    QTimer::singleShot(kDurationMs, Qt::PreciseTimer, &toast, [&] { between = toast.text(); });
    toast.showText(QStringLiteral("已保存：a.mp3"));
    ASSERT_TRUE(waitUntil([&] { return between.has_value(); }));
    EXPECT_EQ(*between, QString()) << "hidden by the first timer";
    // The bubble leaves with its animation, then is gone.
    EXPECT_TRUE(waitUntil([&] { return !toast.isVisible(); }));
}

// An ordinary save shows the recorder's own note word for word. A save forced by the limit has a
// different text, which names the limit in minutes, here 1.
TEST(Toast, ASaveShowsTheNoteAndALimitSaveSaysSo) {
    WindowRig rig;
    rig.view->resize(860, 568);
    rig.view->show();
    ASSERT_TRUE(rig.startRecording());
    rig.backend->system->deliver(50);
    ASSERT_TRUE(rig.stopAndSave());
    ASSERT_FALSE(rig.recorder().savedNote().isEmpty());
    EXPECT_EQ(rig.view->toast().text(), rig.recorder().savedNote());

    // The limit is stored between the two takes, so the first one runs without it and the second
    // picks it up at its start.
    Settings::setDurationLimit(1);
    ASSERT_TRUE(rig.startRecording());
    rig.backend->system->deliver(50);
    // The second take is not stopped from here; the recorder must end it by itself while ticks are
    // given by hand. The loop leaves as soon as that happens. If 600 ticks are not enough, the
    // recorder is still recording and the wait for idle below fails instead of the loop running
    // on.
    for (int i = 0; i < 600 && rig.recorder().isRecording(); ++i)
        rig.recorder().tick();
    ASSERT_TRUE(waitUntil([&] { return rig.recorder().state() == RecorderState::idle; }, 30000));
    ASSERT_TRUE(rig.recorder().limitReached());
    EXPECT_EQ(rig.view->toast().text(), QStringLiteral("已达 1 分钟上限，已自动保存"));
}

// ---- Observers -------------------------------------------------------------

TEST(Observers, RecordingStateFollowsTheRecorder) {
    // RecordingState is one object shared by the whole process, while the recorder belongs to the
    // rig. Waits are made on the recorder and the shared state is then read without another wait,
    // so it must have changed by the time the recorder's new state can be seen.
    WindowRig rig;
    RecordingState& s = RecordingState::shared();
    ASSERT_TRUE(rig.startRecording());
    EXPECT_TRUE(s.isRecording());
    EXPECT_FALSE(s.isPaused());
    rig.recorder().pause();
    ASSERT_TRUE(waitUntil([&] { return rig.recorder().isPaused(); }));
    EXPECT_TRUE(s.isPaused());
    rig.recorder().resume();
    ASSERT_TRUE(waitUntil([&] { return !rig.recorder().isPaused(); }));
    EXPECT_FALSE(s.isPaused());
    rig.backend->system->deliver(10);
    rig.recorder().stop();
    // No events are processed between stop and these two checks: the change from recording to
    // saving has to happen inside the call. Only the way on to idle takes time and is waited for.
    EXPECT_FALSE(s.isRecording());
    EXPECT_TRUE(s.isSaving());
    ASSERT_TRUE(waitUntil([&] { return rig.recorder().state() == RecorderState::idle; }, 30000));
    EXPECT_TRUE(s.isIdle());
}

// Storing the setting does not by itself reach a running take; the settingChanged signal with the
// matching key does, so both steps are made for each switch. Mute moves the default output to the
// virtual device, and lifting it must bring back device 1.
TEST(Observers, MuteSpeakerSwitchesTheOutputDuringARecording) {
    WindowRig rig;
    ASSERT_TRUE(rig.startRecording());
    // The route can be changed from another thread while this one polls, so the value is copied
    // out under the routing mutex.
    auto output = [&] {
        std::lock_guard lock(rig.backend->routing.mutex);
        return rig.backend->routing.defaultOutput;
    };
    Settings::setMuteSpeaker(true);
    emit rig.view->context().settingChanged(QStringLiteral("muteSpeaker"));
    EXPECT_TRUE(waitUntil([&] { return output() == testing::FakeRoute::kVirtualId; }));
    Settings::setMuteSpeaker(false);
    emit rig.view->context().settingChanged(QStringLiteral("muteSpeaker"));
    EXPECT_TRUE(waitUntil([&] { return output() == 1u; }));
    ASSERT_TRUE(rig.stopAndSave());
}

// The backend's snapshot counter shows whether the list was asked for. It must stand still when
// the scope changes to all, and rise when it changes to one application. The counter is read after
// the rig is built, so start-up's own snapshots don't matter.
TEST(Observers, ScopeModeAppRefreshesTheApplicationList) {
    WindowRig rig;
    rig.backend->snapshot.applications = {{"player", "Player"}};
    const int before = rig.backend->snapshots;
    Settings::setScopeMode(ScopeMode::all);
    emit rig.view->context().settingChanged(QStringLiteral("scopeMode"));
    drainEvents();
    EXPECT_EQ(rig.backend->snapshots, before);
    Settings::setScopeMode(ScopeMode::app);
    emit rig.view->context().settingChanged(QStringLiteral("scopeMode"));
    EXPECT_TRUE(waitUntil([&] { return !rig.recorder().apps().isEmpty(); }));
    EXPECT_GT(rig.backend->snapshots, before);
}

TEST(Observers, EveryMicModeOtherThanOffRequestsAccess) {
    // A refusal opens the sound settings: none may really start here.
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", "/nonexistent");
    WindowRig rig;
    // Access is left undecided, the state in which a question to the user makes sense.
    rig.backend->micAuth = MicAuthorization::NotDetermined;
    struct Step {
        MicMode mode;
        bool asks;
    };
    const Step steps[] = {{MicMode::mix, true}, {MicMode::separate, true}, {MicMode::off, false}};
    for (const Step& step : steps) {
        Settings::setMicMode(step.mode);
        emit rig.view->context().settingChanged(QStringLiteral("micMode"));
        // The question goes to the recorder's worker; an unasked one is
        // given the same time to show up.
        const bool asked =
            waitUntil([&] { return rig.backend->micRequestPending(); }, step.asks ? 10000 : 300);
        EXPECT_EQ(asked, step.asks) << micmode::raw(step.mode);
        if (step.asks && asked) {
            rig.backend->answerMicRequest(false);
            EXPECT_TRUE(
                waitUntil([&] { return logText().endsWith("mic: 开关触发权限结果 false\n"); }));
            EXPECT_TRUE(rig.recorder().micDenied());
            // The refusal is undone so that the next mode starts from the same undecided state as
            // this one.
            rig.backend->micAuth = MicAuthorization::NotDetermined;
        }
    }
    // The search path belongs to the whole process and has to be put back for the cases that
    // follow.
    qputenv("PATH", path);
}

// ---- Tick ------------------------------------------------------------------

TEST(Tick, ASoundServerMessageIsWithdrawnOnceConnected) {
    // The failed start leaves a message about the sound service. A tick while access is still
    // missing must keep it, and the first tick with access must clear it. The snapshot error stays
    // set throughout, so the clearing rests on access alone and not on a snapshot that works.
    WindowRig rig;
    rig.backend->access = false;
    rig.backend->snapshotError = Error{"murmelo", captureerror::kNoServerAccess, "refused"};
    rig.view->startRecording();
    ASSERT_TRUE(waitUntil([&] { return rig.recorder().state() == RecorderState::idle; }));
    ASSERT_TRUE(rig.recorder().errorMessage().contains(QStringLiteral("声音服务")))
        << rig.recorder().errorMessage().toStdString();
    rig.view->tick();
    EXPECT_FALSE(rig.recorder().errorMessage().isEmpty());
    rig.backend->access = true;
    rig.view->tick();
    EXPECT_TRUE(rig.recorder().errorMessage().isEmpty());
}

// The count of alerts traces the rule: 0 while there is no access, 1 on the first tick with
// access, still 1 after two more ticks, and 2 once access has been lost and has come back.
TEST(Tick, RelaunchIsAttemptedOncePerGrant) {
    // Flatpak sets this variable inside its sandbox. With it set, the alert expected below asks
    // the user to open the program again by hand.
    qputenv("FLATPAK_ID", "org.murmelo.Murmelo");
    WindowRig rig;
    rig.backend->access = false;
    rig.view->context().setAwaitingGrant(true);
    int alerts = 0;
    QString seen;
    // The answer is prepared before the tick, because the alert comes up inside the tick and would
    // otherwise wait for someone to press a button. An empty text afterwards means that no alert
    // appeared.
    auto tickAnswering = [&] {
        seen.clear();
        answerNextAlert(QStringLiteral("稍后再试"), &seen);
        rig.view->tick();
        if (!seen.isEmpty())
            ++alerts;
        else // nothing was shown: drop the pending answer
            drainEvents();
    };
    rig.view->tick(); // not connected: nothing
    EXPECT_EQ(alerts, 0);
    rig.backend->access = true;
    tickAnswering();
    EXPECT_EQ(alerts, 1);
    EXPECT_EQ(seen, QStringLiteral("请手动重新打开Murmelo"));
    tickAnswering();
    tickAnswering();
    EXPECT_EQ(alerts, 1);
    rig.backend->access = false;
    // This tick lets the view see that access is gone. Without it the value would go from true to
    // false and back unnoticed, and the next grant would look like the old one.
    rig.view->tick();
    rig.backend->access = true;
    tickAnswering();
    EXPECT_EQ(alerts, 2);
    qunsetenv("FLATPAK_ID");
}

// ---- Background ------------------------------------------------------------

TEST(Background, PaintedOncePerSizeAndSkinNotPerRepaint) {
    // The render count after the first grab is taken as the base, since layout on showing may need
    // more than one picture. From there the numbers are exact: five repaints during a take add 0,
    // the new skin adds 1 over two repaints, and the new size adds 1 more.
    WindowRig rig;
    rig.view->resize(860, 568);
    rig.view->show();
    rig.view->grab();
    const int first = rig.view->background().renderCount();
    EXPECT_GE(first, 1);
    ASSERT_TRUE(rig.startRecording());
    for (int i = 0; i < 5; ++i) {
        rig.backend->system->deliver(5);
        drainEvents();
        rig.view->repaint();
    }
    EXPECT_EQ(rig.view->background().renderCount(), first);
    Settings::setSkinID(QStringLiteral("star"));
    emit rig.view->context().settingChanged(QStringLiteral("skinID"));
    rig.view->repaint();
    rig.view->repaint();
    EXPECT_EQ(rig.view->background().renderCount(), first + 1);
    rig.view->resize(900, 600);
    rig.view->repaint();
    EXPECT_EQ(rig.view->background().renderCount(), first + 2);
    ASSERT_TRUE(rig.stopAndSave());
}

TEST(Background, ACustomImageIsScrimmedAndAMissingOneFallsBackToTheSkin) {
    QImage white(64, 40, QImage::Format_RGB32);
    white.fill(Qt::white);
    BackgroundPicture::Inputs in;
    in.size = QSize(100, 80);
    in.skin = Skins::skin(u"forest");
    // The path is just a name here; the pixels come from the second argument of render, so no file
    // is needed.
    in.imagePath = QStringLiteral("white");
    in.scrim = 0.5;
    in.blur = 6;
    const QImage withImage = BackgroundPicture::render(in, white);
    // Mid-height: white under a 50 % black scrim and about 11 % of the bottom gradient.
    const QColor mid = withImage.pixelColor(50, 40);
    // The expected value is 0.5 * 0.89 = 0.445, so anything from 0.405 to 0.485 passes. Red equal
    // to blue on the next line shows that the skin's colours don't tint the picture.
    EXPECT_NEAR(mid.redF(), 0.5 * (1 - 0.11), 0.04);
    EXPECT_EQ(mid.red(), mid.blue());
    // The inputs still carry the image path, but no picture comes with them, as when the file is
    // missing. The first and last of the 80 rows must then be close to the skin's top and bottom
    // colours.
    const QImage gradient = BackgroundPicture::render(in, std::nullopt);
    EXPECT_NEAR(gradient.pixelColor(50, 0).redF(), in.skin.bgTop.redF(), 0.08);
    EXPECT_NEAR(gradient.pixelColor(50, 79).redF(), in.skin.bgBottom.redF(), 0.08);
}

// The left 30 columns are black and the right 30 white. Columns 2 and 57 lie far from the edge and
// must keep exactly 0 and 255; column 57 is also near the image's border, so the blur may not mix
// in darkness from outside. Columns 29 and 30 touch the edge and must move towards each other.
TEST(Background, BlurSoftensAnEdgeButKeepsAFlatArea) {
    QImage img(60, 20, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::black);
    for (int y = 0; y < 20; ++y)
        for (int x = 30; x < 60; ++x)
            img.setPixel(x, y, qRgb(255, 255, 255));
    BackgroundPicture::blur(img, 6);
    EXPECT_EQ(qRed(img.pixel(2, 10)), 0);
    EXPECT_EQ(qRed(img.pixel(57, 10)), 255);
    EXPECT_GT(qRed(img.pixel(29, 10)), 60);
    EXPECT_LT(qRed(img.pixel(30, 10)), 200);
}

// ---- Sheets ----------------------------------------------------------------

TEST(Sheets, AboutRequestedTwiceLeavesTheOneSheetShown) {
    // The sheet is asked for by two routes, the application-wide notification and the context's
    // signal. The pointer and the factory's count together show that the second request neither
    // replaces the open sheet nor builds another one and drops it.
    WindowRig rig;
    rig.view->resize(860, 568);
    rig.view->show();
    int made = 0;
    rig.view->setSheetFactory(ContentView::Sheet::about, [&](ViewContext&) {
        ++made;
        return new QLabel(QStringLiteral("关于Murmelo"));
    });
    emit AppNotifications::shared().showAbout();
    QWidget* shown = rig.view->currentSheet();
    ASSERT_NE(shown, nullptr);
    emit rig.view->context().aboutRequested();
    EXPECT_EQ(rig.view->currentSheet(), shown);
    EXPECT_EQ(made, 1);
    EXPECT_TRUE(rig.view->isShowing(ContentView::Sheet::about));
    rig.view->closeSheet();
    EXPECT_EQ(rig.view->currentSheet(), nullptr);
}

// The options go in through the constructor, so the view is built directly and the store is
// emptied by hand. The factory has to be set before show, because the option acts while the
// start-up events are drained.
TEST(Sheets, TheAboutOptionShowsTheAboutSheetAtStartUp) {
    auto s = Settings::open();
    s->clear();
    s->sync();
    ContentView view(std::make_shared<testing::FakeBackend>(), nullptr,
                     {QStringLiteral("murmelo"), QStringLiteral("--about")});
    view.setSheetFactory(ContentView::Sheet::about,
                         [](ViewContext&) { return new QLabel(QStringLiteral("关于Murmelo")); });
    view.resize(860, 568);
    view.show();
    drainEvents();
    EXPECT_TRUE(view.isShowing(ContentView::Sheet::about));
}

TEST(Sheets, SkinAndMicrequestOptionsActAfterTheirDelays) {
    auto s = Settings::open();
    s->clear();
    s->sync();
    auto backend = std::make_shared<testing::FakeBackend>();
    backend->micAuth = MicAuthorization::NotDetermined;
    ContentView view(
        backend, nullptr,
        {QStringLiteral("murmelo"), QStringLiteral("--skin"), QStringLiteral("--micrequest")});
    view.setSheetFactory(ContentView::Sheet::skinPicker,
                         [](ViewContext&) { return new QLabel(QStringLiteral("皮肤")); });
    // The clock starts before the window is shown, so the elapsed times can come out longer than
    // the real delays but not shorter. The microphone question may come no sooner than 900 ms and
    // the skin sheet no sooner than 1900 ms, and in between the sheet must still be absent.
    QElapsedTimer t;
    t.start();
    view.resize(860, 568);
    view.show();
    ASSERT_TRUE(waitUntil([&] { return backend->micRequestPending(); }, 5000));
    EXPECT_GE(t.elapsed(), 900);
    EXPECT_FALSE(view.isShowing(ContentView::Sheet::skinPicker));
    backend->answerMicRequest(true);
    EXPECT_TRUE(waitUntil([&] { return logText().endsWith("mic: --micrequest 结果 true\n"); }));
    ASSERT_TRUE(waitUntil([&] { return view.isShowing(ContentView::Sheet::skinPicker); }, 5000));
    EXPECT_GE(t.elapsed(), 1900);
}

// ---- Options and launchers -------------------------------------------------

TEST(LaunchOptions, SizeIsTakenOnlyFromAWellFormedValue) {
    struct Case {
        QStringList args;
        std::optional<QSize> size;
    };
    // The first --size wins. Empty pieces between the x signs are skipped, so x1000xx700x gives
    // 1000 and 700, and fractions are rounded, 600.6 to 601. Exactly two numbers above zero must
    // remain: one, three, a zero, a negative or an infinite one gives no size. The value must be
    // an argument of its own after --size.
    const Case cases[] = {
        {{"--size", "900x600"}, QSize(900, 600)},
        {{"--size", "900x600", "--size", "700x500"}, QSize(900, 600)},
        {{"--about", "--size", "x1000xx700x"}, QSize(1000, 700)},
        {{"--size", "900.4x600.6"}, QSize(900, 601)},
        {{"--size", "900"}, std::nullopt},
        {{"--size", "abcxdef"}, std::nullopt},
        {{"--size"}, std::nullopt},
        {{"--size", "900x600x300"}, std::nullopt},
        {{"--size", "0x600"}, std::nullopt},
        {{"--size", "-900x600"}, std::nullopt},
        {{"--size", "infx600"}, std::nullopt},
        {{"--size=900x600"}, std::nullopt},
        {{"900x600"}, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LaunchOptions::parseSize(c.args), c.size) << c.args.join(' ').toStdString();
}

TEST(LaunchOptions, OptionsAreRecognisedOnlyAsWholeArguments) {
    const auto o = LaunchOptions::parse({"murmelo", "--autorecord", "--pausetest", "--skin"});
    EXPECT_TRUE(o.autoRecord);
    EXPECT_TRUE(o.pauseTest);
    EXPECT_TRUE(o.skin);
    EXPECT_FALSE(o.about);
    // Three near misses: a value joined on, a longer word and a single dash. None of them may
    // switch its option on.
    const auto p = LaunchOptions::parse({"murmelo", "--about=1", "--micrequest2", "-about"});
    EXPECT_FALSE(p.about);
    EXPECT_FALSE(p.micRequest);
}

// The rows fix an order of preference: pavucontrol before gnome-control-center, and both
// pwvucontrol and gnome-control-center before systemsettings. The page matters too, as pavucontrol
// gets its tab argument for the microphone and none for the output.
TEST(SoundSettings, TheFirstInstalledProgramIsStartedWithItsArguments) {
    using Page = SoundSettings::Page;
    struct Case {
        QStringList installed;
        Page page;
        std::optional<SoundSettings::Launch> launch;
    };
    const Case cases[] = {
        {{"pavucontrol", "gnome-control-center"},
         Page::microphone,
         SoundSettings::Launch{"/usr/bin/pavucontrol", {"--tab=4"}}},
        {{"pavucontrol"}, Page::output, SoundSettings::Launch{"/usr/bin/pavucontrol", {}}},
        {{"pwvucontrol", "systemsettings"},
         Page::microphone,
         SoundSettings::Launch{"/usr/bin/pwvucontrol", {}}},
        {{"gnome-control-center", "systemsettings"},
         Page::output,
         SoundSettings::Launch{"/usr/bin/gnome-control-center", {"sound"}}},
        {{"systemsettings"},
         Page::output,
         SoundSettings::Launch{"/usr/bin/systemsettings", {"kcm_pulseaudio"}}},
        {{}, Page::microphone, std::nullopt},
    };
    for (const Case& c : cases) {
        // The lookup stands in for a search of the installed programs and returns an empty string
        // for one that isn't there. It answers by name alone, so the order of names in a row has
        // no influence on the choice.
        const auto got = SoundSettings::choose(c.page, [&](const QString& name) {
            return c.installed.contains(name) ? QStringLiteral("/usr/bin/") + name : QString();
        });
        EXPECT_EQ(got, c.launch) << c.installed.join(',').toStdString();
    }
}

} // namespace
} // namespace murmelo::ui

namespace murmelo::ui {
namespace {

// A recording an earlier run left in its journal is saved when the window
// starts, and the toast names the file.
TEST(ContentView, StartUpSavesALeftoverRecordingAndSaysSo) {
    murmelo::testing::TempDir music;
    {
        JournalInfo info;
        info.startedAt = QDateTime::currentDateTime();
        info.id = JournalWriter::newId(info.startedAt);
        info.destFolder = QString::fromStdString(music.path().string());
        // The recovered file takes its name from this stamp, which makes the name in the toast and
        // on disk predictable.
        info.stopStamp = QStringLiteral("20250314-093005");
        auto writer = JournalWriter::create(journalRoot(), info);
        ASSERT_TRUE(writer);
        // There are 96,000 samples of two bytes each; append is given the length in bytes,
        // 192,000.
        const std::vector<std::int16_t> tone(48000 * 2, 1200);
        (*writer)->append(JournalWriter::Stream::system, tone.data(), tone.size() * 2);
    } // the writer goes as a killed process's would: the journal stays
    // The window is built after the journal is complete, since leftovers are looked for at
    // start-up. Saving goes on in the background, so the toast is the sign that it is done, and
    // the file is checked after that.
    WindowRig rig;
    rig.view->show();
    ASSERT_TRUE(waitUntil([&] { return !rig.view->toast().text().isEmpty(); }));
    EXPECT_EQ(rig.view->toast().text(),
              QStringLiteral("已恢复上次未保存的录音：Murmelo-20250314-093005.mp3"));
    EXPECT_TRUE(QFileInfo::exists(
        QString::fromStdString((music.path() / "Murmelo-20250314-093005.mp3").string())));
}

} // namespace
} // namespace murmelo::ui
