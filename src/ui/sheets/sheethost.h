#pragma once

#include <QPointer>
#include <QWidget>

namespace murmelo::ui {

/// Presents one sheet over the window: the window dims behind it, the sheet
/// sits centred at its preferred size, and Escape dismisses it. While a
/// sheet is shown the controls below cannot be reached.
///
/// Main thread only.
class SheetHost final : public QWidget {
    Q_OBJECT
public:
    explicit SheetHost(QWidget* parent);

    /// Shows `sheet` (taking ownership), replacing and deleting any shown one.
    void present(QWidget* sheet);
    /// Removes and deletes the shown sheet, if any.
    void dismiss();
    QWidget* sheet() const { return sheet_; }

signals:
    void dismissed();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool event(QEvent* event) override;

private:
    void place();

    QPointer<QWidget> sheet_;
};

} // namespace murmelo::ui
