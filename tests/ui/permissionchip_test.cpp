/*
 * Checks the chip that shows whether the sound server is reachable, and the menu it opens. The
 * fake backend decides the connection; the recorder passes it on, and the chip and an open menu
 * follow. Menu entries emit requests on the view context. Reconnecting is asynchronous: an answer
 * leads to one relaunch request, and no answer sets awaitingGrant() so that the window keeps
 * waiting. The tests mainly guard that these two outcomes never overlap, since together they would
 * relaunch twice.
 */
#include "sheetrig.h"
#include "ui/settings/permissionchip.h"
#include "ui/settings/permissionmenu.h"
#include "ui/style/uicolors.h"
#include "ui/widgets/wraplabel.h"

#include <QImage>
#include <QLabel>
#include <QSignalSpy>

using namespace murmelo;
using namespace murmelo::testing;
using ui::PermissionChip;
using ui::PermissionMenu;

namespace {

// Compared in full with the menu's last text, so a change of wording in the menu has to be made
// here too.
const QString kNote =
    QStringLiteral("仍显示未连接？请确认 PipeWire（含 pipewire-pulse）或 PulseAudio "
                   "正在运行；在 Flatpak 中需允许访问 PulseAudio，然后重启应用。");

// Setting the backend's flag notifies nobody; refreshPermission() makes the recorder read it, and
// draining lets the chip and the menu follow.
void connectServer(SheetRig& rig, bool on) {
    rig.backend->access = on;
    rig.recorder.refreshPermission();
    drainEvents();
}

// What the open menu shows, top to bottom: entries and texts.
QStringList menuTexts(const PermissionMenu* menu) {
    QStringList out;
    // findChildren() lists children in the order they were added to their parents, which the
    // comparisons take as the order on screen.
    for (QWidget* w : menu->findChildren<QWidget*>()) {
        // Visibility is judged relative to the menu, so entries hidden for the present state are
        // left out whether or not the menu itself is on screen.
        if (!w->isVisibleTo(menu))
            continue;
        // The types are tried in turn, so a widget adds at most one line. Labels without text are
        // passed over.
        if (auto* b = qobject_cast<QAbstractButton*>(w))
            out << b->text();
        else if (auto* l = qobject_cast<QLabel*>(w); l && !l->text().isEmpty())
            out << l->text();
        else if (auto* t = qobject_cast<ui::WrapLabel*>(w))
            out << t->text();
    }
    return out;
}

QAbstractButton* entry(const PermissionMenu* menu, const QString& text) {
    return findNamed<QAbstractButton>(menu, text);
}

} // namespace

TEST(PermissionChip, ChipAndMenuForBothConnectionStates) {
    struct Case {
        bool connected;
        QString chip;
        QStringList menu;
    };
    const Case cases[] = {
        {true, "已连接", {"声音服务已连接", "打开声音设置"}},
        {false, "未连接", {"重新连接声音服务", "打开声音设置", "重启应用", kNote}},
    };
    // Each case gets a new rig, so the chip is built in the state under test rather than switched
    // to it.
    for (const Case& c : cases) {
        SheetRig rig;
        connectServer(rig, c.connected);
        auto& chip = rig.make<PermissionChip>();
        EXPECT_EQ(chip.accessibleName(), c.chip);
        EXPECT_EQ(chip.text(), c.chip);

        click(&chip);
        ASSERT_NE(chip.menu(), nullptr);
        EXPECT_TRUE(chip.popup()->isVisible());
        EXPECT_EQ(menuTexts(chip.menu()), c.menu);
        EXPECT_GE(chip.menu()->width(), 180);
    }
}

TEST(PermissionChip, ChipAndOpenMenuFollowTheConnection) {
    SheetRig rig;
    connectServer(rig, false);
    auto& chip = rig.make<PermissionChip>();
    click(&chip);
    ASSERT_NE(chip.menu(), nullptr);

    connectServer(rig, true);
    EXPECT_EQ(chip.accessibleName(), "已连接");
    // chip.menu() is asked for again after each change, so this does not depend on the menu object
    // staying the same. The menu is never clicked shut or reopened in between.
    EXPECT_EQ(menuTexts(chip.menu()), (QStringList{"声音服务已连接", "打开声音设置"}));

    connectServer(rig, false);
    EXPECT_EQ(chip.accessibleName(), "未连接");
    EXPECT_TRUE(menuTexts(chip.menu()).contains("重新连接声音服务"));
}

TEST(PermissionChip, EntriesAskTheWindowAndLeaveTheMenuOpen) {
    SheetRig rig;
    connectServer(rig, false);
    auto& chip = rig.make<PermissionChip>();
    click(&chip);
    QSignalSpy settings(&rig.ctx, &ui::ViewContext::openSoundSettingsRequested);
    QSignalSpy relaunch(&rig.ctx, &ui::ViewContext::relaunchRequested);

    click(entry(chip.menu(), "打开声音设置"));
    EXPECT_EQ(settings.count(), 1);
    click(entry(chip.menu(), "重启应用"));
    EXPECT_EQ(relaunch.count(), 1);
    // The popup is checked for null first, because an entry that closed it might also have
    // destroyed it.
    EXPECT_TRUE(chip.popup() && chip.popup()->isVisible());
}

