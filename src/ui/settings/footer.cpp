/*
 * Shows the folder recordings go to and forwards clicks on the two buttons to the view context as
 * requests. The path comes from a replaceable function that is asked during construction, when it
 * is replaced and when a folder key is announced. Colours take a separate route through
 * applyColors, while the separator is painted by hand from the current palette.
 */
#include "ui/settings/footer.h"

#include "appearance/surfaces.h"
#include "storage/folderaccess.h"
#include "ui/style/glassbuttonstyle.h"
#include "ui/style/settingsstyle.h"
#include "ui/viewcontext.h"
#include "ui/widgets/elidedlabel.h"
#include "ui/widgets/symbols.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace murmelo::ui {

namespace style = settingsstyle;

namespace {

constexpr int kSeparatorHeight = 1;

} // namespace

// The child widgets are all built before applyColors and refresh run, because both use them
// without a null check.
Footer::Footer(ViewContext& ctx, QWidget* parent)
    : QWidget(parent)
    , ctx_(ctx)
    , folderSource_([] { return FolderAccess::shared().target(); }) {
    auto* column = new QVBoxLayout(this);
    // The separator is painted in the top margin.
    column->setContentsMargins(0, kSeparatorHeight + 9, 0, 0);
    column->setSpacing(9);

    auto* folderLine = new QHBoxLayout;
    folderLine->setSpacing(6);
    folderIcon_ = new QLabel(this);
    folderIcon_->setFixedSize(12, 12);
    path_ = new ElidedLabel(Qt::ElideMiddle, this);
    path_->setFont(style::font(9.5, QFont::Normal, true));
    path_->setAccessibleName(tr("保存位置"));
    folderLine->addWidget(folderIcon_);
    folderLine->addWidget(path_, 1);
    column->addLayout(folderLine);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    choose_ = new QPushButton(tr("选择…"), this);
    open_ = new QPushButton(tr("打开"), this);
    for (QPushButton* b : {choose_, open_}) {
        b->setAccessibleName(b->text());
        b->setFont(style::font(11));
        b->setMinimumWidth(58 + 16);
        b->setCursor(Qt::PointingHandCursor);
        buttons->addWidget(b);
    }
    buttons->addStretch(1);
    column->addLayout(buttons);

    connect(choose_, &QPushButton::clicked, &ctx_, &ViewContext::chooseFolderRequested);
    connect(open_, &QPushButton::clicked, &ctx_, &ViewContext::openFolderRequested);
    // Either folder key leads to a fresh read; other setting keys leave the label alone.
    connect(&ctx_, &ViewContext::settingChanged, this, [this](const QString& key) {
        if (key == QLatin1String("outputFolder") || key == QLatin1String("outputFolderBookmark"))
            refresh();
    });
    connect(&ctx_, &ViewContext::paletteChanged, this, &Footer::applyColors);
    applyColors();
    refresh();
}

void Footer::setFolderSource(std::function<QString()> source) {
    folderSource_ = std::move(source);
    refresh();
}

QString Footer::folderText() const {
    return path_->text();
}

// A source without a target gives an empty path here instead of throwing std::bad_function_call.
void Footer::refresh() {
    path_->setText(folderSource_ ? folderSource_() : QString());
}

// The icon's colour is baked into its pixmap, so each palette needs a new one. The closing update
// repaints the separator.
void Footer::applyColors() {
    const SkinPalette& pal = ctx_.palette();
    folderIcon_->setPixmap(
        Symbols::pixmap(QStringLiteral("folder"), 12, pal.mute, devicePixelRatioF()));
    path_->setColor(style::secondaryText(pal));
    for (QPushButton* b : {choose_, open_})
        GlassButtonStyle::apply(b, ButtonLook::standard, pal.skin.accent);
    update();
}

void Footer::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // This covers the first pixel row of the 10 pixel top margin (1 + 9), where no child lies.
    p.fillRect(QRect(0, 0, width(), kSeparatorHeight), style::separator(ctx_.palette(), 0.07));
}

} // namespace murmelo::ui
