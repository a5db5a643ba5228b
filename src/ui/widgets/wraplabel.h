#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

namespace murmelo::ui {

/// A text that wraps onto as many lines as it needs and is never cut:
/// lines break between words and, where a run has no break opportunity (a
/// long path, a long identifier), anywhere inside it, so the text never
/// widens its container. Line feeds in the text start new lines.
///
/// Main thread only.
class WrapLabel final : public QWidget {
    Q_OBJECT
public:
    explicit WrapLabel(QWidget* parent = nullptr);

    void setText(const QString& text);
    QString text() const { return text_; }
    void setColor(const QColor& color);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    /// The number of lines the text takes at the current width.
    int lineCount() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    /// Lays the text out at `width`; returns its height and, when `lines`
    /// is given, the number of lines.
    qreal layoutHeight(int width, int* lines = nullptr) const;

    QString text_;
    /// The text as laid out: line feeds turned into line separators.
    QString laidOut_;
    QColor color_;
};

} // namespace murmelo::ui
