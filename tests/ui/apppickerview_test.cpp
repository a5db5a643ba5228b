/*
 * Drives the application picker through PickerRig, which records picked ids and counts refreshes
 * in place of a real owner. Rows are found by accessible name and clicked, or grabbed as images
 * whose pixels are counted by colour. Image checks compare a row that should have the mark or icon
 * with one that should not, so a colour that is there anyway can't pass for it.
 */
#include "columnrig.h"
#include "ui/sheets/apppickerview.h"
#include "ui/widgets/iconcache.h"

#include <QDir>
#include <QImage>
#include <QLabel>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QTest>

using namespace murmelo;
using namespace murmelo::testing;
using ui::AppPickerView;

namespace {

// The order of the members matters: view comes last because its constructor takes a pointer to
// icons and callbacks that write to picked and refreshes. Members are destroyed in reverse, so
// view also goes before the things it points to.
struct PickerRig {
    explicit PickerRig(QList<AppEntry> apps, QString selected = {}, bool withRefresh = true)
        : icons(QStringList{dataDir.path()})
        , view(
              std::move(apps), std::move(selected), [this](const QString& id) { picked << id; },
              withRefresh ? std::function<void()>([this] { ++refreshes; })
                          : std::function<void()>(),
              SkinPalette::derive("forest", {}, 0.94), nullptr, &icons) {
        // The view is shown first because rows() counts visible buttons only, and a child of a
        // hidden window is never visible.
        view.show();
        drainEvents();
    }

    QAbstractButton* row(const QString& name) const {
        return findNamed<QAbstractButton>(&view, name);
    }
    QList<QAbstractButton*> rows() const {
        QList<QAbstractButton*> out;
        // Being checkable tells a row from the refresh button, which is why the empty list has no
        // rows though that button is there.
        for (auto* b : view.findChildren<QAbstractButton*>())
            if (b->isCheckable() && b->isVisible())
                out << b;
        return out;
    }
    /// The row as drawn.
    QImage image(QAbstractButton* r) const { return r->grab().toImage(); }

    QTemporaryDir dataDir;
    ui::IconCache icons;
    QStringList picked;
    int refreshes = 0;
    AppPickerView view;
};

// Pixels of `img` inside `area` close to `color`.
int pixelsNear(const QImage& img, const QRect& area, const QColor& color) {
    int n = 0;
    // Clipping keeps pixelColor() within the image. An area wholly outside it becomes an empty
    // rectangle, and the count is 0.
    const QRect r = area.intersected(img.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) {
            // Each channel must be less than 40 off. Against pure red, (216, 39, 39) counts and
            // (215, 0, 0) does not.
            const QColor c = img.pixelColor(x, y);
            if (std::abs(c.red() - color.red()) < 40 && std::abs(c.green() - color.green()) < 40 &&
                std::abs(c.blue() - color.blue()) < 40)
                ++n;
        }
    return n;
}

// Pixels of `img` inside `area` that differ from the background colour.
int inkedPixels(const QImage& img, const QRect& area, const QColor& background) {
    const QRect r = area.intersected(img.rect());
    // Faint edges within the tolerance of 40 count as background, so this gives fewer pixels than
    // were really touched.
    return r.width() * r.height() - pixelsNear(img, r, background);
}

QString longName() {
    return QStringLiteral("一个名字非常非常长的音乐播放器应用程序（测试版本 2026 年冬季更新）"
                          " with an English tail that goes on and on");
}

} // namespace

TEST(AppPicker, EmptyListShowsTheEmptyStateAndStillOffersRefresh) {
    PickerRig rig({});
    EXPECT_TRUE(shown(findNamed<QWidget>(&rig.view, "选择要录制的 App"), &rig.view) ||
                rig.view.accessibleName() == "选择要录制的 App");
    bool emptyText = false;
    for (QLabel* l : rig.view.findChildren<QLabel*>())
        emptyText |= l->text() == "没有可选的 App" && l->isVisible();
    EXPECT_TRUE(emptyText);
    EXPECT_FALSE(rig.view.findChild<QScrollArea*>()->isVisible()) << "no scroll area";
    EXPECT_TRUE(rig.rows().isEmpty());
    auto* refresh = findNamed<QAbstractButton>(&rig.view, "刷新列表");
    ASSERT_NE(refresh, nullptr);
    QTest::mouseClick(refresh, Qt::LeftButton);
    EXPECT_EQ(rig.refreshes, 1);

    // Without a refresh callback the view gets an empty std::function and must leave the button
    // out.
    PickerRig without({}, {}, false);
    EXPECT_EQ(findNamed<QAbstractButton>(&without.view, "刷新列表"), nullptr);
}

