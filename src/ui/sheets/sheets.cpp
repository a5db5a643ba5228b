/*
 * Registers a factory for each of three sheets with the content view, then adds the skin button
 * and, given a column, the permission chip.
 */
#include "ui/sheets/sheets.h"

#include "ui/contentview.h"
#include "ui/settings/permissionchip.h"
#include "ui/settings/settingscolumn.h"
#include "ui/sheets/aboutview.h"
#include "ui/sheets/skinbutton.h"
#include "ui/sheets/skinpicker.h"
#include "ui/sheets/virtualoutputhelp.h"
#include "ui/viewcontext.h"

#include <QLayout>
#include <QPointer>

namespace murmelo::ui {

namespace {

// Sheet needs a constructor taking a ViewContext& and a closeRequested signal. The view is held in
// a QPointer, which turns null when the view is destroyed, so a late request finds null and not a
// dangling pointer. Sheets are made without a parent; the caller has to adopt them.
template <typename Sheet> ContentView::SheetFactory factory(ContentView& view) {
    QPointer<ContentView> host(&view);
    return [host](ViewContext& ctx) -> QWidget* {
        auto* sheet = new Sheet(ctx);
        QObject::connect(sheet, &Sheet::closeRequested, host, [host, sheet] {
            // Only the sheet shown may close the sheet shown.
            if (host && host->currentSheet() == sheet)
                host->closeSheet();
        });
        return sheet;
    };
}

} // namespace

void installSheets(ContentView& view, SettingsColumn* column) {
    view.setSheetFactory(ContentView::Sheet::about, factory<AboutView>(view));
    view.setSheetFactory(ContentView::Sheet::skinPicker, factory<SkinPicker>(view));
    view.setSheetFactory(ContentView::Sheet::virtualSinkHelp, factory<VirtualOutputHelp>(view));
    view.setSkinButton(new SkinButton(view.context()));
    if (column) {
        QWidget* slot = column->permissionChipSlot();
        auto* chip = new PermissionChip(view.context(), slot);
        if (slot->layout())
            slot->layout()->addWidget(chip);
    }
}

} // namespace murmelo::ui
