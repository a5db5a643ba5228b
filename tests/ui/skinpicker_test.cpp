/*
 * Drives the skin picker, and the button that asks for it, through their named controls, then
 * checks the stored settings, the change signals and what is shown. Where a test needs a starting
 * state, it writes the settings before rig.make() creates the widget; later changes go through the
 * controls. A negative dimming override means automatic dimming, and several tests rest on telling
 * that apart from a stored value. Signal spies are created after the widget, so they record only
 * what the test itself triggers.
 */
#include "appearance/skinimagecache.h"
#include "appearance/skins.h"
#include "sheetrig.h"
#include "ui/sheets/skinbutton.h"
#include "ui/sheets/skinpicker.h"
#include "ui/sheets/skintile.h"

#include <QFileDialog>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSlider>

using namespace murmelo;
using namespace murmelo::testing;
using ui::SkinPicker;
using ui::SkinTile;

namespace {

// Tiles are looked up by the skin's name, and the result is null when no tile carries it.
SkinTile* tile(const SheetRig& rig, const Skin& skin) {
    return rig.named<SkinTile>(skin.name);
}

QString valueText(const SheetRig& rig, const char* objectName) {
    auto* l = rig.view->findChild<QLabel*>(QString::fromLatin1(objectName));
    return l ? l->text() : QStringLiteral("<none>");
}

// Takes the first argument of each emission in order and keeps repeats, so comparing the whole
// list also checks the number and order of the signals.
QStringList keys(const QSignalSpy& spy) {
    QStringList out;
    for (const auto& args : spy)
        out << args.at(0).toString();
    return out;
}

} // namespace

TEST(SkinPicker, ChoosingASkinRemovesTheCustomImageAndKeepsTheAdjustments) {
    SheetRig rig;
    Settings::setSkinImagePath(rig.image(Qt::gray));
    Settings::setBgBlur(11);
    Settings::setBgDimOverride(0.5);
    Settings::setPanelOpacity(0.7);
    rig.make<SkinPicker>();
    QSignalSpy changed(&rig.ctx, &ui::ViewContext::settingChanged);

    // Index 4 needs at least five skins, as at() is not meant for an index past the end.
    const Skin& chosen = Skins::all().at(4);
    click(tile(rig, chosen));

    EXPECT_EQ(Settings::skinID(), chosen.id);
    EXPECT_EQ(Settings::skinImagePath(), QString());
    // The three adjustments have no visible effect without an image but stay stored for the next
    // one. The remove button differs: it resets the dimming.
    EXPECT_EQ(Settings::bgBlur(), 11);
    EXPECT_EQ(Settings::bgDimOverride(), 0.5);
    EXPECT_EQ(Settings::panelOpacity(), 0.7);
    EXPECT_TRUE(keys(changed).contains("skinID"));
    EXPECT_TRUE(keys(changed).contains("skinImagePath"));
    // The picker follows at once: the ring is on the chosen skin, and the
    // image row and adjustments are gone.
    EXPECT_TRUE(tile(rig, chosen)->isSelected());
    EXPECT_FALSE(rig.isShown("背景模糊"));
    EXPECT_FALSE(rig.isShown("移除自定义图片"));
}

TEST(SkinPicker, NoSkinHasTheRingWhileACustomImageIsActiveButTheStoredOneKeepsItsName) {
    SheetRig rig;
    const Skin& stored = Skins::all().at(2);
    Settings::setSkinID(stored.id);
    Settings::setSkinImagePath(rig.image(Qt::darkCyan));
    rig.make<SkinPicker>();

    for (const Skin& skin : Skins::all()) {
        ASSERT_NE(tile(rig, skin), nullptr) << skin.name.toStdString();
        EXPECT_FALSE(tile(rig, skin)->isSelected()) << skin.name.toStdString();
        // Selected and current are separate states: with a custom image no tile is selected, yet
        // the tile of the stored skin, and no other, is still current.
        EXPECT_EQ(tile(rig, skin)->isCurrent(), skin.id == stored.id);
    }
    EXPECT_TRUE(rig.isShown("自定义图片预览"));

    click(rig.named<QAbstractButton>("移除自定义图片"));
    // The stored skin ID was not touched while the image was active, so removing the image is
    // enough to bring the ring back.
    EXPECT_TRUE(tile(rig, stored)->isSelected());
}

TEST(SkinPicker, AStoredImageThatIsMissingShowsOnlyTheRemoveButton) {
    SheetRig rig;
    // The path is stored but no file is created there. The picker must keep offering removal and
    // replacement, which depend on the stored path, while the preview and the adjustments need an
    // image that exists.
    Settings::setSkinImagePath(rig.dir.filePath("moved-away.png"));
    Settings::setBgDimOverride(0.4);
    rig.make<SkinPicker>();

    EXPECT_TRUE(rig.isShown("移除自定义图片"));
    EXPECT_TRUE(rig.isShown("更换背景图片"));
    for (const char* hidden : {"自定义图片预览", "背景模糊", "背景压暗", "面板透明度", "恢复自动"})
        EXPECT_FALSE(rig.isShown(QString::fromUtf8(hidden))) << hidden;

    click(rig.named<QAbstractButton>("移除自定义图片"));
    EXPECT_EQ(Settings::skinImagePath(), QString());
    EXPECT_LT(Settings::bgDimOverride(), 0) << "removing the image resets the dimming";
    EXPECT_FALSE(rig.isShown("移除自定义图片"));
    EXPECT_TRUE(rig.isShown("选择自定义图片"));
}

