#pragma once

#include "appearance/skin.h"

#include <QAbstractButton>
#include <QColor>

namespace murmelo::ui {

/// One skin of the picker's grid: a 72 x 46 thumbnail (the skin's gradient
/// and texture with a card and an accent swatch) above the skin's name. The
/// ring around the thumbnail marks the skin in use while no custom image
/// replaces it; the name is in the primary colour whenever the skin is the
/// stored one.
///
/// Main thread only.
class SkinTile final : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int kThumbWidth = 72;
    static constexpr int kThumbHeight = 46;

    SkinTile(const Skin& skin, QWidget* parent = nullptr);

    const Skin& skin() const { return skin_; }
    /// Shows the selection ring.
    void setSelected(bool selected);
    bool isSelected() const { return selected_; }
    /// The skin is the stored one: its name in the primary colour.
    void setCurrent(bool current);
    bool isCurrent() const { return current_; }
    /// The name colours: primary and secondary.
    void setNameColors(const QColor& primary, const QColor& secondary);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Skin skin_;
    bool selected_ = false;
    bool current_ = false;
    QColor primary_ = Qt::white;
    QColor secondary_ = Qt::gray;
};

} // namespace murmelo::ui
