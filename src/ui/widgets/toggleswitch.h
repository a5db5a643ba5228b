#pragma once

#include <QAbstractButton>
#include <QColor>

namespace murmelo::ui {

/// A small on/off switch without a visible label. A click does not flip it
/// by itself: it asks for the other state through `toggleRequested`, and the
/// owner, which knows whether the change is allowed, sets the state that
/// holds with `setChecked` (without that, the switch stays as it was).
///
/// Main thread only.
class ToggleSwitch final : public QAbstractButton {
    Q_OBJECT
public:
    explicit ToggleSwitch(QWidget* parent = nullptr);

    /// The fill while on.
    void setOnColor(const QColor& color);
    /// The track while off.
    void setOffColor(const QColor& color);

    QSize sizeHint() const override;

signals:
    /// The user asked for `on`.
    void toggleRequested(bool on);

protected:
    void paintEvent(QPaintEvent* event) override;
    void nextCheckState() override;

private:
    QColor onColor_ = QColor(0x2f, 0x7d, 0xe1);
    QColor offColor_ = QColor(0, 0, 0, 50);
};

} // namespace murmelo::ui