TEST(SkinPicker, DimmingIsAutomaticUntilTheSliderMovesAndAgainAfterRestoring) {
    SheetRig rig;
    const QString path = rig.image(QColor(128, 128, 128));
    Settings::setSkinImagePath(path);
    rig.make<SkinPicker>();
    auto* slider = rig.named<QSlider>("背景压暗");
    ASSERT_NE(slider, nullptr);

    // The expected value comes from the shared cache, so the test does not fix the scrim formula.
    // It must exceed 0.2 because the slider starts at 20; a lower value would be clamped and the
    // comparison with the slider would fail.
    const double automatic = SkinImageCache::shared().autoScrim(path);
    ASSERT_GT(automatic, 0.2);
    EXPECT_EQ(valueText(rig, "dimValue"), "自动");
    EXPECT_EQ(slider->value(), std::lround(automatic * 100));
    EXPECT_FALSE(rig.isShown("恢复自动"));
    EXPECT_LT(Settings::bgDimOverride(), 0) << "showing the automatic value stores nothing";

    // setValue() signals only a real change, so this step relies on the automatic value not
    // already being 63. The slider counts in hundredths: 63 is stored as 0.63.
    slider->setValue(63); // as a drag does
    drainEvents();
    EXPECT_DOUBLE_EQ(Settings::bgDimOverride(), 0.63);
    EXPECT_EQ(valueText(rig, "dimValue"), "63%");
    EXPECT_TRUE(rig.isShown("恢复自动"));

    click(rig.named<QAbstractButton>("恢复自动"));
    // Restoring also moves the slider back to the automatic position. That move must not be taken
    // for a user's drag, or the override would be stored again at once.
    EXPECT_LT(Settings::bgDimOverride(), 0);
    EXPECT_EQ(valueText(rig, "dimValue"), "自动");
    EXPECT_FALSE(rig.isShown("恢复自动"));
    EXPECT_EQ(slider->value(), std::lround(automatic * 100));
}

TEST(SkinPicker, AnAutomaticDimmingBelowTheSliderRangeRestsAtItsMinimumWithoutBeingStored) {
    SheetRig rig;
    const QString path = rig.image(Qt::black);
    Settings::setSkinImagePath(path);
    ASSERT_DOUBLE_EQ(SkinImageCache::shared().autoScrim(path), 0.18);
    rig.make<SkinPicker>();

    // An automatic value of 0.18 asks for position 18, which the slider raises to its minimum of
    // 20. If that clamped position were written back, the override would become 0.20 and the
    // dimming would no longer be automatic.
    EXPECT_EQ(rig.named<QSlider>("背景压暗")->value(), 20);
    EXPECT_EQ(valueText(rig, "dimValue"), "自动");
    EXPECT_LT(Settings::bgDimOverride(), 0);
}

