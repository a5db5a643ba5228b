/*
 * Operates the settings column through its named widgets on a fake backend and checks that the
 * stored settings, the visible rows and the request for the next recording agree. Menu choices,
 * clicks and slider moves write to Settings and announce the key through the view context;
 * requestFromSettings then reads the same store, and some tests start the recorder with the
 * result. Starting settings and context flags are put in place between creating the rig and
 * building the column, which reads them when it is made. Answers from the recorder and backend
 * come later, so checks on them wait or drain the event loop first.
 */
#include "columnrig.h"
#include "ui/settings/recordingsettings.h"
#include "ui/sheets/apppickerview.h"
#include "ui/style/uicolors.h"
#include "ui/widgets/toggleswitch.h"
#include "ui/widgets/wraplabel.h"

#include <QApplication>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>
#include <QWheelEvent>
#include <cmath>

using namespace murmelo;
using namespace murmelo::testing;
using ui::ToggleSwitch;
using ui::WrapLabel;

namespace {

// Compares the whole text and also finds hidden labels, so a hit proves that the label exists, not
// that the user sees it; callers pass the result to shown() for that.
QLabel* findLabel(const QWidget* root, const QString& text) {
    for (QLabel* l : root->findChildren<QLabel*>())
        if (l->text() == text)
            return l;
    return nullptr;
}

// For labels whose beginning varies: the tail " 分钟" finds "45 分钟" as well as "7 分钟". The first
// match among the children wins, hidden or not.
QLabel* findLabelEndingWith(const QWidget* root, const QString& tail) {
    for (QLabel* l : root->findChildren<QLabel*>())
        if (l->text().endsWith(tail))
            return l;
    return nullptr;
}

// The hint is looked up by its full wording, so a test names the exact sentence it expects for a
// state.
bool hintShown(const ColumnRig& rig, const QString& text) {
    return shown(rig.named<WrapLabel>(text), rig.column.get());
}

// A failed ASSERT leaves this helper but not the calling test, which goes on with the failure
// recorded. Draining the events afterwards lets queued reactions finish before the caller looks at
// the result.
void click(QAbstractButton* b) {
    ASSERT_NE(b, nullptr);
    QTest::mouseClick(b, Qt::LeftButton, {}, b->rect().center());
    drainEvents();
}

} // namespace

