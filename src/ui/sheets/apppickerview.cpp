/*
 * Shows a fixed-size list of applications in which a click reports an id through a callback and
 * changes no mark by itself. The constructor builds two stacked pages, an empty notice and a
 * scrolling list, then colours them and fills in the rows. Both setApps and setSkinPalette store
 * their new values and end in rebuild, which discards the rows and makes new ones from apps_,
 * selected_ and palette_. The checkmark therefore moves only once the owner hands the new choice
 * back through setApps.
 */
#include "ui/sheets/apppickerview.h"

#include "ui/style/settingsstyle.h"
#include "ui/widgets/iconcache.h"
#include "ui/widgets/symbols.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace murmelo::ui {

namespace style = settingsstyle;

namespace {

QString qs(const std::string& s) {
    return QString::fromStdString(s);
}

// One application: icon, name cut to one line, and the checkmark when it is
// the chosen one. The checkmark's place is kept free, so a long name never
// pushes it out.
class AppPickerRow final : public QAbstractButton {
public:
    AppPickerRow(const AppEntry& entry, bool chosen, QIcon icon, const SkinPalette& palette,
                 QWidget* parent)
        : QAbstractButton(parent)
        , name_(qs(entry.name))
        , icon_(std::move(icon))
        , palette_(palette) {
        // The checked state carries the chosen mark to paintEvent; it is set once here and stays
        // fixed for the life of the row.
        setCheckable(true);
        setChecked(chosen);
        setText(name_);
        setAccessibleName(name_);
        // The painted name may be cut short, so the tooltip carries it in full.
        setToolTip(name_);
        setFont(style::font(12));
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // Makes Qt repaint the row when the pointer enters or leaves, which the underMouse() test
        // in paintEvent depends on.
        setAttribute(Qt::WA_Hover);
    }

    // The taller of the 18 px icon and one line of text, with 6 px above and below: a 15 px line
    // gives a height of 30.
    QSize sizeHint() const override { return {240, 6 + qMax(18, fontMetrics().height()) + 6}; }

    QRectF iconRect() const { return {12, (height() - 18) / 2.0, 18, 18}; }
    QRectF checkRect() const { return {width() - 12.0 - 11, (height() - 11) / 2.0, 11, 11}; }

protected:
    // Picking never toggles the mark here; the owner rebuilds from the choice.
    void nextCheckState() override {}

    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (underMouse() || isDown()) {
            QColor hover = style::accent(palette_);
            hover.setAlphaF(isDown() ? 0.22f : 0.13f);
            p.setPen(Qt::NoPen);
            p.setBrush(hover);
            p.drawRoundedRect(QRectF(rect()).adjusted(4, 1, -4, -1), 5, 5);
        }
        const QRectF ir = iconRect();
        if (!icon_.isNull())
            icon_.paint(&p, ir.toRect());
        else
            Symbols::paint(p, ir, QStringLiteral("app"), style::secondaryText(palette_));
        // In a row 240 px wide the icon ends at 30, the name runs from 38 to 213 and the checkmark
        // starts at 217, which leaves the name 175 px.
        const qreal nameLeft = ir.right() + 8;
        const qreal nameRight = checkRect().left() - 4;
        // The lower bound of 0 keeps the width from turning negative in a row too narrow for icon
        // and checkmark.
        const QRectF nr(nameLeft, 0, qMax<qreal>(0, nameRight - nameLeft), height());
        p.setPen(style::primaryText(palette_));
        p.setFont(font());
        p.drawText(nr, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                   fontMetrics().elidedText(name_, Qt::ElideRight, static_cast<int>(nr.width())));
        if (isChecked()) {
            QPen pen(style::accent(palette_), 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
            p.setPen(pen);
            p.setBrush(Qt::NoBrush);
            const QRectF c = checkRect();
            // Maps fractions of the checkmark's square to widget coordinates: at(0.4, 0.85), the
            // low corner of the mark, lies 4.4 px right of and 9.35 px below its top-left corner.
            auto at = [&](qreal x, qreal y) {
                return c.topLeft() + QPointF(x * c.width(), y * c.height());
            };
            p.drawPolyline(QPolygonF{at(0.1, 0.55), at(0.4, 0.85), at(0.92, 0.15)});
        }
    }

private:
    QString name_;
    QIcon icon_;
    // A copy taken when the row is made, so a new palette reaches the list through new rows.
    SkinPalette palette_;
};

} // namespace

