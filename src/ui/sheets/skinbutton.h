#pragma once

#include <QAbstractButton>

namespace murmelo::ui {

class ViewContext;

/// The small round button at the top-right corner of the window that opens
/// the skin picker (`ctx.skinPickerRequested`): the palette symbol on a
/// capsule, tooltip "更换皮肤".
///
/// Main thread only.
class SkinButton final : public QAbstractButton {
    Q_OBJECT
public:
    explicit SkinButton(ViewContext& ctx, QWidget* parent = nullptr);

    QSize sizeHint() const override { return {12 + 2 * 7, 12 + 2 * 7}; }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    ViewContext& ctx_;
    bool hover_ = false;
};

} // namespace murmelo::ui
