#pragma once

#include <QAbstractButton>
#include <QColor>

namespace murmelo::ui {

/// The deck's version line: small monospaced text that brightens and shows
/// the pointing hand under the pointer; a click asks for the about sheet.
///
/// Main thread only.
class VersionButton final : public QAbstractButton {
    Q_OBJECT
public:
    explicit VersionButton(const QString& text, QWidget* parent = nullptr);

    void setSecondaryColor(const QColor& color);
    bool isHovered() const { return hovered_; }
    /// The text colour now: secondary under the pointer, else at 60 %.
    QColor textColor() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

private:
    QColor secondary_ = Qt::gray;
    bool hovered_ = false;
};

} // namespace murmelo::ui
