/*
 * Paints the connection state as a capsule and owns the popover that a click opens. The state is
 * not stored: refresh and paintEvent both ask the recorder, and permissionGrantedChanged triggers
 * the redraw. The popover is built on demand and destroys itself after closing, so the QPointers
 * to it and its menu must be checked before use.
 */
#include "ui/settings/permissionchip.h"

#include "recording/recorder.h"
#include "ui/settings/permissionmenu.h"
#include "ui/style/settingsstyle.h"
#include "ui/style/uicolors.h"
#include "ui/viewcontext.h"

#include <QFrame>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>

namespace murmelo::ui {

namespace style = settingsstyle;

namespace {

constexpr int kPadH = 9;
constexpr int kPadV = 4;
constexpr int kDot = 6;
constexpr int kSpacing = 5;

QFont chipFont() {
    return style::font(11, QFont::Medium);
}

QString chipText(bool granted) {
    return granted ? PermissionChip::tr("已连接") : PermissionChip::tr("未连接");
}

// The popover's window: the menu on the window's background, framed.
class MenuPopup final : public QFrame {
public:
    // Being a Qt::Popup, the frame is a window of its own although it has a parent, and Qt closes
    // it on a click outside.
    MenuPopup(ViewContext& ctx, QWidget* parent)
        : QFrame(parent, Qt::Popup | Qt::FramelessWindowHint)
        , ctx_(ctx) {
        // Windows do not take over their parent's font and palette unless this is set.
        setAttribute(Qt::WA_WindowPropagation);
        setAttribute(Qt::WA_DeleteOnClose);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), palette().color(QPalette::Window));
        p.setPen(style::separator(ctx_.palette(), 0.22));
        // A one pixel outline reaches one pixel past the rectangle's right and bottom edges, so
        // both are pulled in to stay visible.
        p.drawRect(rect().adjusted(0, 0, -1, -1));
    }

private:
    ViewContext& ctx_;
};

} // namespace

PermissionChip::PermissionChip(ViewContext& ctx, QWidget* parent)
    : QAbstractButton(parent)
    , ctx_(ctx) {
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(this, &QAbstractButton::clicked, this, &PermissionChip::openMenu);
    connect(&ctx_.recorder(), &Recorder::permissionGrantedChanged, this, &PermissionChip::refresh);
    connect(&ctx_, &ViewContext::paletteChanged, this, qOverload<>(&QWidget::update));
    refresh();
}

// Deletes the popover while the chip is still whole, rather than leaving it to the base class's
// child cleanup. The pointer is null when a closed popover is already gone.
PermissionChip::~PermissionChip() {
    if (popup_)
        delete popup_.data();
}

void PermissionChip::refresh() {
    const QString text = chipText(ctx_.recorder().permissionGranted());
    setText(text);
    setAccessibleName(text);
    updateGeometry();
    update();
}

// Reserves room for the wider of the two texts, so a change of state does not move the header.
// With a 40 pixel text the width is 18 + 6 + 5 + 40 = 69.
QSize PermissionChip::sizeHint() const {
    const QFontMetrics fm(chipFont());
    const int w =
        std::max(fm.horizontalAdvance(chipText(true)), fm.horizontalAdvance(chipText(false)));
    return {2 * kPadH + kDot + kSpacing + w, 2 * kPadV + fm.height()};
}

void PermissionChip::paintEvent(QPaintEvent*) {
    const SkinPalette& pal = ctx_.palette();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const qreal radius = r.height() / 2;
    QColor fill = Qt::white;
    fill.setAlphaF(pal.skinIsLight ? 0.85f : 0.12f);
    if (isDown())
        fill = fill.darker(110);
    p.setBrush(fill);
    p.setPen(QPen(pal.cardStroke, 1));
    p.drawRoundedRect(r, radius, radius);

    const QFontMetrics fm(chipFont());
    const int textW = fm.horizontalAdvance(text());
    // Centres dot, gap and text as one group. At width 69 with a 40 pixel text, left is (69 - 51)
    // / 2 = 9, which equals kPadH; the shorter text gets more on both sides.
    const qreal left = (width() - (kDot + kSpacing + textW)) / 2.0;
    const bool granted = ctx_.recorder().permissionGranted();
    p.setPen(Qt::NoPen);
    p.setBrush(granted ? okGreen() : amber());
    p.drawEllipse(QRectF(left, (height() - kDot) / 2.0, kDot, kDot));
    p.setFont(chipFont());
    p.setPen(pal.ink);
    p.drawText(QRectF(left + kDot + kSpacing, 0, textW + 1, height()), Qt::AlignVCenter, text());
    // The ring only for keyboard focus, as the style draws it.
    if (hasFocus() && window()->testAttribute(Qt::WA_KeyboardFocusChange)) {
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(palette().color(QPalette::Highlight), 1.5));
        p.drawRoundedRect(r, radius, radius);
    }
}

void PermissionChip::openMenu() {
    if (!popup_) {
        // A child window of the chip, so the window system places it
        // relative to the main window.
        auto* popup = new MenuPopup(ctx_, this);
        auto* layout = new QVBoxLayout(popup);
        layout->setContentsMargins(1, 1, 1, 1);
        layout->setSizeConstraint(QLayout::SetFixedSize);
        menu_ = new PermissionMenu(ctx_, popup);
        layout->addWidget(menu_);
        popup_ = popup;
    }
    // The size has to be settled before it is used for placing the popover.
    popup_->adjustSize();
    // Below the chip, centred on it; above it when there is no room below.
    const QSize size = popup_->sizeHint();
    const QPoint anchor = mapToGlobal(QPoint(width() / 2, 0));
    QPoint pos(anchor.x() - size.width() / 2, anchor.y() + height() + 4);
    if (const QScreen* s = screen()) {
        const QRect area = s->availableGeometry();
        if (pos.y() + size.height() > area.bottom())
            pos.setY(anchor.y() - 4 - size.height());
        // The inner qMax keeps the upper bound from falling below the lower one when the popover
        // is wider than the screen; it then starts at the left edge.
        pos.setX(qBound(area.left(), pos.x(), qMax(area.left(), area.right() - size.width())));
        pos.setY(qMax(area.top(), pos.y()));
    }
    popup_->move(pos);
    popup_->show();
    popup_->raise();
}

void PermissionChip::closeMenu() {
    if (popup_)
        popup_->close();
}

PermissionMenu* PermissionChip::menu() const {
    return popup_ ? menu_.data() : nullptr;
}

QWidget* PermissionChip::popup() const {
    return popup_.data();
}

} // namespace murmelo::ui
