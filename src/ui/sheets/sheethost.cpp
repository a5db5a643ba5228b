/*
 * Covers the parent widget with a dimming layer and keeps one sheet centred on it. Its place
 * method runs again when the host is resized or the sheet asks for a new layout.
 */
#include "ui/sheets/sheethost.h"

#include <QKeyEvent>
#include <QPainter>

namespace murmelo::ui {

SheetHost::SheetHost(QWidget* parent)
    : QWidget(parent) {
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(tr("对话面板"));
    parent->installEventFilter(this);
    hide();
}

void SheetHost::present(QWidget* sheet) {
    if (sheet_ && sheet_ != sheet)
        delete sheet_.data();
    sheet_ = sheet;
    sheet->setParent(this);
    setGeometry(parentWidget()->rect());
    place();
    sheet->show();
    show();
    raise();
    sheet->setFocus();
    if (!sheet->hasFocus())
        setFocus();
}

void SheetHost::dismiss() {
    const bool had = sheet_;
    // Deletion is deferred because the request may come from the sheet's own signal. The pointer
    // is cleared first, so receivers of dismissed already see no sheet.
    if (sheet_)
        sheet_->deleteLater();
    sheet_ = nullptr;
    hide();
    if (had)
        emit dismissed();
}

void SheetHost::place() {
    if (!sheet_)
        return;
    const QSize want = sheet_->sizeHint().expandedTo(sheet_->minimumSizeHint());
    // Leaves 16 px free on each side: in a 1000 x 400 host, a sheet wanting 380 x 430 gets 380 x
    // 368 at (310, 16).
    const QSize fit = want.boundedTo(size() - QSize(32, 32)).expandedTo(QSize(1, 1));
    sheet_->setGeometry(
        QRect(QPoint((width() - fit.width()) / 2, (height() - fit.height()) / 2), fit));
}

void SheetHost::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), QColor(0, 0, 0, 70));
}

void SheetHost::resizeEvent(QResizeEvent*) {
    place();
}

bool SheetHost::event(QEvent* event) {
    // A sheet whose content grows (the picker after an image was chosen)
    // asks its parent for a new layout; give it its new size.
    if (event->type() == QEvent::LayoutRequest)
        place();
    return QWidget::event(event);
}

void SheetHost::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        dismiss();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool SheetHost::eventFilter(QObject* watched, QEvent* event) {
    // Skipped while hidden, since present sets the geometry anyway.
    if (watched == parentWidget() && event->type() == QEvent::Resize && isVisible())
        setGeometry(parentWidget()->rect());
    return QWidget::eventFilter(watched, event);
}

} // namespace murmelo::ui
