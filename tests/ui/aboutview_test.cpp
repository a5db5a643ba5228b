/*
 * Builds the about sheet in a SheetRig and searches its child widgets for the texts, link and
 * sizes a user would see. Expected texts come partly from AboutView, Recorder and versionString()
 * and partly from literals here, so a change of wording in the notes must be made in kNotes too.
 * Each test makes its own rig and sheet.
 */
#include "sheetrig.h"
#include "ui/deck/deckformat.h"
#include "ui/sheets/aboutview.h"
#include "ui/widgets/wraplabel.h"

#include <QLabel>
#include <QSignalSpy>

using namespace murmelo;
using namespace murmelo::testing;
using ui::AboutView;

namespace {

// isVisibleTo() asks whether the label would show if root did, so root itself needn't be on
// screen, while a label hidden on its own account doesn't count.
bool showsLabel(const QWidget* root, const QString& text) {
    for (QLabel* l : root->findChildren<QLabel*>())
        if (l->text() == text && l->isVisibleTo(root))
            return true;
    return false;
}

const char* const kNotes[] = {
    "本应用只采集声音，不采集、不保存任何画面内容。",
    "录音文件全部保存在本机，不上传、不联网传输。",
    "请勿将录制内容用于再分发或商业用途。",
    "本应用与任何音乐或内容平台无关联，录制内容的使用请遵守相关平台条款与著作权法。",
};

} // namespace

TEST(AboutView, ShowsTheNameVersionRowsNotesAndRightsNotice) {
    // Registered before the sheet is made, so that libpulse is among the libraries by the time the
    // rows are compared.
    Recorder::registerSoundServerLibrary({"libpulse", "16.1", "LGPL 2.1+", {}});
    SheetRig rig;
    auto& about = rig.make<AboutView>();

    EXPECT_TRUE(showsLabel(&about, "Murmelo"));
    // The same text as the deck's version line.
    EXPECT_TRUE(showsLabel(&about, ui::versionString()));
    EXPECT_TRUE(ui::versionString().startsWith("版本 1.0.0（"));
    for (const char* title : {"作者", "官网", "第三方组件"})
        EXPECT_TRUE(showsLabel(&about, QString::fromUtf8(title))) << title;
    EXPECT_TRUE(showsLabel(&about, AboutView::author()));
    EXPECT_FALSE(AboutView::author().isEmpty());
    EXPECT_TRUE(showsLabel(&about, AboutView::rightsNotice()));
    EXPECT_TRUE(AboutView::rightsNotice().contains(AboutView::author()));

    // Every library the build loads, with its licence: Qt, the sound-server
    // client, LAME and FFmpeg.
    QStringList names;
    for (const LibraryVersion& lib : Recorder::libraryVersions()) {
        names << QString::fromStdString(lib.name);
        EXPECT_FALSE(lib.licence.empty()) << lib.name;
        EXPECT_TRUE(showsLabel(&about, QString::fromStdString(lib.label()))) << lib.label();
    }
    // Compares order as well as names, so an added, missing or moved library fails here.
    EXPECT_EQ(names, (QStringList{"Qt", "libpulse", "LAME", "FFmpeg"}));

    for (const char* text : kNotes)
        EXPECT_TRUE(shown(findNamed<ui::WrapLabel>(&about, QString::fromUtf8(text)), &about))
            << text;

    QSignalSpy closing(&about, &AboutView::closeRequested);
    click(findNamed<QAbstractButton>(&about, "关闭"));
    EXPECT_EQ(closing.count(), 1);
}

TEST(AboutView, TheWebSiteIsALinkToTheProjectsAddress) {
    SheetRig rig;
    auto& about = rig.make<AboutView>();
    ASSERT_TRUE(AboutView::homepage().startsWith("https://"));
    QLabel* link = nullptr;
    // The label's text holds the link as markup, so the anchor tag tells it from the plain labels.
    for (QLabel* l : about.findChildren<QLabel*>())
        if (l->text().contains("<a href="))
            link = l;
    ASSERT_NE(link, nullptr);
    EXPECT_TRUE(link->openExternalLinks());
    EXPECT_TRUE(link->text().contains("href=\"" + AboutView::homepage()));
    EXPECT_EQ(link->accessibleName(), "Murmelo · " + QUrl(AboutView::homepage()).host());
}

TEST(AboutView, TheLongFourthNoteWrapsInsideTheContentWidth) {
    SheetRig rig;
    auto& about = rig.make<AboutView>();
    EXPECT_EQ(about.width(), 380);
    EXPECT_GE(about.height(), 430);
    auto* note = findNamed<ui::WrapLabel>(&about, QString::fromUtf8(kNotes[3]));
    ASSERT_NE(note, nullptr);
    EXPECT_GE(note->lineCount(), 2);
    EXPECT_GE(note->height(), note->heightForWidth(note->width())) << "never cut";
    const QRect inSheet(note->mapTo(&about, QPoint()), note->size());
    // A 380 wide sheet less 22 on each side leaves 336. QRect::right() is left + width - 1, so a
    // note at 22 that is 336 wide ends at 357, within the limit of 358.
    EXPECT_LE(inSheet.right(), about.width() - 22);
    EXPECT_LE(inSheet.width(), 336);
    // Nothing below overlaps it: the footer starts under the note.
    auto* close = findNamed<QAbstractButton>(&about, "关闭");
    // bottom() is the note's last row of pixels, so the button must start at least one row further
    // down.
    EXPECT_GT(close->mapTo(&about, QPoint()).y(), inSheet.bottom());
}
