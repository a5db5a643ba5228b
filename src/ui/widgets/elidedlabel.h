#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

namespace murmelo::ui {

/// One line of text that never wraps and never widens its container: when
/// it does not fit, it is shortened with an ellipsis at the place given
/// (the middle keeps both the start and the end of a path visible). The
/// full text is the tooltip while it is shortened.
///
/// Main thread only.
class ElidedLabel final : public QWidget {
    Q_OBJECT
public:
    explicit ElidedLabel(Qt::TextElideMode mode, QWidget* parent = nullptr);

    void setText(const QString& text);
    QString text() const { return text_; }
    void setColor(const QColor& color);

    /// The text as drawn at the current width.
    QString displayedText() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void updateToolTip();
    int lineHeight() const;

    Qt::TextElideMode mode_;
    QString text_;
    QColor color_;
};

} // namespace murmelo::ui