// The server answers the reconnection: the application relaunches once, at
// once, and the window is not left waiting (which would relaunch it again).
TEST(PermissionChip, ReconnectingToAServerThatAnswersRelaunchesOnce) {
    SheetRig rig;
    connectServer(rig, false);
    // The access the fake backend will report once it has been asked; until then it stays
    // disconnected.
    rig.backend->accessAfterRequest = true;
    auto& chip = rig.make<PermissionChip>();
    click(&chip);
    QSignalSpy relaunch(&rig.ctx, &ui::ViewContext::relaunchRequested);

    click(entry(chip.menu(), "重新连接声音服务"));
    ASSERT_TRUE(waitUntil([&] { return relaunch.count() > 0; }));
    // The wait ends at the first relaunch. Draining gives a second one already on its way the
    // chance to be counted.
    drainEvents();
    EXPECT_EQ(relaunch.count(), 1);
    EXPECT_FALSE(rig.ctx.awaitingGrant());
    EXPECT_TRUE(rig.recorder.permissionGranted());
    EXPECT_EQ(chip.accessibleName(), "已连接");
}

// No server yet: the window waits for it and its tick relaunches later.
TEST(PermissionChip, ReconnectingWithoutAServerLeavesTheWindowWaiting) {
    SheetRig rig;
    connectServer(rig, false);
    rig.backend->accessAfterRequest = false;
    auto& chip = rig.make<PermissionChip>();
    click(&chip);
    QSignalSpy relaunch(&rig.ctx, &ui::ViewContext::relaunchRequested);

    PermissionMenu* menu = chip.menu();
    click(entry(menu, "重新连接声音服务"));
    // Success would show as a relaunch, but none comes here, so the end of the request is what can
    // be awaited.
    ASSERT_TRUE(waitUntil([&] { return !menu->requestPending(); }));
    drainEvents();
    EXPECT_EQ(rig.backend->captureRequests, 1);
    EXPECT_TRUE(rig.ctx.awaitingGrant());
    EXPECT_EQ(relaunch.count(), 0);
    EXPECT_EQ(chip.accessibleName(), "未连接");
    // The entry has to be usable again after a request without an answer, or the user could not
    // retry.
    EXPECT_TRUE(entry(menu, "重新连接声音服务")->isEnabled());

    // Asking again: one request at a time, and no waiting while it is under
    // way (no event is handled in between, so its answer cannot have come).
    menu->requestConnection();
    menu->requestConnection();
    EXPECT_TRUE(menu->requestPending());
    EXPECT_FALSE(entry(menu, "重新连接声音服务")->isEnabled());
    // The wait left by the first request is cancelled as soon as a new one starts, and is set
    // again below when that one also gets no answer.
    EXPECT_FALSE(rig.ctx.awaitingGrant());
    ASSERT_TRUE(waitUntil([&] { return !menu->requestPending(); }));
    drainEvents();
    EXPECT_EQ(rig.backend->captureRequests, 2);
    EXPECT_TRUE(rig.ctx.awaitingGrant());
    EXPECT_EQ(relaunch.count(), 0);
    EXPECT_TRUE(entry(menu, "重新连接声音服务")->isEnabled());
}

// The window waits from an earlier answer and the server answers a new
// request: it relaunches once, and is no longer waiting (the tick would
// relaunch a second time).
TEST(PermissionChip, AnAnswerAfterAnEarlierWaitRelaunchesOnce) {
    SheetRig rig;
    connectServer(rig, false);
    rig.backend->accessAfterRequest = false;
    auto& chip = rig.make<PermissionChip>();
    click(&chip);
    QSignalSpy relaunch(&rig.ctx, &ui::ViewContext::relaunchRequested);
    PermissionMenu* menu = chip.menu();
    // The first round only sets the scene: it ends unanswered and leaves awaitingGrant() set,
    // which the second round has to clear.
    menu->requestConnection();
    ASSERT_TRUE(waitUntil([&] { return !menu->requestPending(); }));
    ASSERT_TRUE(rig.ctx.awaitingGrant());

    rig.backend->accessAfterRequest = true;
    menu->requestConnection();
    // Read before any event is handled, so it is requestConnection() itself that has to clear the
    // flag, not the answer.
    EXPECT_FALSE(rig.ctx.awaitingGrant()) << "the tick must not relaunch while the request may";
    ASSERT_TRUE(waitUntil([&] { return !menu->requestPending(); }));
    drainEvents();
    EXPECT_EQ(relaunch.count(), 1);
    EXPECT_FALSE(rig.ctx.awaitingGrant());
}

TEST(PermissionChip, TheDotIsGreenWhenConnectedAndAmberOtherwise) {
    for (bool connected : {true, false}) {
        SheetRig rig;
        connectServer(rig, connected);
        auto& chip = rig.make<PermissionChip>();
        // grab() renders the chip into an image, so the test sees the painted colour rather than a
        // property.
        const QImage img = chip.grab().toImage();
        // The dot sits left of the text, centred vertically.
        const QColor want = connected ? ui::okGreen() : ui::amber();
        bool found = false;
        // Searches the left half of the middle row for one pixel close to the wanted colour. A
        // difference of up to 11 per channel is allowed, so the match need not be exact.
        for (int x = 0; x < img.width() / 2 && !found; ++x) {
            const QColor c = img.pixelColor(x, img.height() / 2);
            found = std::abs(c.red() - want.red()) < 12 &&
                    std::abs(c.green() - want.green()) < 12 &&
                    std::abs(c.blue() - want.blue()) < 12;
        }
        EXPECT_TRUE(found) << (connected ? "green" : "amber");
    }
}
