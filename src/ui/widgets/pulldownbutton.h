#pragma once

#include <QColor>
#include <QToolButton>

namespace murmelo::ui {

/// A pull-down menu drawn without a border: its title on one line followed
/// by a small chevron; a click opens the menu. The title keeps its full
/// width up to `setMaximumTextWidth`, beyond which it is cut at its end (the
/// full title is then the tooltip).
///
/// Main thread only.
class PullDownButton final : public QToolButton {
    Q_OBJECT
public:
    explicit PullDownButton(QWidget* parent = nullptr);

    void setColors(const QColor& text, const QColor& chevron);
    void setMaximumTextWidth(int width);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

private:
    QString shownText() const;

    QColor text_;
    QColor chevron_;
    int maxTextWidth_ = 170;
};

} // namespace murmelo::ui
