#include "ui/style/glassbuttonstyle.h"

#include <QAbstractButton>
#include <QApplication>
#include <QPainter>
#include <QPointer>
#include <QStyleFactory>
#include <QStyleOption>

namespace murmelo {

GlassButtonStyle::GlassButtonStyle(QStyle* base)
    : QProxyStyle(base) {}

GlassButtonStyle* GlassButtonStyle::prominentStyle() {
    // One instance for all prominent buttons, owned by the application so it
    // goes away with it (and is made again for a later application object).
    static QPointer<GlassButtonStyle> style;
    if (!style) {
        // The proxy owns its base, so it gets its own instance of the
        // application's style rather than the application's object.
        QStyle* base = QStyleFactory::create(QApplication::style()->name());
        style = new GlassButtonStyle(base);
        style->setParent(qApp);
    }
    return style;
}

void GlassButtonStyle::apply(QAbstractButton* button, ButtonLook look, const QColor& accent) {
    if (!button)
        return;
    // The standard look is the window's own palette and style.
    const QPalette base =
        button->parentWidget() ? button->parentWidget()->palette() : QApplication::palette(button);
    button->setPalette(Surfaces::glassButton(base, look, accent));
    button->setStyle(look == ButtonLook::prominent ? prominentStyle() : nullptr);
}

void GlassButtonStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option,
                                     QPainter* painter, const QWidget* widget) const {
    if (element != PE_PanelButtonCommand || !option || !(option->state & State_Enabled)) {
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        return;
    }
    QColor fill = option->palette.color(QPalette::Button);
    if (option->state & State_Sunken)
        fill = fill.darker(115);
    else if (option->state & State_MouseOver)
        fill = fill.lighter(110);
    const QRectF r = QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5);
    const qreal radius = std::min<qreal>(6.0, std::min(r.width(), r.height()) / 2);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->setPen(Qt::NoPen);
    painter->setBrush(fill);
    painter->drawRoundedRect(r, radius, radius);
    painter->restore();
}

} // namespace murmelo
