#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QElapsedTimer>
#include <QTimer>

namespace murmelo::ui {

/// The deck's record button: a 64 px disc in the skin's accent with a white
/// centre dot, captioned "开始". Under the pointer the disc grows to 1.04 on
/// a spring (response 0.3 s, damping fraction 0.7); the hover effect follows
/// the pointer even while the button is disabled.
///
/// Main thread only.
class RecordButton final : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr qreal kDiameter = 64;
    static constexpr qreal kHoverScale = 1.04;

    explicit RecordButton(QWidget* parent = nullptr);

    void setAccent(const QColor& accent);
    void setCaptionColor(const QColor& color);

    /// Whether the pointer is over the button (the deck's hover state).
    bool isHovered() const { return hovered_; }
    /// The disc's scale now, and the one the spring moves toward.
    qreal scale() const { return scale_; }
    qreal targetScale() const { return hovered_ ? kHoverScale : 1.0; }
    /// Whether the spring is moving (its timer runs).
    bool isSpringing() const { return spring_.isActive(); }
    /// Sets the hover state, as entering and leaving do.
    void setHovered(bool on);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

private:
    void step();

    QColor accent_ = Qt::red;
    QColor caption_ = Qt::gray;
    bool hovered_ = false;
    qreal scale_ = 1.0;
    qreal velocity_ = 0;
    QElapsedTimer clock_;
    qint64 lastStepMs_ = 0;
    QTimer spring_;
};

} // namespace murmelo::ui
