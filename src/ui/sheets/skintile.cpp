/*
 * Draws a single picker tile entirely in paintEvent(), from a skin copied at construction and a
 * few display flags. The setters store a flag or the name colours and schedule a repaint, so they
 * can be called in any order. sizeHint() and paintEvent() share the same font and gap constants,
 * which keeps the measured name strip and the painted one in agreement. Clicks are left to the
 * button base class; the tile never changes its own selection.
 */
#include "ui/sheets/skintile.h"

#include "appearance/textureoverlay.h"
#include "ui/style/settingsstyle.h"

#include <QCoreApplication>
#include <QFontMetrics>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace murmelo::ui {

namespace {

constexpr int kNameGap = 4;
constexpr qreal kRadius = 7;

QFont nameFont() {
    return settingsstyle::font(10);
}

} // namespace

SkinTile::SkinTile(const Skin& skin, QWidget* parent)
    : QAbstractButton(parent)
    , skin_(skin) {
    // The catalogue holds the Chinese source names; the tile shows them translated.
    setText(QCoreApplication::translate("Skins", skin.name.toUtf8().constData()));
    setAccessibleName(text());
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
}

void SkinTile::setSelected(bool selected) {
    if (selected_ == selected)
        return;
    selected_ = selected;
    update();
}

void SkinTile::setCurrent(bool current) {
    if (current_ == current)
        return;
    current_ = current;
    update();
}

void SkinTile::setNameColors(const QColor& primary, const QColor& secondary) {
    primary_ = primary;
    secondary_ = secondary;
    update();
}

QSize SkinTile::sizeHint() const {
    const QFontMetrics fm(nameFont());
    // A name wider than the thumbnail widens the tile instead of being cut; the height is 46 + 4
    // plus one line of text.
    return {std::max(kThumbWidth, fm.horizontalAdvance(text())),
            kThumbHeight + kNameGap + fm.height()};
}

void SkinTile::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);

    // Centred by hand, because a long name or the layout can make the tile wider than 72.
    const QRectF thumb((width() - kThumbWidth) / 2.0, 0, kThumbWidth, kThumbHeight);
    QPainterPath shape;
    shape.addRoundedRect(thumb, kRadius, kRadius);

    QLinearGradient gradient(thumb.topLeft(), thumb.bottomLeft());
    gradient.setColorAt(0, skin_.bgTop);
    gradient.setColorAt(1, skin_.bgBottom);
    p.fillPath(shape, gradient);

    p.save();
    // The clip is set before the translation, so it stays on the rounded thumbnail while the
    // texture paints from its own origin. restore() drops both before the swatches are drawn.
    p.setClipPath(shape);
    p.translate(thumb.topLeft());
    TextureOverlay(skin_.texture).paint(p, thumb.size());
    p.restore();

    // The card and accent swatches, stacked and centred.
    const qreal stack = 12 + 3 + 9;
    // With a 46-high thumbnail the centre is 23 and the stack 24, so the card spans 11 to 23 and
    // the dot 26 to 35.
    const qreal top = thumb.center().y() - stack / 2;
    p.setPen(Qt::NoPen);
    p.setBrush(skin_.cardFill);
    p.drawRoundedRect(QRectF(thumb.center().x() - 20, top, 40, 12), 2, 2);
    p.setBrush(skin_.accent);
    p.drawEllipse(QRectF(thumb.center().x() - 4.5, top + 15, 9, 9));

    p.setBrush(Qt::NoBrush);
    if (selected_) {
        p.setPen(QPen(palette().color(QPalette::Highlight), 2));
        // A stroke straddles its path, so insetting by half the pen width (1 here, 0.5 below)
        // keeps the whole ring inside the thumbnail.
        p.drawRoundedRect(thumb.adjusted(1, 1, -1, -1), kRadius - 1, kRadius - 1);
    } else {
        p.setPen(QPen(QColor(255, 255, 255, 31), 1));
        p.drawRoundedRect(thumb.adjusted(0.5, 0.5, -0.5, -0.5), kRadius, kRadius);
    }
    // The ring only for keyboard focus, as the style draws it.
    if (hasFocus() && window()->testAttribute(Qt::WA_KeyboardFocusChange)) {
        p.setPen(QPen(palette().color(QPalette::Highlight), 1, Qt::DotLine));
        p.drawRoundedRect(thumb.adjusted(-2, -2, 2, 2), kRadius + 2, kRadius + 2);
    }

    p.setFont(nameFont());
    p.setPen(current_ ? primary_ : secondary_);
    const QRect name(0, kThumbHeight + kNameGap, width(), height() - kThumbHeight - kNameGap);
    // Elision matters only when the layout gives the tile less width than its hint.
    p.drawText(name, Qt::AlignHCenter | Qt::AlignTop,
               QFontMetrics(nameFont()).elidedText(text(), Qt::ElideRight, width()));
}

} // namespace murmelo::ui