// Each control stores its choice at once and announces the key; the request
// built for the next recording carries every choice, and the recorder started
// with it captures the chosen application with the chosen microphone.
TEST(SettingsColumn, EveryControlWritesItsSettingAndTheNextRecordingUsesIt) {
    ColumnRig rig;
    // The USB microphone is entered twice: the backend's list is the sound system's side, while
    // the context's list fills the menu.
    rig.backend->mics.push_back({"mic.usb", "USB Mic"});
    rig.ctx.setMics({{"mic.builtin", "Built-in Microphone"}, {"mic.usb", "USB Mic"}});
    rig.make();
    rig.listApps({{"mpv", "mpv Media Player"}, {"firefox", "Firefox"}});
    // The spy starts after the column is built and the applications are listed, so the keys
    // collected below come from the user's actions alone.
    QSignalSpy changed(&rig.ctx, &ui::ViewContext::settingChanged);

    // The scope comes first because the application chooser is on view only in the application
    // scope; the microphone mode below likewise precedes the device menu and the speaker switch.
    ASSERT_TRUE(choose(rig.menu("录制范围"), "指定 App"));
    click(rig.named<QAbstractButton>("应用"));
    ui::AppPickerView* picker = rig.column->appPicker();
    ASSERT_NE(picker, nullptr);
    click(findNamed<QAbstractButton>(picker, "mpv Media Player"));
    EXPECT_EQ(rig.column->appPicker(), nullptr) << "picking closes the picker";
    ASSERT_TRUE(choose(rig.menu("输出格式"), "M4A"));
    ASSERT_TRUE(choose(rig.menu("麦克风"), "分开"));
    ASSERT_TRUE(choose(rig.menu("输入设备"), "USB Mic"));
    click(rig.named<ToggleSwitch>("不外放"));
    // Switching the limit on from 0 stores 30 minutes at first; the slider move on the next line
    // replaces that with 45.
    click(rig.named<ToggleSwitch>("时长上限"));
    rig.named<QSlider>("时长上限（分钟）")->setValue(45);
    rig.named<QSlider>("录音增益")->setValue(-6);

    QStringList keys;
    for (const auto& args : changed)
        keys << args.at(0).toString();
    // A key may be announced more than once, as the duration limit is by its switch and its
    // slider. Removing duplicates keeps the first occurrence, so the list still shows the order in
    // which the settings were first touched.
    keys.removeDuplicates();
    EXPECT_EQ(keys, QStringList({"scopeMode", "scopeBundleID", "outputFormat", "micMode",
                                 "micDeviceUID", "muteSpeaker", "durationLimit", "recGainDB"}));
    EXPECT_EQ(rig.named<QAbstractButton>("应用")->text(), "mpv Media Player");

    const RecordingRequest req = ui::requestFromSettings(rig.dir.path());
    EXPECT_EQ(req.folder, rig.dir.path());
    EXPECT_EQ(req.scope, RecordScope::app("mpv"));
    EXPECT_EQ(req.format, OutputFormat::m4a);
    EXPECT_EQ(req.mic, MicMode::separate);
    EXPECT_EQ(req.micDevice, std::optional<QString>("mic.usb"));
    EXPECT_TRUE(req.muteSpeaker);
    EXPECT_EQ(req.limitMinutes, 45);
    EXPECT_EQ(req.gainDB, -6.0);

    rig.recorder.start(req);
    // Starting does not finish inside the call, so what the backend was asked for is checked after
    // the recorder reports that it is recording.
    ASSERT_TRUE(waitUntil([&] { return rig.recorder.isRecording(); }));
    EXPECT_EQ(rig.backend->lastScope, RecordScope::app("mpv"));
    EXPECT_EQ(rig.backend->requestedMicDevice, std::optional<std::string>("mic.usb"));
    // Decibels become an amplitude factor: -6 dB gives 10^(-6/20) = 10^(-0.3), about 0.501.
    EXPECT_NEAR(rig.recorder.systemGain(), std::pow(10.0, -6.0 / 20.0), 1e-9);
    {
        // The routing is shared with the recorder's work, so it is read under its mutex; the block
        // releases the lock before stop() needs the routing again.
        std::lock_guard guard(rig.backend->routing.mutex);
        EXPECT_EQ(rig.backend->routing.defaultOutput, FakeRoute::kVirtualId);
    }
    // The recording has to be back at idle before the rig is torn down.
    rig.recorder.stop();
    ASSERT_TRUE(waitUntil([&] { return rig.recorder.state() == RecorderState::idle; }));
}

// The rows that depend on the scope and the microphone mode come and go with them.
TEST(SettingsColumn, RowsFollowScopeAndMicrophoneMode) {
    struct Case {
        const char* scope;
        const char* mic;
        bool appRow;
        bool micRows;
        const char* micHint;
    };
    // The cases run in order on one column, so rows must also disappear again: from the second
    // case to the third the application row goes while the microphone rows come.
    const Case cases[] = {
        {"整个系统", "关闭", false, false, "只录电脑播放的声音，不录麦克风"},
        {"指定 App", "关闭", true, false, "只录电脑播放的声音，不录麦克风"},
        {"整个系统", "合成", false, true, "系统声音 + 麦克风混合成一条音轨"},
        {"指定 App", "分开", true, true, "保存 3 个文件：系统、合成、麦克风"},
    };
    ColumnRig rig;
    rig.make();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.scope) + " / " + c.mic);
        ASSERT_TRUE(choose(rig.menu("录制范围"), c.scope));
        ASSERT_TRUE(choose(rig.menu("麦克风"), c.mic));
        EXPECT_EQ(rig.menu("录制范围")->text(), c.scope);
        EXPECT_EQ(rig.menu("麦克风")->text(), c.mic);
        const QWidget* col = rig.column.get();
        EXPECT_EQ(shown(rig.named("应用"), col), c.appRow);
        EXPECT_EQ(shown(rig.named("刷新应用列表"), col), c.appRow);
        EXPECT_EQ(shown(rig.named("输入设备"), col), c.micRows);
        EXPECT_EQ(shown(rig.named("不外放"), col), c.micRows);
        // The speaker switch stays off throughout this test, so the hint beside it is the one for
        // audible speakers, and it comes and goes with the microphone rows.
        EXPECT_EQ(hintShown(rig, "正常外放，麦克风可能拾到扬声器声音"), c.micRows);
        EXPECT_TRUE(hintShown(rig, c.micHint));
        // The duration limit and the gain depend on neither menu and stay visible in all four
        // combinations.
        EXPECT_TRUE(shown(rig.named("时长上限"), col));
        EXPECT_TRUE(shown(rig.named("录音增益"), col));
    }
}