TEST(SkinPicker, ValueTextsAreTruncatedNotRounded) {
    struct Case {
        QString text;
        QString want;
    };
    // Truncation turns 0.456 into 45% and 0.999 into 99%, where rounding would give 46% and 100%.
    // Plain truncation is not enough either: 0.57 × 100 falls just under 57 in binary and would
    // show as 56%. A negative dimming is automatic however small it is, so -0.01 is not shown as a
    // percentage.
    const Case cases[] = {
        {SkinPicker::blurText(6), "6 px"},
        {SkinPicker::blurText(6.9), "6 px"},
        {SkinPicker::blurText(0), "0 px"},
        {SkinPicker::percentText(0.94), "94%"},
        {SkinPicker::dimText(0.456), "45%"},
        {SkinPicker::dimText(0.999), "99%"},
        {SkinPicker::dimText(-1), "自动"},
        {SkinPicker::dimText(-0.01), "自动"},
        // A slider step stays on its step although 0.29 × 100 is 28.99… in binary.
        {SkinPicker::percentText(0.29), "29%"},
        {SkinPicker::percentText(0.57), "57%"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.text, c.want);

    // And as the picker shows them.
    SheetRig rig;
    Settings::setSkinImagePath(rig.image(Qt::gray));
    Settings::setBgBlur(6);
    Settings::setPanelOpacity(0.94);
    Settings::setBgDimOverride(0.456);
    rig.make<SkinPicker>();
    EXPECT_EQ(valueText(rig, "blurValue"), "6 px");
    EXPECT_EQ(valueText(rig, "opacityValue"), "94%");
    EXPECT_EQ(valueText(rig, "dimValue"), "45%");
}

TEST(SkinPicker, TheSlidersStoreTheirValues) {
    SheetRig rig;
    // An image has to be active, since the sliders are shown only with one.
    Settings::setSkinImagePath(rig.image(Qt::gray));
    rig.make<SkinPicker>();
    QSignalSpy changed(&rig.ctx, &ui::ViewContext::settingChanged);

    rig.named<QSlider>("背景模糊")->setValue(13);
    rig.named<QSlider>("面板透明度")->setValue(71);
    drainEvents();
    EXPECT_EQ(Settings::bgBlur(), 13);
    EXPECT_DOUBLE_EQ(Settings::panelOpacity(), 0.71);
    EXPECT_EQ(valueText(rig, "blurValue"), "13 px");
    EXPECT_EQ(valueText(rig, "opacityValue"), "71%");
    // The exact list means one signal for each slider, in the order they were moved, and none for
    // the dimming, which was left alone.
    EXPECT_EQ(keys(changed), (QStringList{"bgBlur", "panelOpacity"}));
}

TEST(SkinPicker, TheImageChooserTakesImagesOnlyAndAConfirmedFileBecomesTheSkin) {
    SheetRig rig;
    Settings::setBgBlur(9);
    Settings::setBgDimOverride(0.33);
    auto& picker = rig.make<SkinPicker>();
    const QString file = rig.image(Qt::darkMagenta, "我的 背景.png");

    // Cancelling changes nothing.
    click(rig.named<QAbstractButton>("选择自定义图片"));
    // The click returns with the dialog still open, so the test can inspect and answer it from
    // here.
    QFileDialog* dialog = picker.imageDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->labelText(QFileDialog::Accept), "用作皮肤");
    EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFile);
    ASSERT_EQ(dialog->nameFilters().size(), 1);
    EXPECT_TRUE(dialog->nameFilters().first().contains("*.png"));
    EXPECT_TRUE(dialog->nameFilters().first().contains("*.jpg"));
    // A pattern list ending in "*.jpg)" does not contain "*)", whereas "(*)" and "*.*)" do.
    EXPECT_FALSE(dialog->nameFilters().first().contains("*)")) << "no catch-all pattern";
    dialog->reject();
    drainEvents();
    EXPECT_EQ(Settings::skinImagePath(), QString());

    click(rig.named<QAbstractButton>("选择自定义图片"));
    // The dialog is fetched again after the second click, as the earlier pointer belongs to the
    // one that was rejected.
    dialog = picker.imageDialog();
    ASSERT_NE(dialog, nullptr);
    // What the dialog reports when the user confirms a file.
    emit dialog->fileSelected(file);
    drainEvents();
    EXPECT_EQ(Settings::skinImagePath(), file) << "referred to in place";
    EXPECT_EQ(Settings::bgBlur(), 9);
    EXPECT_DOUBLE_EQ(Settings::bgDimOverride(), 0.33);
    EXPECT_TRUE(rig.isShown("自定义图片预览"));
    EXPECT_TRUE(rig.isShown("更换背景图片"));
}

TEST(SkinPicker, DoneAsksToClose) {
    SheetRig rig;
    auto& picker = rig.make<SkinPicker>();
    QSignalSpy closing(&picker, &SkinPicker::closeRequested);
    click(rig.named<QAbstractButton>("完成"));
    EXPECT_EQ(closing.count(), 1);
}

TEST(SkinButton, AClickAsksForThePicker) {
    SheetRig rig;
    rig.make<ui::SkinButton>();
    QSignalSpy asked(&rig.ctx, &ui::ViewContext::skinPickerRequested);
    // Here the rig's view is the button itself, not a sheet that contains it.
    auto* button = qobject_cast<QAbstractButton*>(rig.view.get());
    EXPECT_EQ(button->toolTip(), "更换皮肤");
    click(button);
    EXPECT_EQ(asked.count(), 1);
}

// The window may be shorter than the picker with its adjustments: the
// picker then scrolls, so "完成" stays reachable.
TEST(SkinPicker, ScrollsWhenTheWindowIsShorterThanThePicker) {
    SheetRig rig;
    Settings::setSkinImagePath(rig.image(Qt::gray));
    auto& picker = rig.make<SkinPicker>();
    // The picker must want more than the height it is given below, or there would be nothing to
    // scroll.
    ASSERT_GT(picker.sizeHint().height(), 508);
    EXPECT_EQ(picker.sizeHint().width(), SkinPicker::kWidth);
    picker.resize(SkinPicker::kWidth, 508);
    drainEvents();
    auto* scroll = picker.findChild<QScrollArea*>();
    ASSERT_NE(scroll, nullptr);
    EXPECT_GT(scroll->verticalScrollBar()->maximum(), 0);
    auto* done = rig.named<QAbstractButton>("完成");
    scroll->ensureWidgetVisible(done);
    drainEvents();
    // The button's rectangle is mapped into viewport coordinates, so the check fails even if only
    // part of it is cut off.
    const QRect inViewport(done->mapTo(scroll->viewport(), QPoint()), done->size());
    EXPECT_TRUE(scroll->viewport()->rect().contains(inViewport));
}
