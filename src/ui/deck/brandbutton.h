#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QImage>

namespace murmelo::ui {

/// The brand mark on the cassette label as a button, so it can be tapped,
/// reached with the keyboard and named. It paints the mark as a template
/// (only its alpha is used) in `tint`, inset by the padding that belongs to
/// the hit area.
///
/// Main thread only.
class BrandButton final : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr qreal kPadX = 14;
    static constexpr qreal kPadY = 11;

    BrandButton(const QColor& tint, QWidget* parent = nullptr);

    void setMark(const QImage& mark);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor tint_;
    QImage mark_;
    QImage tinted_;
};

} // namespace murmelo::ui
