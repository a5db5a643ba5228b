// The window's chrome: first size, screens, title strip, buttons, shortcuts.

#include "app/window/mainwindow.h"
#include "app/window/quitguard.h"
#include "support/windowrig.h"
#include "ui/contentview.h"
#include "ui/recordingstate.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>
#include <optional>

namespace murmelo {
namespace {

using testing::drainEvents;
using testing::waitUntil;

// Width and height are raised separately: 900x500 keeps its width and becomes 900x560, while
// 840x560 is already large enough and stays.
TEST(FirstSize, IsEnlargedToAtLeast840By560) {
    struct Case {
        QSize in, out;
    };
    const Case cases[] = {
        {{800, 500}, {840, 560}}, {{900, 500}, {900, 560}}, {{820, 600}, {840, 600}},
        {{900, 600}, {900, 600}}, {{760, 540}, {840, 560}}, {{840, 560}, {840, 560}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MainWindow::enlargedFirstSize(c.in), c.out)
            << c.in.width() << "x" << c.in.height();
}

// The screens stand side by side, the second one covering x 1920 to 3199 and y 0 to 1023. Any
// overlap counts as on screen: the frame at 3100,1000 shows just 100 by 24 pixels and still stays.
// The one at 100,1100 starts below the first screen's 1080 rows and ends left of the second, so it
// has to move.
TEST(FirstSize, OnlyAWindowOffEveryScreenIsMoved) {
    const QList<QRect> screens{QRect(0, 0, 1920, 1080), QRect(1920, 0, 1280, 1024)};
    struct Case {
        QRect frame;
        bool onScreen;
    };
    const Case cases[] = {
        {QRect(100, 100, 860, 568), true},     {QRect(1800, 900, 860, 568), true},
        {QRect(3100, 1000, 860, 568), true},   {QRect(4000, 100, 860, 568), false},
        {QRect(-2000, -900, 860, 568), false}, {QRect(100, 1100, 860, 568), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MainWindow::isOnSomeScreen(c.frame, screens), c.onScreen)
            << c.frame.x() << "," << c.frame.y();
}

// Each test makes its own window as a local variable. It is destroyed when the test body ends,
// before the fixture's members, so the guard and the backend it was given outlive it.
class WindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Settings kept from an earlier test could change how a window starts, so the store is
        // emptied and synced before one is made.
        auto s = Settings::open();
        s->clear();
        s->sync();
        // Counts the quits instead of ending the program, which would take the whole test run with
        // it.
        guard.setQuit([this] { ++quits; });
    }
    // The list starts with the program's name, as the real arguments do. The window needs the
    // guard in its constructor, so the guard can be told of the window only afterwards.
    std::unique_ptr<MainWindow> make(QStringList args = {"murmelo"}) {
        auto w = std::make_unique<MainWindow>(backend, nullptr, args, guard);
        guard.setWindow(w.get());
        return w;
    }
    std::shared_ptr<testing::FakeBackend> backend = std::make_shared<testing::FakeBackend>();
    QuitGuard guard;
    int quits = 0;
};

TEST_F(WindowTest, ASmallFirstSizeIsEnlargedAQuarterSecondAfterShowing) {
    auto w = make();
    // Lowered first, because the window's own minimum is 760x540 and would hold a resize to
    // 800x500 at a height of 540.
    w->setMinimumSize(100, 100);
    w->resize(800, 500);
    w->show();
    // Right after show the requested size still stands. The enlargement arrives through the event
    // loop, so the next check waits for it.
    EXPECT_EQ(w->size(), QSize(800, 500));
    EXPECT_TRUE(waitUntil([&] { return w->size() == QSize(840, 560); }, 3000));
}

TEST_F(WindowTest, SizeOptionResizesTheWindowAfterStartUp) {
    auto w = make({"murmelo", "--size", "900x600"});
    w->show();
    EXPECT_TRUE(waitUntil([&] { return w->size() == QSize(900, 600); }, 3000));
}

TEST_F(WindowTest, IsFramelessWithNamedWindowButtons) {
    auto w = make();
    w->show();
    drainEvents();
    EXPECT_TRUE(w->windowFlags() & Qt::FramelessWindowHint);
    // A frameless window gets no buttons from the window system and has to bring its own, which
    // are looked up here by name among all descendants.
    QStringList names;
    for (auto* b : w->findChildren<QAbstractButton*>())
        names << b->accessibleName();
    for (const char* name : {"最小化", "最大化", "关闭"})
        EXPECT_TRUE(names.contains(QString::fromUtf8(name))) << name;
    EXPECT_EQ(w->minimumSize(), QSize(760, 540));
}

// Screen readers and the tests find every control by its name: its visible
// text, or what it does where it shows only a symbol.
TEST_F(WindowTest, EveryControlHasAnAccessibleName) {
    auto w = make();
    w->show();
    drainEvents();
    int controls = 0;
    for (QWidget* child : w->findChildren<QWidget*>()) {
        // A widget that takes the focus counts as a control too, so a hand-drawn one with none of
        // the usual base classes is not missed.
        const bool control =
            qobject_cast<QAbstractButton*>(child) || qobject_cast<QAbstractSlider*>(child) ||
            qobject_cast<QComboBox*>(child) || qobject_cast<QLineEdit*>(child) ||
            qobject_cast<QAbstractSpinBox*>(child) || child->focusPolicy() != Qt::NoFocus;
        // isVisibleTo tells whether the child would show together with the window, so controls
        // hidden on purpose need no name.
        if (!control || !child->isVisibleTo(w.get()))
            continue;
        ++controls;
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(child);
        ASSERT_NE(a, nullptr);
        EXPECT_FALSE(a->text(QAccessible::Name).isEmpty())
            << child->metaObject()->className() << " " << child->objectName().toStdString();
    }
    // Without a lower bound the test would pass when the search finds nothing. Three is the number
    // of window buttons named in the test above.
    EXPECT_GE(controls, 3);
}

TEST_F(WindowTest, DoubleClickOnTheTitleStripMaximises) {
    auto w = make();
    w->show();
    drainEvents();
    // The click goes to the content view, which reaches up under the title strip; y 15 lies inside
    // the strip and y 200 below it.
    QTest::mouseDClick(&w->content(), Qt::LeftButton, {}, QPoint(400, 15));
    EXPECT_TRUE(waitUntil([&] { return w->isMaximized(); }, 2000));
    // Below the strip the background is not a title bar.
    w->showNormal();
    // The window has to be back at its normal size before the second click, or a maximised state
    // left from the first would be taken for its result.
    drainEvents();
    QTest::mouseDClick(&w->content(), Qt::LeftButton, {}, QPoint(400, 200));
    drainEvents();
    EXPECT_FALSE(w->isMaximized());
}

// Calls back when the object it filters is hidden.
class OnHide : public QObject {
public:
    explicit OnHide(std::function<void()> f)
        : f_(std::move(f)) {}
    // A filter runs before the object handles the event, so f_ sees things as they are at the
    // moment of hiding. Returning false passes the event on, and the object hides as usual.
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Hide)
            f_();
        return false;
    }

private:
    std::function<void()> f_;
};

