#pragma once

#include <QAbstractButton>
#include <QPointer>

class QFrame;

namespace murmelo::ui {

class PermissionMenu;
class ViewContext;

/// The connection chip in the header of the settings column: a green dot
/// and "已连接" while the sound server is connected (the recorder's
/// `permissionGranted`), an amber dot and "未连接" otherwise, on a small
/// capsule. A click opens the connection menu (`PermissionMenu`) in a
/// popover below the chip; a click outside closes it.
///
/// Main thread only.
class PermissionChip final : public QAbstractButton {
    Q_OBJECT
public:
    explicit PermissionChip(ViewContext& ctx, QWidget* parent = nullptr);
    ~PermissionChip() override;

    /// Opens the popover (or raises it when open).
    void openMenu();
    void closeMenu();
    /// The menu while the popover is open, else null.
    PermissionMenu* menu() const;
    /// The popover window while it is open, else null.
    QWidget* popup() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();

    ViewContext& ctx_;
    QPointer<QFrame> popup_;
    QPointer<PermissionMenu> menu_;
};

} // namespace murmelo::ui