// An unrecognised stored mode shows as "off", as it records.
TEST(SettingsColumn, UnknownStoredValuesShowTheirFallbacks) {
    ColumnRig rig;
    {
        // The raw store is written here because the typed setters take enum values and cannot
        // express an unknown mode. The sync pushes the values out before the column reads them
        // through its own access.
        auto s = Settings::open();
        s->setValue("micMode", "stereo");
        s->setValue("outputFormat", "flac");
        s->sync();
    }
    rig.make();
    EXPECT_EQ(rig.menu("麦克风")->text(), "关闭");
    EXPECT_EQ(rig.menu("输出格式")->text(), "MP3");
    // The fallback governs the rows as well as the menu text: with the microphone taken as off,
    // the device row stays hidden.
    EXPECT_FALSE(shown(rig.named("输入设备"), rig.column.get()));
}

// The chooser takes its text from the current application list, not from the stored id. An id
// without a list entry shows the same prompt as no choice, yet it stays stored and still scopes
// the recording.
TEST(SettingsColumn, ChooserNamesOnlyAListedApplication) {
    ColumnRig rig;
    Settings::setScopeMode(ScopeMode::app);
    rig.make();
    rig.listApps({{"mpv", "mpv Media Player"}});
    auto chooserText = [&] { return rig.named<QAbstractButton>("应用")->text(); };
    EXPECT_EQ(chooserText(), "选择 App") << "nothing chosen";

    Settings::setScopeBundleID("vlc");
    // Writing to Settings directly tells nobody, so the test sends the announcement that a control
    // would have sent; the column rereads its text on that signal.
    emit rig.ctx.settingChanged("scopeBundleID");
    EXPECT_EQ(chooserText(), "选择 App") << "chosen application no longer listed";

    Settings::setScopeBundleID("mpv");
    emit rig.ctx.settingChanged("scopeBundleID");
    EXPECT_EQ(chooserText(), "mpv Media Player");

    // An empty list takes the name away although the stored id has not changed, which the request
    // below confirms.
    rig.listApps({});
    EXPECT_EQ(chooserText(), "选择 App") << "the application quit";
    EXPECT_EQ(ui::requestFromSettings(rig.dir.path()).scope, RecordScope::app("mpv"))
        << "the choice itself is kept";
}

// Opening the chooser asks for a fresh list; the picker shows the list as it
// arrives, and the refresh buttons ask again.
TEST(SettingsColumn, ChooserOpensThePickerAndRefreshesTheList) {
    ColumnRig rig;
    Settings::setScopeMode(ScopeMode::app);
    rig.make();
    // The backend learns of the application after the column is built, so the picker can show it
    // only if a new snapshot is taken.
    rig.backend->snapshot.applications = {{"mpv", "mpv Media Player"}};
    // Snapshots are compared with "greater than" throughout, because how many of them one request
    // takes is not part of the promise.
    const int before = rig.backend->snapshots;
    click(rig.named<QAbstractButton>("应用"));
    ASSERT_NE(rig.column->appPicker(), nullptr);
    ASSERT_TRUE(waitUntil([&] {
        return findNamed<QAbstractButton>(rig.column->appPicker(), "mpv Media Player");
    })) << "the picker shows the list that arrived after it opened";
    EXPECT_GT(rig.backend->snapshots, before);

    // The count is taken again here since opening the picker has already raised it; otherwise the
    // refresh button would pass without doing anything.
    const int opened = rig.backend->snapshots;
    click(findNamed<QAbstractButton>(rig.column->appPicker(), "刷新列表"));
    EXPECT_TRUE(waitUntil([&] { return rig.backend->snapshots > opened; }));
    // Hiding the popup stands for the user dismissing it, after which the column no longer reports
    // a picker.
    rig.column->appPickerPopup()->hide();
    EXPECT_EQ(rig.column->appPicker(), nullptr);

    const int closed = rig.backend->snapshots;
    click(rig.named<QAbstractButton>("刷新应用列表"));
    EXPECT_TRUE(waitUntil([&] { return rig.backend->snapshots > closed; }));
    EXPECT_TRUE(Settings::scopeBundleID().isEmpty()) << "closing without a pick changes nothing";
}

