/*
 * Shows a title and a detail line, centred on a rounded panel it paints itself. The palette is
 * copied at construction, so a later change of skin does not reach a notice already shown.
 */
#include "app/window/savingnotice.h"

#include "appearance/surfaces.h"

#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace murmelo {

SavingNotice::SavingNotice(const QString& detail, const SkinPalette& palette, QWidget* parent)
    : QWidget(parent)
    , palette_(palette) {
    setObjectName(QStringLiteral("savingNotice"));
    setAccessibleName(tr("保存中…"));
    setAccessibleDescription(detail);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(32, 22, 32, 22);
    layout->setSpacing(6);
    auto* title = new QLabel(tr("保存中…"), this);
    QFont f = title->font();
    f.setPixelSize(15);
    f.setWeight(QFont::DemiBold);
    title->setFont(f);
    auto* text = new QLabel(detail, this);
    QFont small = text->font();
    small.setPixelSize(12);
    text->setFont(small);
    // One palette serves both labels: each setPalette() takes its own copy, so changing the text
    // colour in between is harmless.
    QPalette pal = text->palette();
    pal.setColor(QPalette::WindowText, palette.ink);
    title->setPalette(pal);
    pal.setColor(QPalette::WindowText, palette.mute);
    text->setPalette(pal);
    for (QLabel* l : {title, text}) {
        l->setAlignment(Qt::AlignCenter);
        l->setAccessibleName(l->text());
        layout->addWidget(l);
    }
}

QSize SavingNotice::sizeHint() const {
    // At least 260 wide, so a short text does not give a narrow panel; the height stays the
    // layout's.
    return QWidget::sizeHint().expandedTo(QSize(260, 0));
}

void SavingNotice::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Half a pixel in on each side puts the 1 pixel outline on pixel centres: a width of 260 runs
    // from 0.5 to 259.5, drawn sharp and uncut.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // A base coat under the card fill, so a translucent fill does not let the window behind show
    // through. White stands in when the skin has no valid top colour.
    QColor fill = palette_.skin.bgTop.isValid() ? palette_.skin.bgTop : QColor(Qt::white);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(r, 14, 14);
    Surfaces::surface(p, r, 14, palette_.cardFill, Surfaces::primary(palette_.skinIsLight));
    p.setPen(QPen(palette_.cardStroke, 1));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(r, 14, 14);
}

} // namespace murmelo
