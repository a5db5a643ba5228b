/*
 * Tests the help sheet for setting up a virtual output: copying the command, checking again for
 * the output, and closing. The fake backend decides whether a virtual sink can be found, and the
 * answer to a recheck arrives later through the event loop, so the tests wait for its effect
 * before checking. The outcome shows in the view context, in the speaker setting and in the
 * sheet's signals.
 */
#include "sheetrig.h"
#include "ui/sheets/virtualoutputhelp.h"
#include "ui/widgets/wraplabel.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QSignalSpy>

using namespace murmelo;
using namespace murmelo::testing;
using ui::VirtualOutputHelp;

namespace {

// The warning is found by its exact text. A wrong text would let the checks for its absence pass
// unnoticed; the failed recheck below, which expects it to be shown, guards against that.
const QString kFailed = QStringLiteral("还没检测到虚拟输出。创建后点「重新检测」。");

} // namespace

TEST(VirtualOutputHelp, CopyCommandPutsTheExactCommandOnTheClipboard) {
    SheetRig rig;
    auto& help = rig.make<VirtualOutputHelp>();
    // Other text is placed first, so a command left on the clipboard earlier cannot make the test
    // pass.
    QGuiApplication::clipboard()->setText("something else");
    click(rig.named<QAbstractButton>("复制命令"));
    EXPECT_EQ(QGuiApplication::clipboard()->text(),
              "pactl load-module module-null-sink sink_name=murmelo_silent");
    EXPECT_EQ(help.size(), QSize(440, 360));
    // The same command as step 2 shows.
    EXPECT_NE(
        rig.named<ui::WrapLabel>(
            "打开终端，粘贴并运行：pactl load-module module-null-sink sink_name=murmelo_silent"),
        nullptr);
}

TEST(VirtualOutputHelp, RecheckWithTheOutputTurnsTheSpeakerSwitchOnAndCloses) {
    SheetRig rig;
    rig.backend->routing.virtualSinkPossible = true;
    rig.ctx.setHasVirtualSink(false);
    auto& help = rig.make<VirtualOutputHelp>();
    QSignalSpy closing(&help, &VirtualOutputHelp::closeRequested);
    QSignalSpy changed(&rig.ctx, &ui::ViewContext::settingChanged);

    click(rig.named<QAbstractButton>("重新检测"));
    ASSERT_TRUE(waitUntil([&] { return closing.count() > 0; }));
    EXPECT_EQ(closing.count(), 1);
    EXPECT_TRUE(rig.ctx.hasVirtualSink());
    EXPECT_TRUE(Settings::muteSpeaker());
    // Just one setting is reported as changed: the newly found sink is kept in the context and is
    // not announced as a setting.
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.at(0).at(0).toString(), "muteSpeaker");
    EXPECT_FALSE(rig.ctx.virtualSinkRecheckFailed());
    EXPECT_FALSE(rig.isShown(kFailed));
}

TEST(VirtualOutputHelp, RecheckWithoutTheOutputShowsTheWarningAndStaysOpen) {
    SheetRig rig;
    rig.backend->routing.virtualSinkPossible = false;
    auto& help = rig.make<VirtualOutputHelp>();
    QSignalSpy closing(&help, &VirtualOutputHelp::closeRequested);
    EXPECT_FALSE(rig.isShown(kFailed));

    click(rig.named<QAbstractButton>("重新检测"));
    ASSERT_TRUE(waitUntil([&] { return rig.ctx.virtualSinkRecheckFailed(); }));
    drainEvents();
    EXPECT_TRUE(rig.isShown(kFailed));
    EXPECT_FALSE(rig.ctx.hasVirtualSink());
    EXPECT_FALSE(Settings::muteSpeaker());
    EXPECT_EQ(closing.count(), 0);
    // The button works again after a failed probe, so the user can create the output and retry.
    EXPECT_TRUE(rig.named<QAbstractButton>("重新检测")->isEnabled());

    // The column clears the mark before opening the sheet again.
    rig.ctx.setVirtualSinkRecheckFailed(false);
    EXPECT_FALSE(rig.isShown(kFailed));
}

TEST(VirtualOutputHelp, CancelAsksToClose) {
    SheetRig rig;
    auto& help = rig.make<VirtualOutputHelp>();
    QSignalSpy closing(&help, &VirtualOutputHelp::closeRequested);
    click(rig.named<QAbstractButton>("取消"));
    EXPECT_EQ(closing.count(), 1);
    EXPECT_FALSE(Settings::muteSpeaker());
}

// The sheet was closed while the probe ran: what it found is kept, but the
// speaker setting is not turned on behind the user's back.
TEST(VirtualOutputHelp, AnAnswerAfterTheSheetClosedLeavesTheSpeakerAlone) {
    SheetRig rig;
    rig.backend->routing.virtualSinkPossible = true;
    rig.ctx.setHasVirtualSink(false);
    auto& help = rig.make<VirtualOutputHelp>();

    help.recheck(); // its answer is queued for the main thread
    // This destroys the sheet, so help must not be used from here on; the remaining checks go
    // through the context and the settings.
    rig.view.reset();
    ASSERT_TRUE(waitUntil([&] { return rig.ctx.hasVirtualSink(); }));
    // Runs whatever is still queued, so a late change to the speaker setting would be caught by
    // the check below.
    drainEvents();
    EXPECT_FALSE(Settings::muteSpeaker());
}

// The sheet takes the skin's accent: its two main buttons are filled with it.
TEST(VirtualOutputHelp, TheMainButtonsTakeTheSkinsAccent) {
    SheetRig rig;
    const SkinPalette palette = SkinPalette::derive("paper", QString(), 0.94);
    rig.ctx.setPalette(palette);
    rig.make<VirtualOutputHelp>();
    for (const char* name : {"复制命令", "重新检测"})
        EXPECT_EQ(
            rig.named<QAbstractButton>(QString::fromUtf8(name))->palette().color(QPalette::Button),
            palette.skin.accent)
            << name;
    // The cancel button must differ, which shows that the accent marks the main buttons and is not
    // simply the colour of every button.
    EXPECT_NE(rig.named<QAbstractButton>("取消")->palette().color(QPalette::Button),
              palette.skin.accent);
}