// What the menu shows and what is recorded differ on purpose here: an unlisted microphone appears
// as the default, but its stored id is left alone and passed on, so it works again once it is
// back.
TEST(SettingsColumn, StoredMicrophoneMissingFromTheListShowsDefaultAndIsStillUsed) {
    ColumnRig rig;
    Settings::setMicMode(MicMode::mix);
    Settings::setMicDeviceUID("mic.unplugged");
    rig.ctx.setMics({{"mic.builtin", "Built-in Microphone"}});
    rig.make();
    EXPECT_EQ(rig.menu("输入设备")->text(), "系统默认");
    // The missing device gets no entry of its own; the menu holds the default, the listed
    // microphones and the refresh action.
    EXPECT_EQ(menuEntries(rig.menu("输入设备")),
              QStringList({"系统默认", "Built-in Microphone", "刷新"}));

    const RecordingRequest req = ui::requestFromSettings(rig.dir.path());
    EXPECT_EQ(req.micDevice, std::optional<QString>("mic.unplugged"));
    rig.recorder.start(req);
    ASSERT_TRUE(waitUntil([&] { return rig.recorder.isRecording(); }));
    // The stored id travels unchanged from the settings through the request to the backend.
    EXPECT_EQ(rig.backend->requestedMicDevice, std::optional<std::string>("mic.unplugged"));
    rig.recorder.stop();
    ASSERT_TRUE(waitUntil([&] { return rig.recorder.state() == RecorderState::idle; }));

    // Picking the default is a real choice even though the menu already displayed it: it clears
    // the stored id, and an empty id becomes a request without a device.
    ASSERT_TRUE(choose(rig.menu("输入设备"), "系统默认"));
    EXPECT_TRUE(Settings::micDeviceUID().isEmpty());
    EXPECT_EQ(ui::requestFromSettings(rig.dir.path()).micDevice, std::nullopt);
}

// The column does not look for microphones itself. It emits a request on the context, and the list
// changes when someone calls setMics, a part the test plays here in place of the window.
TEST(SettingsColumn, MicrophoneRefreshAsksTheWindowAndShowsTheNewList) {
    ColumnRig rig;
    Settings::setMicMode(MicMode::mix);
    rig.make();
    QSignalSpy refresh(&rig.ctx, &ui::ViewContext::refreshMicsRequested);
    ASSERT_TRUE(choose(rig.menu("输入设备"), "刷新"));
    EXPECT_EQ(refresh.count(), 1);
    rig.ctx.setMics({{"mic.usb", "USB Mic"}});
    // The default entry stays first and the refresh action last, with the new devices between
    // them.
    EXPECT_EQ(menuEntries(rig.menu("输入设备")), QStringList({"系统默认", "USB Mic", "刷新"}));
}

