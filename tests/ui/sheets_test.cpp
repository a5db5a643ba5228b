/*
 * Puts the sheets and the permission chip into a full window and checks them from the way in to
 * the way out. The settings column is built on the window's own context and set on the view before
 * installSheets connects the two. From then on a signal on that context or a button in the window
 * opens a sheet, which the view reports as its current one until it closes.
 */
#include "columnrig.h"
#include "support/windowrig.h"
#include "ui/settings/permissionchip.h"
#include "ui/sheets/aboutview.h"
#include "ui/sheets/sheets.h"
#include "ui/sheets/skinbutton.h"
#include "ui/sheets/skinpicker.h"
#include "ui/sheets/virtualoutputhelp.h"

#include <QTest>

using namespace murmelo;
using namespace murmelo::testing;
using ui::ContentView;

namespace {

// Works by mouse position instead of calling the slot, and drains events so that a sheet has
// opened or closed when it returns.
void press(QAbstractButton* b) {
    ASSERT_NE(b, nullptr);
    QTest::mouseClick(b, Qt::LeftButton, {}, b->rect().center());
    drainEvents();
}

} // namespace

// Each way in opens its sheet over the window, and the sheet's own close
// button closes it again.
TEST(SheetWiring, EachSheetOpensOverTheWindowAndClosesItself) {
    WindowRig rig;
    auto* column = new ui::SettingsColumn(rig.view->context());
    rig.view->setSettingsColumn(column);
    ui::installSheets(*rig.view, column);
    rig.view->resize(860, 568);
    rig.view->show();
    drainEvents();
    ui::ViewContext& ctx = rig.view->context();

    struct Case {
        std::function<void()> open;
        ContentView::Sheet kind;
        const char* type;
        QString close;
    };
    // The about and help sheets open by signal, the skin picker by its button in the window.
    const Case cases[] = {
        {[&] { emit ctx.aboutRequested(); }, ContentView::Sheet::about, "murmelo::ui::AboutView",
         "关闭"},
        {[&] { press(findNamed<QAbstractButton>(rig.view.get(), "更换皮肤")); },
         ContentView::Sheet::skinPicker, "murmelo::ui::SkinPicker", "完成"},
        {[&] { emit ctx.virtualSinkHelpRequested(); }, ContentView::Sheet::virtualSinkHelp,
         "murmelo::ui::VirtualOutputHelp", "取消"},
    };
    for (const Case& c : cases) {
        c.open();
        drainEvents();
        QWidget* sheet = rig.view->currentSheet();
        ASSERT_NE(sheet, nullptr) << c.type;
        // The class name comes from Qt's meta object, so the test needs no cast and a wrong sheet
        // is named in the failure.
        EXPECT_STREQ(sheet->metaObject()->className(), c.type);
        EXPECT_TRUE(rig.view->isShowing(c.kind));
        EXPECT_TRUE(sheet->isVisible());
        press(findNamed<QAbstractButton>(sheet, c.close));
        drainEvents();
        EXPECT_EQ(rig.view->currentSheet(), nullptr) << c.type;
    }
}

// The column only provides an empty slot; installSheets places the chip there.
TEST(SheetWiring, TheChipSitsInTheColumnsHeader) {
    WindowRig rig;
    auto* column = new ui::SettingsColumn(rig.view->context());
    rig.view->setSettingsColumn(column);
    ui::installSheets(*rig.view, column);
    rig.view->show();
    drainEvents();
    auto* chip = column->permissionChipSlot()->findChild<ui::PermissionChip*>();
    ASSERT_NE(chip, nullptr);
    EXPECT_TRUE(chip->isVisible());
    EXPECT_EQ(chip->accessibleName(), "已连接");
}
