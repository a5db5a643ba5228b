#pragma once

#include <QList>
#include <QWidget>

class QLabel;

namespace murmelo::ui {

class RowButton;
class ViewContext;
class WrapLabel;

/// The content of the connection chip's popover. Connected: a confirmation
/// line and "打开声音设置". Not connected: "重新连接声音服务", "打开声音设置",
/// "重启应用", and a note on what to check when the chip stays "未连接".
///
/// "重新连接声音服务" marks the window as waiting for the connection
/// (`ctx.awaitingGrant`) and asks the recorder to reconnect on its worker;
/// when the answer is yes the application relaunches at once
/// (`ctx.relaunchRequested`), otherwise the window's tick relaunches it as
/// soon as the connection appears. Choosing an entry leaves the popover open.
/// It follows the recorder's `permissionGranted`.
///
/// Main thread only; nothing here waits for the sound server.
class PermissionMenu final : public QWidget {
    Q_OBJECT
public:
    explicit PermissionMenu(ViewContext& ctx, QWidget* parent = nullptr);

    /// Asks for the connection, as "重新连接声音服务" does.
    void requestConnection();
    /// A reconnection asked for has not been answered yet.
    bool requestPending() const { return pending_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();
    void applyColors();

    ViewContext& ctx_;
    bool pending_ = false;

    QWidget* grantedLine_ = nullptr;
    QLabel* grantedIcon_ = nullptr;
    QLabel* grantedText_ = nullptr;
    RowButton* reconnect_ = nullptr;
    RowButton* openSettings_ = nullptr;
    RowButton* relaunch_ = nullptr;
    QWidget* divider_ = nullptr;
    QWidget* noteBox_ = nullptr;
    WrapLabel* note_ = nullptr;
};

} // namespace murmelo::ui