// Covers how the switch and the slider share one stored number, in which 0 means no limit.
// Switching on from 0 stores 30, switching off stores 0, and a slider move stores the value
// reached.
TEST(SettingsColumn, DurationLimitSwitchAndSlider) {
    enum class Act { none, switchOn, switchOff, slide };
    struct Case {
        int stored;
        Act act;
        int slideTo;
        int expectStored;
        bool switchOn;
        // The slider position and the figure are compared only while the switch is on; in the rows
        // that end switched off they are fillers.
        int slider;
        const char* figure;
    };
    // A stored 3 lies below what the slider can show: the slider stands at 5, while the figure
    // says 3 and the store keeps 3. Showing the column must therefore not write the slider's
    // position back. Moving the slider to 7 then replaces the 3.
    const Case cases[] = {
        {0, Act::none, 0, 0, false, 0, nullptr},
        {0, Act::switchOn, 0, 30, true, 30, "30 分钟"},
        {45, Act::switchOff, 0, 0, false, 0, nullptr},
        {45, Act::switchOn, 0, 45, true, 45, "45 分钟"}, // (already on: no change)
        {3, Act::none, 0, 3, true, 5, "3 分钟"},
        {3, Act::slide, 7, 7, true, 7, "7 分钟"},
        {60, Act::slide, 120, 120, true, 120, "120 分钟"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("stored " + std::to_string(c.stored) + ", act " + std::to_string(int(c.act)));
        // A new rig for each case keeps the stored limit and the widget state of one row from
        // reaching the next.
        ColumnRig rig;
        Settings::setDurationLimit(c.stored);
        rig.make();
        auto* sw = rig.named<ToggleSwitch>("时长上限");
        auto* slider = rig.named<QSlider>("时长上限（分钟）");
        // A click toggles, so clicking a switch that is already on would turn the limit off; the
        // row with 45 stored is therefore left unclicked.
        if (c.act == Act::switchOn && !sw->isChecked())
            click(sw);
        if (c.act == Act::switchOff)
            click(sw);
        if (c.act == Act::slide)
            slider->setValue(c.slideTo);
        EXPECT_EQ(Settings::durationLimit(), c.expectStored);
        EXPECT_EQ(ui::requestFromSettings(rig.dir.path()).limitMinutes, c.expectStored);
        EXPECT_EQ(sw->isChecked(), c.switchOn);
        const QWidget* col = rig.column.get();
        // The "unlimited" label and the slider take turns: exactly one of them is visible,
        // depending on the switch.
        EXPECT_EQ(shown(findLabel(col, "不限时长"), col), !c.switchOn);
        EXPECT_EQ(shown(slider, col), c.switchOn);
        if (c.switchOn) {
            EXPECT_EQ(slider->value(), c.slider);
            EXPECT_EQ(findLabelEndingWith(col, " 分钟")->text(), c.figure);
        }
    }
}

// The gain label carries a sign even at zero, turns amber for a boost above 0 dB, and is joined by
// a reset button as soon as the gain differs from 0.
TEST(SettingsColumn, GainLabelResetAndColour) {
    struct Case {
        double gain;
        const char* text;
        bool reset;
        bool amberText;
    };
    const Case cases[] = {
        {0, "+0 dB", false, false}, {-6, "-6 dB", true, false},   {3, "+3 dB", true, true},
        {12, "+12 dB", true, true}, {-24, "-24 dB", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ColumnRig rig;
        Settings::setRecGainDB(c.gain);
        rig.make();
        auto* value = rig.named<QLabel>("增益值");
        EXPECT_EQ(value->text(), c.text);
        // The comparison is made for the rows without amber too, so a label that stayed amber for
        // a cut of -6 dB would fail.
        EXPECT_EQ(value->palette().color(QPalette::WindowText) == ui::amber(), c.amberText);
        // The cast loses nothing because the gains in the table are whole numbers; the slider
        // moves in whole decibels.
        EXPECT_EQ(rig.named<QSlider>("录音增益")->value(), int(c.gain));
        auto* reset = rig.named<QAbstractButton>("复位到 0 dB");
        EXPECT_EQ(shown(reset, rig.column.get()), c.reset);
        if (c.reset) {
            // The reset has to reach the store, the label and its own visibility in one click.
            click(reset);
            EXPECT_EQ(Settings::recGainDB(), 0.0);
            EXPECT_EQ(value->text(), "+0 dB");
            EXPECT_FALSE(shown(reset, rig.column.get()));
        }
    }
}

// With the virtual output available the switch simply turns on and, during
// a recording, silences the speakers at once.
TEST(SettingsColumn, SpeakerSwitchWithTheVirtualOutput) {
    ColumnRig rig;
    // The speaker switch belongs to the microphone rows, so a microphone mode must be stored
    // before the column is built.
    Settings::setMicMode(MicMode::mix);
    rig.make();
    // The recording starts with the speakers audible; the switch below therefore has to change a
    // capture that is already running, not merely the next request.
    rig.recorder.start(ui::requestFromSettings(rig.dir.path()));
    ASSERT_TRUE(waitUntil([&] { return rig.recorder.isRecording(); }));
    QSignalSpy help(&rig.ctx, &ui::ViewContext::virtualSinkHelpRequested);
    auto* sw = rig.named<ToggleSwitch>("不外放");
    EXPECT_FALSE(shown(rig.named("设置…"), rig.column.get()));

    click(sw);
    EXPECT_TRUE(sw->isChecked());
    EXPECT_TRUE(Settings::muteSpeaker());
    EXPECT_TRUE(hintShown(rig, "录音期间扬声器静音，声音走虚拟声卡"));
    EXPECT_TRUE(waitUntil([&] {
        // The lock is taken anew for each poll and released in between, so the recorder can change
        // the routing while the test waits.
        std::lock_guard guard(rig.backend->routing.mutex);
        return rig.backend->routing.defaultOutput == FakeRoute::kVirtualId;
    })) << "the running recording goes silent";

    click(sw);
    EXPECT_FALSE(sw->isChecked());
    EXPECT_FALSE(Settings::muteSpeaker());
    EXPECT_TRUE(waitUntil([&] {
        std::lock_guard guard(rig.backend->routing.mutex);
        return rig.backend->routing.defaultOutput == 1u;
    })) << "and gives the speakers back";
    // With the virtual output available, neither turning the switch on nor turning it off may open
    // the help.
    EXPECT_EQ(help.count(), 0);
    rig.recorder.stop();
    ASSERT_TRUE(waitUntil([&] { return rig.recorder.state() == RecorderState::idle; }));
}

// Without it, the switch asks the sound server again: still impossible, the
// switch stays off and the help opens; possible now, the switch turns on.
TEST(SettingsColumn, SpeakerSwitchWithoutTheVirtualOutput) {
    for (const bool possibleNow : {false, true}) {
        SCOPED_TRACE(possibleNow ? "output can be made now" : "output still impossible");
        ColumnRig rig;
        Settings::setMicMode(MicMode::separate);
        // The backend holds what is possible at this moment, while the context flags below hold
        // what was found earlier. The two disagree when possibleNow is true, and that is the case
        // in which asking again pays off.
        rig.backend->routing.virtualSinkPossible = possibleNow;
        rig.ctx.setHasVirtualSink(false);
        // The flag starts out true so that the check at the end can tell that it was cleared.
        rig.ctx.setVirtualSinkRecheckFailed(true);
        rig.make();
        QSignalSpy help(&rig.ctx, &ui::ViewContext::virtualSinkHelpRequested);
        auto* sw = rig.named<ToggleSwitch>("不外放");
        EXPECT_TRUE(shown(rig.named("设置…"), rig.column.get()));
        EXPECT_TRUE(hintShown(rig, "无法创建虚拟输出，开启前需要先手动创建"));

        // The click() helper is avoided here because it drains the event loop and could deliver
        // the answer before the next check.
        sw->click(); // the answer is delivered through the event loop, not before
        EXPECT_FALSE(sw->isChecked()) << "off until the server answers";
        EXPECT_FALSE(Settings::muteSpeaker());
        sw->click(); // an impatient second click waits for the same answer
        // Either outcome ends the wait, so a wrong one fails at the checks below instead of
        // running into the timeout.
        ASSERT_TRUE(waitUntil([&] { return help.count() > 0 || Settings::muteSpeaker(); }));
        drainEvents();
        EXPECT_EQ(rig.ctx.hasVirtualSink(), possibleNow);
        EXPECT_EQ(sw->isChecked(), possibleNow);
        EXPECT_EQ(Settings::muteSpeaker(), possibleNow);
        // Outstanding work is finished before the help requests are counted; a second answer
        // caused by the second click would otherwise arrive too late to be noticed, and the
        // expected count is 1, not 2.
        rig.recorder.waitForTasks();
        drainEvents();
        EXPECT_EQ(help.count(), possibleNow ? 0 : 1);
        EXPECT_EQ(shown(rig.named("设置…"), rig.column.get()), !possibleNow);
        if (!possibleNow) {
            EXPECT_FALSE(rig.ctx.virtualSinkRecheckFailed()) << "the help opens without a warning";
        } else {
            EXPECT_TRUE(hintShown(rig, "录音期间扬声器静音，声音走虚拟声卡"));
        }
    }
}

// The setup button goes straight to the help without asking the sound server. It clears the
// earlier failure, so no old warning is shown, and leaves the speaker setting off.
TEST(SettingsColumn, SetupButtonOpensTheHelpFresh) {
    ColumnRig rig;
    Settings::setMicMode(MicMode::mix);
    rig.ctx.setHasVirtualSink(false);
    rig.ctx.setVirtualSinkRecheckFailed(true);
    rig.make();
    QSignalSpy help(&rig.ctx, &ui::ViewContext::virtualSinkHelpRequested);
    click(rig.named<QAbstractButton>("设置…"));
    EXPECT_EQ(help.count(), 1);
    EXPECT_FALSE(rig.ctx.virtualSinkRecheckFailed());
    EXPECT_FALSE(Settings::muteSpeaker());
}

// The stored application scope stays in place but has no effect in this mode: the menu offers the
// whole system alone, and a fixed label replaces the speaker switch and its setup button.
TEST(SettingsColumn, CompatibilityModeRecordsTheWholeSystemOverTheLoopback) {
    ColumnRig rig;
    Settings::setScopeMode(ScopeMode::app);
    Settings::setMicMode(MicMode::mix);
    rig.ctx.setCompatibilityMode(true);
    rig.make();
    const QWidget* col = rig.column.get();
    EXPECT_EQ(menuEntries(rig.menu("录制范围")), QStringList({"整个系统"}));
    EXPECT_EQ(rig.menu("录制范围")->text(), "整个系统");
    EXPECT_FALSE(shown(rig.named("应用"), col));
    EXPECT_TRUE(hintShown(rig, "兼容模式：需要 ALSA 回环声卡，只能录整个系统"));
    EXPECT_TRUE(shown(findLabel(col, "兼容模式固定走回环声卡"), col));
    EXPECT_FALSE(shown(rig.named("不外放"), col));
    EXPECT_FALSE(shown(rig.named("设置…"), col));

    // The flag is changed on the living column, so the menu entries, the hint and the speaker row
    // have to be restored without building it again.
    rig.ctx.setCompatibilityMode(false);
    EXPECT_FALSE(hintShown(rig, "兼容模式：需要 ALSA 回环声卡，只能录整个系统"));
    EXPECT_EQ(menuEntries(rig.menu("录制范围")), QStringList({"整个系统", "指定 App"}));
    EXPECT_TRUE(shown(rig.named("不外放"), col));
}

TEST(SettingsColumn, MicrophoneWarningOnlyWhileTheMicrophoneIsUsed) {
    ColumnRig rig;
    rig.backend->micAuth = MicAuthorization::Denied;
    rig.make();
    // Changing the fake's answer is not enough: the recorder keeps the access it last read and has
    // to be told to read it again.
    rig.recorder.refreshMicPermission();
    ASSERT_TRUE(rig.recorder.micDenied());
    const QWidget* col = rig.column.get();
    // The label is looked up on each call, so the answer reflects the column as it is at that
    // moment.
    auto warning = [&] { return shown(findLabel(col, "麦克风不可用，只录系统声音"), col); };
    EXPECT_FALSE(warning()) << "microphone off";

    ASSERT_TRUE(choose(rig.menu("麦克风"), "合成"));
    EXPECT_TRUE(warning());
    QSignalSpy settings(&rig.ctx, &ui::ViewContext::openMicSettingsRequested);
    // The retry reads the access first and asks for the sound settings if it is still denied,
    // hence the wait for the signal.
    click(rig.named<QAbstractButton>("重试"));
    EXPECT_TRUE(waitUntil([&] { return settings.count() == 1; }))
        << "still refused: the sound settings open";
    EXPECT_TRUE(warning());

    rig.backend->micAuth = MicAuthorization::Authorized;
    click(rig.named<QAbstractButton>("重试"));
    EXPECT_TRUE(waitUntil([&] { return !warning(); })) << "the retry re-reads the access";
    // Remaining work is completed so that a late request for the sound settings would be counted;
    // the successful retry must leave the count at 1.
    rig.recorder.waitForTasks();
    drainEvents();
    EXPECT_EQ(settings.count(), 1);
}

// A long message, even one without a break opportunity, wraps inside the
// card; it never widens the column or is cut.
TEST(SettingsColumn, LongErrorWrapsInsideTheCard) {
    ColumnRig rig;
    rig.make();
    // 300 equal letters contain no space to break at, so an ordinary word wrap would need one very
    // wide line.
    const std::string tail(300, 'x');
    // The error is handed to the recorder directly, with no recording running; the column takes
    // its text from the recorder's error message.
    rig.recorder.handleStop(Error{"murmelo", 1, "找不到可采集的输出设备，请检查声音设置。" + tail});
    ASSERT_TRUE(waitUntil([&] { return !rig.recorder.errorMessage().isEmpty(); }));
    drainEvents();
    auto* line = rig.named<WrapLabel>(rig.recorder.errorMessage());
    ASSERT_NE(line, nullptr);
    ASSERT_TRUE(shown(line, rig.column.get()));
    EXPECT_GT(line->lineCount(), 4);
    // A label lower than the height its width calls for would lose its last lines.
    EXPECT_GE(line->height(), line->heightForWidth(line->width()));
    auto* scroll = rig.column->findChild<QScrollArea*>();
    // The label's position is converted to the viewport's coordinates, where 0 and the viewport
    // width are the visible edges of the card.
    const QRect inCard = QRect(line->mapTo(scroll->viewport(), QPoint(0, 0)), line->size());
    EXPECT_GE(inCard.left(), 0);
    EXPECT_LE(inCard.right(), scroll->viewport()->width());
    EXPECT_EQ(rig.column->width(), 330);
    // The minimum width matters besides the current one: an unbreakable message that raised it
    // would force the column wider in the next layout.
    EXPECT_LE(rig.column->minimumSizeHint().width(), 330);
}

// The header shows the application icon once the application has one, and
// leaves its place out while it has none.
TEST(SettingsColumn, HeaderIconFollowsTheApplicationIcon) {
    // The icon belongs to the whole application and outlives this test, so it is saved here and
    // put back below for the tests that follow.
    const QIcon before = QApplication::windowIcon();
    QApplication::setWindowIcon(QIcon());
    ColumnRig rig;
    rig.make();
    QLabel* title = findLabel(rig.column.get(), "Murmelo");
    ASSERT_NE(title, nullptr);
    // The icon label has no text to search for and is recognised by its size of 22 by 22, which it
    // keeps while hidden.
    auto iconLabel = [&]() -> QLabel* {
        for (QLabel* l : rig.column->findChildren<QLabel*>())
            if (l->size() == QSize(22, 22))
                return l;
        return nullptr;
    };
    ASSERT_NE(iconLabel(), nullptr);
    EXPECT_FALSE(shown(iconLabel(), rig.column.get()));
    QPixmap red(64, 64);
    red.fill(Qt::red);
    QApplication::setWindowIcon(QIcon(red));
    // The column learns of the new icon through an event, so the events are drained before
    // looking.
    drainEvents();
    EXPECT_TRUE(shown(iconLabel(), rig.column.get()));
    QApplication::setWindowIcon(before);
    ASSERT_NE(rig.column->permissionChipSlot(), nullptr);
    EXPECT_TRUE(rig.column->isAncestorOf(rig.column->permissionChipSlot()));
}

// Scrolling the card with the wheel over a slider leaves the setting alone;
// once the slider is chosen, the wheel moves it.
TEST(SettingsColumn, WheelOverAnUnchosenSliderScrollsInsteadOfChangingIt) {
    ColumnRig rig;
    // The microphone rows and the limit slider make the content taller, so that it exceeds the low
    // column built below.
    Settings::setMicMode(MicMode::separate);
    Settings::setDurationLimit(30);
    // The column is built by hand because this test needs its own height.
    rig.column = std::make_unique<ui::SettingsColumn>(rig.ctx);
    rig.column->resize(330, 420); // short enough to scroll
    rig.column->show();
    drainEvents();
    auto* slider = rig.named<QSlider>("录音增益");
    auto wheel = [&] {
        const QPointF at = QPointF(slider->width() / 2.0, slider->height() / 2.0);
        // An angle delta of -120 is one notch downwards. The event goes to the slider first; if
        // the slider ignores it, Qt passes it on to the parents, which is how it reaches the
        // scroll area.
        QWheelEvent e(at, slider->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(slider, &e);
        drainEvents();
    };
    auto* bar = rig.column->findChild<QScrollArea*>()->verticalScrollBar();
    // Without room to scroll, the check that the bar moved would say nothing.
    ASSERT_GT(bar->maximum(), 0);
    const int scrolled = bar->value();
    wheel();
    EXPECT_EQ(Settings::recGainDB(), 0.0);
    EXPECT_GT(bar->value(), scrolled) << "the card scrolled instead";

    slider->setFocus();
    wheel();
    // The test asks for a change, not for a certain value, so the size of the slider's wheel step
    // stays free.
    EXPECT_NE(Settings::recGainDB(), 0.0);
}
