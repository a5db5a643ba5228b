/*
 * Holds back a quit or close until RecordingState is idle. A request during a recording first asks
 * the user, then signals the recorder to stop and sets a waiting flag. Each state change runs
 * checkIdle(), which carries out the waiting request once nothing is recorded or saved. The asking
 * flag turns away further interactive requests while the alert's own event loop is running.
 */
#include "app/window/quitguard.h"

#include "ui/recordingstate.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

namespace murmelo {

using ui::AppNotifications;
using ui::RecordingState;

QuitGuard::QuitGuard(QObject* parent)
    : QObject(parent)
    , quit_([] { QCoreApplication::quit(); }) {
    connect(&RecordingState::shared(), &RecordingState::changed, this, &QuitGuard::checkIdle);
}

QString QuitGuard::alertMessage() {
    return RecordingState::shared().isPaused() ? tr("录音处于暂停状态") : tr("正在录音");
}

// exec() runs a nested event loop, so the recording state can change before this returns. Callers
// read it again afterwards.
bool QuitGuard::askToStop(Target target) {
    const bool quitting = target == Target::quit;
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Murmelo"), alertMessage(),
                    QMessageBox::NoButton, window_);
    box.setInformativeText(quitting ? tr("退出会丢失当前录音。是否先停止并保存？")
                                    : tr("关闭窗口会丢失当前录音。是否先停止并保存？"));
    QPushButton* stop =
        box.addButton(quitting ? tr("停止并退出") : tr("停止并关闭"), QMessageBox::AcceptRole);
    QPushButton* keep = box.addButton(tr("继续录音"), QMessageBox::RejectRole);
    // Enter and Escape both keep the recording; only an explicit click or choice of the other
    // button stops it.
    box.setDefaultButton(keep);
    box.setEscapeButton(keep);
    if (window_) {
        window_->raise();
        window_->activateWindow();
    }
    asking_ = true;
    // Queued so that it is delivered inside exec(), when the alert is already open.
    QMetaObject::invokeMethod(this, &QuitGuard::alertShown, Qt::QueuedConnection);
    box.exec();
    asking_ = false;
    return box.clickedButton() == static_cast<QAbstractButton*>(stop);
}

QuitGuard::Reply QuitGuard::requestQuit() {
    if (asking_)
        return Reply::cancel;
    if (waitingQuit_)
        return Reply::later;
    RecordingState& state = RecordingState::shared();
    if (state.isIdle()) {
        finishQuit();
        return Reply::now;
    }
    // While a save is running this is skipped, and the request simply waits below.
    if (state.isRecording()) {
        if (!askToStop(Target::quit))
            return Reply::cancel;
        // The recording may have ended by itself while the alert was open.
        if (RecordingState::shared().isRecording())
            emit AppNotifications::shared().stopRecordingRequested();
    }
    completeWhenIdle(Target::quit);
    // If the state is already idle, completeWhenIdle() has quit and cleared the flag, which makes
    // the answer `now`.
    return waitingQuit_ ? Reply::later : Reply::now;
}

void QuitGuard::requestQuitWithoutAsking() {
    if (RecordingState::shared().isRecording())
        emit AppNotifications::shared().stopRecordingRequested();
    completeWhenIdle(Target::quit);
}

bool QuitGuard::windowShouldClose() {
    if (asking_)
        return false;
    RecordingState& state = RecordingState::shared();
    if (state.isIdle() && !isWaiting())
        return true;
    // The pending request finishes the job, so a repeated click on close neither asks nor closes
    // early.
    if (isWaiting())
        return false;
    if (state.isRecording()) {
        if (!askToStop(Target::close))
            return false;
        if (RecordingState::shared().isRecording())
            emit AppNotifications::shared().stopRecordingRequested();
    }
    // Ended during the alert: the close under way may proceed, without a second one through
    // close_.
    if (RecordingState::shared().isIdle())
        return true;
    completeWhenIdle(Target::close);
    return false;
}

void QuitGuard::completeWhenIdle(Target target) {
    if (target == Target::quit)
        waitingQuit_ = true;
    else
        waitingClose_ = true;
    if (notice_ && !RecordingState::shared().isIdle())
        notice_(target == Target::quit ? tr("保存完成后退出") : tr("保存完成后关闭窗口"));
    checkIdle();
}

void QuitGuard::checkIdle() {
    if (!isWaiting() || !RecordingState::shared().isIdle())
        return;
    const bool quit = waitingQuit_;
    const bool close = waitingClose_;
    // Cleared before the callbacks, so a state change or request they cause does not complete the
    // same wait twice. When both were waiting, quitting covers the close.
    waitingQuit_ = waitingClose_ = false;
    if (notice_)
        notice_(QString());
    if (quit)
        finishQuit();
    else if (close && close_)
        close_();
}

void QuitGuard::finishQuit() {
    if (quit_)
        quit_();
}

} // namespace murmelo