TEST(AppPicker, MarksOnlyTheChosenListedApplication) {
    const QList<AppEntry> apps = {{"mpv", "mpv"}, {"firefox", "Firefox"}};
    struct Case {
        const char* selected;
        const char* marked;
    };
    // The cases are a chosen id that isn't listed, no choice, and a listed one. The choice is
    // given as an id, firefox, while the row is known by its name, Firefox.
    for (const Case c : {Case{"vlc", nullptr}, Case{"", nullptr}, Case{"firefox", "Firefox"}}) {
        SCOPED_TRACE(c.selected);
        PickerRig rig(apps, c.selected);
        // Without this check the loop below would pass on an empty list.
        ASSERT_EQ(rig.rows().size(), 2);
        for (QAbstractButton* r : rig.rows())
            EXPECT_EQ(r->isChecked(), c.marked && r->accessibleName() == c.marked)
                << r->accessibleName().toStdString();
    }
}

TEST(AppPicker, ClickingARowPicksItsIdWithoutMarkingItItself) {
    PickerRig rig({{"mpv", "mpv"}, {"firefox", "Firefox"}}, "mpv");
    QTest::mouseClick(rig.row("Firefox"), Qt::LeftButton);
    EXPECT_EQ(rig.picked, QStringList({"firefox"}));
    EXPECT_FALSE(rig.row("Firefox")->isChecked()) << "the owner decides what is chosen";

    // The owner's redraw from inside the click replaces the rows safely.
    rig.view.setApps({{"firefox", "Firefox"}}, "firefox");
    drainEvents();
    ASSERT_EQ(rig.rows().size(), 1);
    EXPECT_TRUE(rig.rows().front()->isChecked());
}

// The checkmark keeps its place at the end of the row however long the name.
TEST(AppPicker, LongNameLeavesTheCheckmarkVisible) {
    const QColor accent = SkinPalette::derive("forest", {}, 0.94).skin.accent;
    PickerRig marked({{"player", longName().toStdString()}}, "player");
    // The chosen id matches no row, so this one has the same long name but no mark. It shows that
    // accent pixels at the end of a row come from the checkmark and not from the text.
    PickerRig plain({{"player", longName().toStdString()}}, "other");
    QAbstractButton* row = marked.row(longName());
    ASSERT_NE(row, nullptr);
    EXPECT_LE(row->width(), 240);
    // The last 26 pixels of the row: x from 214 to 239 when it is 240 wide.
    const QRect checkArea(row->width() - 26, 0, 26, row->height());
    EXPECT_GT(pixelsNear(marked.image(row), checkArea, accent), 6);
    EXPECT_EQ(pixelsNear(plain.image(plain.row(longName())), checkArea, accent), 0);
}

// Without any icon the row shows the generic application symbol; with one,
// the application's own icon.
TEST(AppPicker, IconOrGenericSymbol) {
    // Neither entry names an icon and the rig's data folder is still empty, so there is nothing to
    // load.
    PickerRig rig({{"gone", "Gone App"}, {"mpv", "mpv"}});
    const QColor background =
        AppPickerView::backgroundColor(SkinPalette::derive("forest", {}, 0.94));
    const QRect iconArea(12, 0, 18, 30);
    QAbstractButton* gone = rig.row("Gone App");
    EXPECT_GT(
        inkedPixels(rig.image(gone), QRect(12, (gone->height() - 18) / 2, 18, 18), background), 10)
        << "a symbol is drawn, the place is not blank";

    QImage red(32, 32, QImage::Format_ARGB32);
    red.fill(Qt::red);
    const QString png = rig.dataDir.filePath("mpv.png");
    ASSERT_TRUE(red.save(png));
    // The entry carries the full path because withIcon has an empty data folder of its own. The
    // file lies in rig's folder, so rig must still exist here.
    PickerRig withIcon({{"mpv", "mpv", png.toStdString()}});
    QAbstractButton* mpv = withIcon.row("mpv");
    // The 18 by 18 square holds 324 pixels, so more than 200 red ones mean that the icon fills
    // most of it, with some left over for soft edges. In a row 30 high the square starts at y = 6.
    EXPECT_GT(pixelsNear(withIcon.image(mpv), QRect(12, (mpv->height() - 18) / 2, 18, 18), Qt::red),
              200);
    // The row without an icon has no red, so the red counted above is the icon's.
    EXPECT_EQ(pixelsNear(rig.image(gone), iconArea, Qt::red), 0);
}
