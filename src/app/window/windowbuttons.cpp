/*
 * Draws the three window controls and turns their clicks into signals; nothing here changes the
 * window itself. Clicks travel outwards, from each nested button to the matching signal of the
 * row. Colours and the maximised state come back in through setters, which store the value and
 * schedule a repaint, so the owner must call setMaximized() whenever the window's state changes.
 */
#include "app/window/windowbuttons.h"

#include <QHBoxLayout>
#include <QPainter>

namespace murmelo {

class WindowButtons::Button final : public QAbstractButton {
public:
    // The order must match the `names` table in setKind(), which is indexed by the enumerator's
    // value.
    enum class Kind { minimize, maximize, restore, close };

    Button(Kind kind, QWidget* parent)
        : QAbstractButton(parent)
        , kind_(kind) {
        // A click leaves the keyboard focus where it was.
        setFocusPolicy(Qt::NoFocus);
        // Makes Qt repaint when the pointer enters or leaves, which is when underMouse() changes
        // its answer in paintEvent().
        setAttribute(Qt::WA_Hover);
        setCursor(Qt::ArrowCursor);
        setKind(kind);
    }
    void setKind(Kind kind) {
        kind_ = kind;
        static const char* const names[] = {QT_TRANSLATE_NOOP("murmelo::WindowButtons", "最小化"),
                                            QT_TRANSLATE_NOOP("murmelo::WindowButtons", "最大化"),
                                            QT_TRANSLATE_NOOP("murmelo::WindowButtons", "还原"),
                                            QT_TRANSLATE_NOOP("murmelo::WindowButtons", "关闭")};
        // This class has no Q_OBJECT and so no translation context of its own; the lookup uses the
        // context the names were marked with.
        const QString name = WindowButtons::tr(names[static_cast<int>(kind)]);
        setAccessibleName(name);
        setToolTip(name);
        update();
    }
    void setColors(QColor ink, QColor accent) {
        ink_ = ink;
        accent_ = accent;
        update();
    }
    QSize sizeHint() const override { return {22, 22}; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const bool hot = underMouse() || isDown();
        // At 22 x 22 the ring is 14 x 14 with its centre at (11, 11), and the symbols reach 3
        // pixels from there, from 8 to 14.
        const QRectF ring = QRectF(rect()).adjusted(4, 4, -4, -4);
        QColor fill = kind_ == Kind::close ? QColor(0xE0, 0x4B, 0x43) : accent_;
        if (isDown())
            fill = fill.darker(115);
        QColor line = ink_;
        line.setAlphaF(hot ? 1.0f : 0.55f);
        if (hot) {
            p.setPen(Qt::NoPen);
            p.setBrush(fill);
            p.drawEllipse(ring);
            line = Qt::white;
        } else {
            QColor edge = ink_;
            edge.setAlphaF(0.28f);
            p.setPen(QPen(edge, 1));
            p.setBrush(Qt::NoBrush);
            p.drawEllipse(ring);
        }
        p.setPen(QPen(line, 1.2, Qt::SolidLine, Qt::RoundCap));
        const QPointF c = ring.center();
        const qreal s = 3.0;
        switch (kind_) {
        case Kind::minimize:
            p.drawLine(QPointF(c.x() - s, c.y()), QPointF(c.x() + s, c.y()));
            break;
        case Kind::maximize:
            p.drawRect(QRectF(c.x() - s, c.y() - s, 2 * s, 2 * s));
            break;
        // The front square runs from (8, 9.5) to (12.5, 14) around a centre of (11, 11). Of the
        // square behind it just the top and right edges are drawn, meeting at (14, 8).
        case Kind::restore:
            p.drawRect(QRectF(c.x() - s, c.y() - s + 1.5, 2 * s - 1.5, 2 * s - 1.5));
            p.drawLine(QPointF(c.x() - s + 1.5, c.y() - s), QPointF(c.x() + s, c.y() - s));
            p.drawLine(QPointF(c.x() + s, c.y() - s), QPointF(c.x() + s, c.y() + s - 1.5));
            break;
        case Kind::close:
            p.drawLine(QPointF(c.x() - s, c.y() - s), QPointF(c.x() + s, c.y() + s));
            p.drawLine(QPointF(c.x() - s, c.y() + s), QPointF(c.x() + s, c.y() - s));
            break;
        }
    }

private:
    Kind kind_;
    QColor ink_ = Qt::black;
    QColor accent_ = Qt::darkGray;
};

WindowButtons::WindowButtons(QWidget* parent)
    : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(2);
    min_ = new Button(Button::Kind::minimize, this);
    max_ = new Button(Button::Kind::maximize, this);
    close_ = new Button(Button::Kind::close, this);
    for (Button* b : {min_, max_, close_})
        row->addWidget(b);
    connect(min_, &QAbstractButton::clicked, this, &WindowButtons::minimizeClicked);
    connect(max_, &QAbstractButton::clicked, this, &WindowButtons::maximizeClicked);
    connect(close_, &QAbstractButton::clicked, this, &WindowButtons::closeClicked);
}

QSize WindowButtons::sizeHint() const {
    // Three buttons and two gaps give 70 x 22. The numbers repeat Button::sizeHint() and the row's
    // spacing, so change them together.
    return {3 * 22 + 2 * 2, 22};
}

void WindowButtons::setPalette(const SkinPalette& palette) {
    // A default-constructed palette has an invalid ink; black stands in for it.
    const QColor ink = palette.ink.isValid() ? palette.ink : QColor(Qt::black);
    for (Button* b : {min_, max_, close_})
        b->setColors(ink, palette.skin.accent);
}

void WindowButtons::setMaximized(bool maximized) {
    // Only the look and name change; the button emits maximizeClicked() in both states, and the
    // receiver decides which way to go.
    max_->setKind(maximized ? Button::Kind::restore : Button::Kind::maximize);
}

} // namespace murmelo
