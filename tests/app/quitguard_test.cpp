// Quitting and closing while recording, paused, saving and idle.

#include "app/window/mainwindow.h"
#include "app/window/quitguard.h"
#include "support/windowrig.h"
#include "ui/contentview.h"
#include "ui/recordingstate.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

namespace murmelo {
namespace {

using testing::answerNextAlert;
using testing::drainEvents;
using testing::waitUntil;

// Members are destroyed in reverse order, so the window goes before the guard and the backend it
// uses. Keep it declared after them.
class QuitGuardTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto s = Settings::open();
        s->clear();
        s->sync();
        guard.setQuit([this] { ++quits; });
        // The window's constructor takes the guard, so the guard learns of the window and its
        // callbacks only afterwards. rec() reaches the recorder through the window and must not be
        // called before this line.
        window = std::make_unique<MainWindow>(backend, nullptr, QStringList{"murmelo"}, guard);
        guard.setWindow(window.get());
        guard.setCloseWindow([this] { window->closeNow(); });
        guard.setSavingNotice([this](const QString& text) { notices << text; });
        rec().setTickerAutomatic(false);
        window->show();
        drainEvents();
    }
    // A test may end while still recording, as after a declined quit. Stopping and waiting for
    // idle keeps the window from being destroyed in the middle of a save. A paused recording also
    // counts as recording and is stopped too.
    void TearDown() override {
        if (rec().isRecording())
            rec().stop();
        waitUntil([&] { return rec().state() == RecorderState::idle; }, 30000);
    }

    Recorder& rec() { return window->content().recorder(); }
    // Reports failure by its result because gtest's ASSERT macros work only in functions returning
    // void; callers wrap the call in ASSERT_TRUE.
    bool record() {
        window->content().startRecording();
        if (!waitUntil([&] { return rec().isRecording() && backend->system->running(); }))
            return false;
        backend->system->deliver(100);
        return true;
    }

    std::shared_ptr<testing::FakeBackend> backend = std::make_shared<testing::FakeBackend>();
    QuitGuard guard;
    std::unique_ptr<MainWindow> window;
    int quits = 0;
    QStringList notices;
};

TEST_F(QuitGuardTest, QuitWhileIdleIsImmediateWithoutAnAlert) {
    QSignalSpy alerts(&guard, &QuitGuard::alertShown);
    EXPECT_EQ(guard.requestQuit(), QuitGuard::Reply::now);
    EXPECT_EQ(quits, 1);
    // Gives an alert that was put off to the event loop the chance to appear before the count is
    // taken.
    drainEvents();
    EXPECT_EQ(alerts.count(), 0);
}

TEST_F(QuitGuardTest, ContinueRecordingCancelsTheQuit) {
    ASSERT_TRUE(record());
    QString message;
    // Has to be arranged before requestQuit, which returns the user's choice and therefore does
    // not come back until the alert is answered.
    answerNextAlert(QStringLiteral("继续录音"), &message);
    EXPECT_EQ(guard.requestQuit(), QuitGuard::Reply::cancel);
    EXPECT_EQ(message, QStringLiteral("正在录音"));
    EXPECT_TRUE(rec().isRecording());
    drainEvents();
    EXPECT_EQ(quits, 0);
}

TEST_F(QuitGuardTest, StopAndQuitQuitsOnlyOnceTheSaveHasFinished) {
    ASSERT_TRUE(record());
    answerNextAlert(QStringLiteral("停止并退出"), nullptr);
    // With the reply "later" the guard takes the quit over: the recording is already stopped when
    // the call returns, but the quit callback waits for the end of the save.
    EXPECT_EQ(guard.requestQuit(), QuitGuard::Reply::later);
    EXPECT_FALSE(rec().isRecording());
    EXPECT_EQ(quits, 0);
    EXPECT_EQ(notices, QStringList{QStringLiteral("保存完成后退出")});
    ASSERT_TRUE(waitUntil([&] { return quits == 1; }, 30000));
    EXPECT_EQ(rec().state(), RecorderState::idle);
    EXPECT_TRUE(QFile::exists(rec().lastSaved()));
    // The notice is withdrawn by sending an empty text, so here the last entry counts and not the
    // whole list.
    EXPECT_EQ(notices.last(), QString());
}

TEST_F(QuitGuardTest, QuitWhilePausedSaysSoAndStaysPaused) {
    ASSERT_TRUE(record());
    rec().pause();
    ASSERT_TRUE(waitUntil([&] { return rec().isPaused(); }));
    QString message;
    answerNextAlert(QStringLiteral("继续录音"), &message);
    EXPECT_EQ(guard.requestQuit(), QuitGuard::Reply::cancel);
    EXPECT_EQ(message, QStringLiteral("录音处于暂停状态"));
    // Both hold at once: a pause is a state within a recording, which is why the guard still asks.
    EXPECT_TRUE(rec().isPaused());
    EXPECT_TRUE(rec().isRecording());
}

TEST_F(QuitGuardTest, QuitWhileSavingWaitsForTheSave) {
    ASSERT_TRUE(record());
    rec().stop();
    // The rest depends on this. Had the save already ended, the recorder would be idle and the
    // guard would reply "now".
    ASSERT_EQ(rec().state(), RecorderState::saving);
    QSignalSpy alerts(&guard, &QuitGuard::alertShown);
    EXPECT_EQ(guard.requestQuit(), QuitGuard::Reply::later);
    EXPECT_EQ(quits, 0);
    ASSERT_TRUE(waitUntil([&] { return quits == 1; }, 30000));
    EXPECT_TRUE(QFile::exists(rec().lastSaved()));
    // The recording is already over, so there is nothing left to ask the user.
    EXPECT_EQ(alerts.count(), 0);
}

TEST_F(QuitGuardTest, AQuitNobodyCanAnswerStopsSavesAndQuits) {
    ASSERT_TRUE(record());
    QSignalSpy alerts(&guard, &QuitGuard::alertShown);
    // No answer is arranged here, so the quit has to get by without an alert. The recording is
    // stopped before the call returns, and the quit follows the save.
    guard.requestQuitWithoutAsking();
    EXPECT_FALSE(rec().isRecording());
    ASSERT_TRUE(waitUntil([&] { return quits == 1; }, 30000));
    EXPECT_TRUE(QFile::exists(rec().lastSaved()));
    EXPECT_EQ(alerts.count(), 0);
}

TEST_F(QuitGuardTest, StopAndCloseKeepsTheWindowUntilTheSaveHasFinished) {
    ASSERT_TRUE(record());
    answerNextAlert(QStringLiteral("停止并关闭"), nullptr);
    // False means that the window refused the close event for now. It disappears later, when the
    // guard calls the closeNow callback from SetUp.
    EXPECT_FALSE(window->close());
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(notices, QStringList{QStringLiteral("保存完成后关闭窗口")});
    ASSERT_TRUE(waitUntil([&] { return !window->isVisible(); }, 30000));
    EXPECT_TRUE(QFile::exists(rec().lastSaved()));
    EXPECT_EQ(quits, 0);
}

TEST_F(QuitGuardTest, CloseWhileRecordingCanBeDeclined) {
    ASSERT_TRUE(record());
    QString message;
    answerNextAlert(QStringLiteral("继续录音"), &message);
    EXPECT_FALSE(window->close());
    EXPECT_EQ(message, QStringLiteral("正在录音"));
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(rec().isRecording());
}

TEST_F(QuitGuardTest, CloseWhileIdleClosesAtOnce) {
    EXPECT_TRUE(window->close());
    EXPECT_FALSE(window->isVisible());
}

} // namespace
} // namespace murmelo
