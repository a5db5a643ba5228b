#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QFont>
#include <QString>

namespace murmelo::ui {

/// A borderless button drawn as one line: an optional leading symbol, the
/// text, and an optional trailing symbol pushed to the far end. The whole
/// padded area takes the click; the pointer over it lightens the fill (or
/// shows a faint one). Used for menu entries and the picker's plain actions.
///
/// The accessible name follows the text. Main thread only.
class RowButton final : public QAbstractButton {
    Q_OBJECT
public:
    explicit RowButton(const QString& text, QWidget* parent = nullptr);

    void setLabel(const QString& text);
    void setTextStyle(const QFont& font, const QColor& color);
    /// `name` from ui/widgets/symbols.h at `px`, in `color`; an empty name removes it.
    void setLeadingSymbol(const QString& name, int px, const QColor& color);
    void setTrailingSymbol(const QString& name, int px, const QColor& color);
    void setPadding(int horizontal, int vertical);
    /// A rounded fill behind the row; an invalid colour means none.
    void setFill(const QColor& fill, qreal radius);
    /// Space between the symbols and the text.
    void setSpacing(int spacing);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    struct Symbol {
        QString name;
        int px = 0;
        QColor color;
    };

    QFont font_;
    QColor color_;
    Symbol leading_;
    Symbol trailing_;
    int padH_ = 8;
    int padV_ = 5;
    int spacing_ = 7;
    QColor fill_;
    qreal radius_ = 6;
    bool hover_ = false;
};

} // namespace murmelo::ui