TEST_F(WindowTest, TheCloseButtonGoesThroughTheGuard) {
    auto w = make();
    QStringList notices;
    guard.setCloseWindow([&] { w->closeNow(); });
    guard.setSavingNotice([&](const QString& text) { notices << text; });
    Recorder& rec = w->content().recorder();
    rec.setTickerAutomatic(false);
    w->show();
    drainEvents();
    // Looked up by accessible name and pressed through the accessibility interface, as a screen
    // reader would do it. Qt owns the interface, so it is not deleted here.
    QAccessibleInterface* close = nullptr;
    for (auto* b : w->findChildren<QAbstractButton*>())
        if (auto* a = QAccessible::queryAccessibleInterface(b);
            a && a->text(QAccessible::Name) == QStringLiteral("关闭"))
            close = a;
    ASSERT_NE(close, nullptr);
    ASSERT_NE(close->actionInterface(), nullptr);

    w->content().startRecording();
    // The recorder's state alone does not show that the backend's stream has started, and the
    // sound delivered next needs both.
    ASSERT_TRUE(waitUntil([&] { return rec.isRecording() && backend->system->running(); }));
    backend->system->deliver(100);
    // While recording the guard asks first; stopping keeps the window up until saved.
    std::optional<bool> savedAtHide;
    // Takes its reading at the instant of hiding. A check after the wait below could not tell a
    // window that closed too early from one that closed in time, since the save might have
    // finished in between.
    OnHide onHide([&] {
        savedAtHide = rec.state() == RecorderState::idle && QFile::exists(rec.lastSaved());
    });
    w->installEventFilter(&onHide);
    QString message;
    // Arranged before the press, so that an answer is ready when the alert comes up. The alert's
    // text lands in message, which also serves as the sign that it was shown.
    testing::answerNextAlert(QStringLiteral("停止并关闭"), &message);
    // A pressed button clicks a moment later.
    close->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    ASSERT_TRUE(waitUntil([&] { return !message.isEmpty(); }));
    EXPECT_EQ(message, QStringLiteral("正在录音"));
    EXPECT_EQ(notices, QStringList{QStringLiteral("保存完成后关闭窗口")});
    ASSERT_TRUE(waitUntil([&] { return !w->isVisible(); }, 30000));
    EXPECT_EQ(savedAtHide, std::optional<bool>(true)) << "closed only once the save finished";
    EXPECT_EQ(rec.state(), RecorderState::idle);
    EXPECT_TRUE(QFile::exists(rec.lastSaved()));
    // Closing ends with the window gone; the quit callback is a separate path and has to stay
    // unused.
    EXPECT_EQ(quits, 0);
}

