/*
 * Checks the footer that shows the recordings folder and offers buttons to choose or open it. The
 * footer takes the folder from a replaceable source function and reads it again when the context
 * announces the outputFolder setting. Its buttons do no work themselves but emit requests on the
 * context, which the tests count with signal spies.
 */
#include "columnrig.h"
#include "storage/folderaccess.h"
#include "ui/settings/footer.h"
#include "ui/widgets/elidedlabel.h"

#include <QSignalSpy>
#include <QTest>

using namespace murmelo;
using namespace murmelo::testing;

namespace {

// The members are built in the order written, each from the one before it: backend, recorder,
// context, footer. Reordering them would hand out references to objects not yet constructed.
struct FooterRig {
    FooterRig() {
        resetSettings();
        // 286 is the column width that the long-path test holds the footer to.
        footer.resize(286, footer.sizeHint().height());
        footer.show();
        drainEvents();
    }
    std::shared_ptr<FakeBackend> backend = std::make_shared<FakeBackend>();
    Recorder recorder{backend};
    ui::ViewContext ctx{recorder};
    ui::Footer footer{ctx};
};

} // namespace

TEST(Footer, ShowsWhereRecordingsGoAndFollowsTheFolderSetting) {
    FooterRig rig;
    EXPECT_EQ(rig.footer.folderText(), FolderAccess::shared().target());
    QString folder = "/srv/audio/first";
    // The source captures the variable by reference, so assigning to folder changes what the
    // footer would read, but not what it shows until it reads again.
    rig.footer.setFolderSource([&] { return folder; });
    EXPECT_EQ(rig.footer.folderText(), "/srv/audio/first");
    folder = "/srv/audio/second";
    emit rig.ctx.settingChanged("outputFolder");
    EXPECT_EQ(rig.footer.folderText(), "/srv/audio/second");
    folder = "/srv/audio/third";
    emit rig.ctx.settingChanged("micMode");
    EXPECT_EQ(rig.footer.folderText(), "/srv/audio/second") << "other keys leave it";
}

TEST(Footer, LongPathIsShortenedInTheMiddleOnOneLine) {
    FooterRig rig;
    const QString path = "/home/someone/Music/Recordings/2026/Interviews and podcasts/"
                         "Season 3 — a very long folder name indeed/最终版本";
    rig.footer.setFolderSource([&] { return path; });
    auto* label = findNamed<ui::ElidedLabel>(&rig.footer, "保存位置");
    ASSERT_NE(label, nullptr);
    const QString drawn = label->displayedText();
    // The ellipsis must fall inside the path, leaving both the root and the last folder readable;
    // the tooltip keeps the full path.
    EXPECT_TRUE(drawn.contains(QChar(0x2026))) << drawn.toStdString();
    EXPECT_TRUE(drawn.startsWith("/home")) << drawn.toStdString();
    EXPECT_TRUE(drawn.endsWith("最终版本")) << drawn.toStdString();
    EXPECT_GE(label->height(), label->fontMetrics().height());
    EXPECT_LT(label->height(), 2 * label->fontMetrics().height()) << "one line";
    EXPECT_EQ(label->toolTip(), path);
    // The minimum width must not grow with the text, or a long folder name would push the column
    // wider.
    EXPECT_LE(rig.footer.minimumSizeHint().width(), 286) << "never widens the column";
}

TEST(Footer, ButtonsAskTheWindowToChooseOrOpen) {
    FooterRig rig;
    QSignalSpy choose(&rig.ctx, &ui::ViewContext::chooseFolderRequested);
    QSignalSpy open(&rig.ctx, &ui::ViewContext::openFolderRequested);
    QTest::mouseClick(findNamed<QAbstractButton>(&rig.footer, "选择…"), Qt::LeftButton);
    EXPECT_EQ(choose.count(), 1);
    // Both spies exist before the first click, so a button that emits the wrong request is
    // noticed.
    EXPECT_EQ(open.count(), 0);
    QTest::mouseClick(findNamed<QAbstractButton>(&rig.footer, "打开"), Qt::LeftButton);
    EXPECT_EQ(open.count(), 1);
    for (const char* name : {"选择…", "打开"})
        EXPECT_GE(findNamed<QWidget>(&rig.footer, name)->width(), 58) << name;
}