// The icon cache is held as a plain pointer, so one passed in must outlive the view's use of it.
// applyColors and rebuild run last because they work on the labels, the divider and the row layout
// created before them.
AppPickerView::AppPickerView(QList<AppEntry> apps, QString selected,
                             std::function<void(QString)> onPick, std::function<void()> onRefresh,
                             const SkinPalette& palette, QWidget* parent, IconCache* icons)
    : QWidget(parent)
    , apps_(std::move(apps))
    , selected_(std::move(selected))
    , onPick_(std::move(onPick))
    , onRefresh_(std::move(onRefresh))
    , palette_(palette)
    , icons_(icons ? icons : &IconCache::shared()) {
    setFixedSize(240, 300);
    setAccessibleName(tr("选择要录制的 App"));

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(12, 10, 12, 6);
    title_ = new QLabel(tr("选择要录制的 App"), this);
    title_->setFont(style::font(11, QFont::Medium));
    header->addWidget(title_);
    header->addStretch(1);
    // Decided once: without a callback refresh_ stays null for good, which is why applyColors
    // tests it.
    if (onRefresh_) {
        refresh_ = new QToolButton(this);
        refresh_->setAutoRaise(true);
        refresh_->setToolTip(tr("刷新列表"));
        refresh_->setAccessibleName(tr("刷新列表"));
        refresh_->setCursor(Qt::PointingHandCursor);
        refresh_->setIconSize(QSize(12, 12));
        connect(refresh_, &QToolButton::clicked, this, [this] {
            if (onRefresh_)
                onRefresh_();
        });
        header->addWidget(refresh_);
    }
    column->addLayout(header);

    auto* divider = new QWidget(this);
    // No member points to the divider; applyColors finds it again by this name.
    divider->setObjectName(QStringLiteral("divider"));
    divider->setFixedHeight(1);
    // A plain QWidget fills itself with its Window colour only when this is set, and that colour
    // is all the divider shows.
    divider->setAutoFillBackground(true);
    column->addWidget(divider);

    body_ = new QStackedWidget(this);
    auto* empty = new QWidget(body_);
    auto* emptyLayout = new QVBoxLayout(empty);
    emptyLayout->setSpacing(6);
    emptyLayout->addStretch(1);
    emptyIcon_ = new QLabel(empty);
    emptyIcon_->setAlignment(Qt::AlignCenter);
    emptyText_ = new QLabel(tr("没有可选的 App"), empty);
    emptyText_->setFont(style::font(11));
    emptyText_->setAlignment(Qt::AlignCenter);
    emptyLayout->addWidget(emptyIcon_);
    emptyLayout->addWidget(emptyText_);
    emptyLayout->addStretch(1);
    // Becomes page 0, and the scroll area below becomes page 1. rebuild selects pages by these
    // indexes, so the order of the two additions matters.
    body_->addWidget(empty);

    scroll_ = new QScrollArea(body_);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->viewport()->setAutoFillBackground(false);
    rows_ = new QWidget(scroll_);
    rows_->setAutoFillBackground(false);
    rowsLayout_ = new QVBoxLayout(rows_);
    rowsLayout_->setContentsMargins(0, 2, 0, 2);
    rowsLayout_->setSpacing(0);
    scroll_->setWidget(rows_);
    body_->addWidget(scroll_);
    column->addWidget(body_, 1);

    applyColors();
    rebuild();
}

void AppPickerView::setApps(const QList<AppEntry>& apps, const QString& selected) {
    // With nothing changed the existing rows stay, so a repeated call does not disturb a hover or
    // a press in progress.
    if (apps == apps_ && selected == selected_)
        return;
    apps_ = apps;
    selected_ = selected;
    rebuild();
}

void AppPickerView::setSkinPalette(const SkinPalette& palette) {
    palette_ = palette;
    applyColors();
    // The rows hold their own copies of the palette, so recolouring the surrounding widgets is not
    // enough.
    rebuild();
}

QColor AppPickerView::backgroundColor(const SkinPalette& palette) {
    return palette.skinIsLight ? QColor(0xf6, 0xf6, 0xf4) : QColor(0x2b, 0x2d, 0x2c);
}

void AppPickerView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), backgroundColor(palette_));
}

void AppPickerView::applyColors() {
    QPalette pal = palette();
    pal.setColor(QPalette::Window, backgroundColor(palette_));
    pal.setColor(QPalette::WindowText, style::primaryText(palette_));
    pal.setColor(QPalette::Base, backgroundColor(palette_));
    pal.setColor(QPalette::Text, style::primaryText(palette_));
    setPalette(pal);
    auto textColor = [](QLabel* label, const QColor& c) {
        QPalette lp = label->palette();
        lp.setColor(QPalette::WindowText, c);
        label->setPalette(lp);
    };
    textColor(title_, style::secondaryText(palette_));
    textColor(emptyText_, style::secondaryText(palette_));
    emptyIcon_->setPixmap(Symbols::pixmap(QStringLiteral("app.dashed"), 18,
                                          style::tertiaryText(palette_), devicePixelRatioF()));
    if (refresh_)
        refresh_->setIcon(
            Symbols::icon(QStringLiteral("arrow.clockwise"), 12, style::secondaryText(palette_)));
    if (auto* divider = findChild<QWidget*>(QStringLiteral("divider"))) {
        QPalette dp = divider->palette();
        dp.setColor(QPalette::Window, style::separator(palette_, 0.12));
        divider->setPalette(dp);
    }
}

// Replaces all rows and picks the page to show. takeAt gives up ownership of the layout item, so
// the item is deleted here, while its row goes through deleteLater. The trailing stretch comes out
// as an item without a widget.
void AppPickerView::rebuild() {
    // Rows go later, not now: a pick may lead here from inside the clicked
    // row's own signal.
    while (QLayoutItem* item = rowsLayout_->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            // Until they are deleted the old rows are still children of rows_; hiding them keeps
            // them from showing among the new ones.
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    if (apps_.isEmpty()) {
        body_->setCurrentIndex(0);
        return;
    }
    for (const AppEntry& entry : apps_) {
        const QString id = qs(entry.id);
        // An empty selected_ means no choice, so even an entry whose id is empty stays unmarked
        // then.
        auto* row = new AppPickerRow(entry, !selected_.isEmpty() && id == selected_,
                                     icons_->icon(id, qs(entry.iconName)), palette_, rows_);
        // The id is captured by value because entry refers into apps_, which setApps may replace.
        connect(row, &QAbstractButton::clicked, this, [this, id] {
            if (onPick_)
                onPick_(id);
        });
        rowsLayout_->addWidget(row);
    }
    // Takes up the spare height, so a short list stays at the top.
    rowsLayout_->addStretch(1);
    body_->setCurrentIndex(1);
}

} // namespace murmelo::ui