TEST_F(WindowTest, TheAboutNotificationShowsTheAboutSheetOnce) {
    auto w = make();
    w->content().setSheetFactory(ui::ContentView::Sheet::about, [](ui::ViewContext&) {
        return new QLabel(QStringLiteral("关于Murmelo"));
    });
    w->show();
    drainEvents();
    // The signal reaches the window directly, so the sheet is there without a turn of the event
    // loop.
    emit ui::AppNotifications::shared().showAbout();
    QWidget* sheet = w->content().currentSheet();
    ASSERT_NE(sheet, nullptr);
    emit ui::AppNotifications::shared().showAbout();
    // The same pointer shows that the second request left the open sheet alone instead of
    // replacing it with a new one.
    EXPECT_EQ(w->content().currentSheet(), sheet);
}

TEST_F(WindowTest, CtrlQAsksTheGuardAndCtrlIShowsAbout) {
    auto w = make();
    int abouts = 0;
    w->content().setSheetFactory(ui::ContentView::Sheet::about, [&](ui::ViewContext&) {
        ++abouts;
        return new QLabel(QStringLiteral("关于Murmelo"));
    });
    w->show();
    w->activateWindow();
    drainEvents();
    QTest::keyClick(w.get(), Qt::Key_I, Qt::ControlModifier);
    EXPECT_EQ(abouts, 1);
    QTest::keyClick(w.get(), Qt::Key_Q, Qt::ControlModifier);
    // Nothing is being recorded, so the guard quits without an alert and the count has changed by
    // the time the key click returns.
    EXPECT_EQ(quits, 1);
    // No command opens a second window.
    QTest::keyClick(w.get(), Qt::Key_N, Qt::ControlModifier);
    int windows = 0;
    // Searches the whole application, as a second window would be a top-level widget of its own
    // and not a child of w.
    for (QWidget* top : QApplication::topLevelWidgets())
        windows += qobject_cast<MainWindow*>(top) && top->isVisible() ? 1 : 0;
    EXPECT_EQ(windows, 1);
}

} // namespace
} // namespace murmelo
