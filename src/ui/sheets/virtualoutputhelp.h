#pragma once

#include <QList>
#include <QWidget>

class QLabel;
class QPushButton;

namespace murmelo::ui {

class ViewContext;
class WrapLabel;

/// The sheet that explains the silent virtual output "不外放" needs when the
/// sound server does not let Murmelo create it: a title, three numbered
/// steps with the command that creates it by hand, and the buttons
/// "复制命令" (the command to the clipboard), "取消" and "重新检测".
///
/// "重新检测" probes on the recorder's worker; the answer sets
/// `ctx.hasVirtualSink`, and when the output is there it turns "不外放" on
/// and asks to close the sheet, otherwise it sets
/// `ctx.virtualSinkRecheckFailed`, which shows the amber line. The sheet is
/// 440 x 360 and its main buttons take the skin's accent.
///
/// Main thread only; nothing here waits for the sound server.
class VirtualOutputHelp final : public QWidget {
    Q_OBJECT
public:
    /// The command of step 2, exactly as "复制命令" puts it on the clipboard.
    static constexpr const char* kCommand =
        "pactl load-module module-null-sink sink_name=murmelo_silent";

    explicit VirtualOutputHelp(ViewContext& ctx, QWidget* parent = nullptr);

    /// Runs the re-check of "重新检测"; a second one waits for the first.
    void recheck();
    bool recheckPending() const { return pending_; }

    QSize sizeHint() const override { return {440, 360}; }
    QSize minimumSizeHint() const override { return sizeHint(); }

signals:
    /// "取消", or a re-check that found the output: whoever presents the
    /// sheet closes it.
    void closeRequested();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* stepRow(int number, const QString& text);
    void refresh();
    void applyColors();

    ViewContext& ctx_;
    bool pending_ = false;

    QLabel* icon_ = nullptr;
    QLabel* title_ = nullptr;
    QLabel* subtitle_ = nullptr;
    WrapLabel* intro_ = nullptr;
    QList<QLabel*> stepNumbers_;
    QList<WrapLabel*> stepTexts_;
    WrapLabel* failed_ = nullptr;
    QPushButton* copy_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QPushButton* recheck_ = nullptr;
};

} // namespace murmelo::ui
