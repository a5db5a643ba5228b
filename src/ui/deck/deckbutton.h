#pragma once

#include <QAbstractButton>
#include <QColor>

namespace murmelo::ui {

/// A round transport button of the deck (pause, resume, stop): a 60 px disc
/// in `color` with a white symbol, captioned below. No hover effect; never
/// disabled.
///
/// Main thread only.
class DeckButton final : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr qreal kDiameter = 60;

    explicit DeckButton(QWidget* parent = nullptr);

    /// Sets the symbol name (as in ui/widgets/symbols.h), the disc colour, the
    /// caption (also the accessible name) and the tooltip.
    void configure(const QString& symbol, const QColor& color, const QString& label,
                   const QString& help);
    void setCaptionColor(const QColor& color);

    QString symbol() const { return symbol_; }
    QColor color() const { return color_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString symbol_;
    QColor color_ = Qt::red;
    QColor caption_ = Qt::gray;
};

} // namespace murmelo::ui
