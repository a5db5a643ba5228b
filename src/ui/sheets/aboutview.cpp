/*
 * Builds the about sheet once in the constructor and keeps its colours apart from its structure.
 * The helpers row(), valueLabel(), note() and divider() create widgets and also register them in
 * member lists; applyColors() walks those lists to tint everything. It runs at the end of
 * construction and again on each paletteChanged, so a widget made outside the helpers needs its
 * own line there. The link text and the note icons have no content until that first pass.
 */
#include "ui/sheets/aboutview.h"

#include "appearance/surfaces.h"
#include "base/buildinfo.h"
#include "recording/recorder.h"
#include "ui/deck/deckformat.h"
#include "ui/style/glassbuttonstyle.h"
#include "ui/style/settingsstyle.h"
#include "ui/viewcontext.h"
#include "ui/widgets/symbols.h"
#include "ui/widgets/wraplabel.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

namespace murmelo::ui {

namespace style = settingsstyle;

namespace {

constexpr int kPadding = 22;
constexpr int kIcon = 60;

// Changes only the WindowText role, which a plain-text QLabel draws with, on a copy of the
// widget's palette, so its other roles stay as they are.
void setTextColor(QWidget* w, const QColor& c) {
    QPalette p = w->palette();
    p.setColor(QPalette::WindowText, c);
    w->setPalette(p);
}

// The result can still be null when neither the window icon nor the theme has one, so the caller
// checks before asking for a pixmap.
QIcon applicationIcon() {
    QIcon icon = QApplication::windowIcon();
    if (icon.isNull())
        icon = QIcon::fromTheme(QStringLiteral("org.murmelo.Murmelo"));
    return icon;
}

class Hairline final : public QWidget {
public:
    explicit Hairline(QWidget* parent)
        : QWidget(parent) {
        // 29 pixels in all: 14 of space, the 1-pixel line, 14 of space. Integer division puts the
        // line at 29 / 2 = 14, exactly the middle, so the widget brings its own spacing to a
        // layout whose spacing is 0.
        setFixedHeight(1 + 2 * 14);
    }
    // Plain field: assigning it schedules no repaint, so whoever sets it must also call for an
    // update.
    QColor color;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(QRect(0, height() / 2, width(), 1), color);
    }
};

} // namespace

QString AboutView::author() {
    return tr("Murmelo 开发组");
}

QString AboutView::rightsNotice() {
    return QStringLiteral("© 2026 ") + author();
}

QString AboutView::homepage() {
    return QString::fromUtf8(buildinfo::homepageUrl);
}

AboutView::AboutView(ViewContext& ctx, QWidget* parent)
    : QWidget(parent)
    , ctx_(ctx) {
    setAccessibleName(tr("关于Murmelo"));
    setFixedWidth(kWidth);

    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    stack->setSpacing(0);

    // Header.
    auto* header = new QHBoxLayout;
    header->setSpacing(14);
    icon_ = new QLabel(this);
    icon_->setFixedSize(kIcon, kIcon);
    icon_->setAccessibleName(tr("应用图标"));
    // The pixmap is requested at the screen's pixel ratio to stay sharp: at ratio 2, the 60-unit
    // square is asked for as 120 device pixels.
    const QIcon appIcon = applicationIcon();
    if (!appIcon.isNull())
        icon_->setPixmap(appIcon.pixmap(QSize(kIcon, kIcon), devicePixelRatioF()));
    auto* names = new QVBoxLayout;
    names->setSpacing(4);
    name_ = new QLabel(QStringLiteral("Murmelo"), this);
    name_->setFont(style::font(18, QFont::DemiBold));
    version_ = new QLabel(versionString(), this);
    version_->setFont(style::font(11, QFont::Normal, true));
    version_->setObjectName(QStringLiteral("version"));
    names->addWidget(name_);
    names->addWidget(version_);
    header->addWidget(icon_);
    header->addLayout(names);
    header->addStretch(1);
    stack->addLayout(header);

    stack->addWidget(divider());

    // Rows.
    auto* rows = new QVBoxLayout;
    rows->setSpacing(12);
    rows->addWidget(row(tr("作者"), valueLabel(author())));

    const QUrl site(homepage());
    link_ = new QLabel(this);
    link_->setFont(style::font(11.5));
    link_->setTextFormat(Qt::RichText);
    link_->setTextInteractionFlags(Qt::TextBrowserInteraction);
    // Qt hands the address to the desktop's browser (QDesktopServices).
    link_->setOpenExternalLinks(true);
    link_->setCursor(Qt::PointingHandCursor);
    const QString label = QStringLiteral("Murmelo · ") + site.host();
    // Set before applyColors() runs, because that method reads the accessible name back as the
    // visible link text. Only the host is shown; the tooltip carries the whole address.
    link_->setAccessibleName(label);
    link_->setToolTip(site.toString());
    rows->addWidget(row(tr("官网"), link_));

    auto* libs = new QWidget(this);
    auto* libLines = new QVBoxLayout(libs);
    libLines->setContentsMargins(0, 0, 0, 0);
    libLines->setSpacing(2);
    for (const LibraryVersion& lib : Recorder::libraryVersions()) {
        QLabel* l = valueLabel(QString::fromStdString(lib.label()));
        // valueLabel() parents the label to the sheet, so it is moved under the block it belongs
        // to. It stays in values_ and is still recoloured with the other values.
        l->setParent(libs);
        l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        if (!lib.detail.empty())
            l->setToolTip(QString::fromStdString(lib.detail));
        libLines->addWidget(l, 0, Qt::AlignRight);
    }
    rows->addWidget(row(tr("第三方组件"), libs));
    stack->addLayout(rows);

    stack->addWidget(divider());

    // Notes.
    auto* notes = new QVBoxLayout;
    notes->setSpacing(9);
    notes->addWidget(
        note(QStringLiteral("shield"), tr("本应用只采集声音，不采集、不保存任何画面内容。")));
    notes->addWidget(
        note(QStringLiteral("lock"), tr("录音文件全部保存在本机，不上传、不联网传输。")));
    notes->addWidget(note(QStringLiteral("person.2"), tr("请勿将录制内容用于再分发或商业用途。")));
    notes->addWidget(note(QStringLiteral("link.badge.plus"),
                          tr("本应用与任何音乐或内容平台无关联，录制内容的使用请遵守相关"
                             "平台条款与著作权法。")));
    stack->addLayout(notes);

    // The spacing is the least gap above the footer; the stretch takes any height left over and
    // keeps the footer at the bottom.
    stack->addSpacing(12);
    stack->addStretch(1);

    // Footer.
    auto* footer = new QHBoxLayout;
    rights_ = new QLabel(rightsNotice(), this);
    rights_->setFont(style::font(10));
    close_ = new QPushButton(tr("关闭"), this);
    close_->setAccessibleName(close_->text());
    close_->setFont(style::font(11));
    close_->setCursor(Qt::PointingHandCursor);
    close_->setDefault(true);
    footer->addWidget(rights_);
    footer->addStretch(1);
    footer->addWidget(close_);
    stack->addLayout(footer);
    // The click is only passed on; the view neither hides nor deletes itself here.
    connect(close_, &QPushButton::clicked, this, &AboutView::closeRequested);

    connect(&ctx_, &ViewContext::paletteChanged, this, &AboutView::applyColors);
    // Must follow the creation of every row, note and divider, since it colours only what is
    // already registered. The resize comes last because sizeHint() measures the finished layout.
    applyColors();
    resize(sizeHint());
}

void AboutView::setVersionText(const QString& text) {
    version_->setText(text);
}

// The notes wrap, so the height needed depends on the width and is measured at the fixed kWidth.
// kHeight is the floor: longer text makes the sheet taller, shorter text does not shrink it.
QSize AboutView::sizeHint() const {
    const int need = layout() ? layout()->totalHeightForWidth(kWidth) : kHeight;
    return {kWidth, std::max(kHeight, need)};
}

// Takes over `content` by reparenting it to the row. The stretch pushes it to the right edge.
QWidget* AboutView::row(const QString& title, QWidget* content) {
    auto* r = new QWidget(this);
    auto* line = new QHBoxLayout(r);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(0);
    auto* t = new QLabel(title, r);
    t->setFont(style::font(11.5));
    // The same width for each title lines them up as a column, whatever the text length.
    t->setFixedWidth(68);
    t->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    titles_ << t;
    content->setParent(r);
    line->addWidget(t, 0, Qt::AlignTop);
    line->addSpacing(10);
    line->addStretch(1);
    line->addWidget(content, 0, Qt::AlignRight | Qt::AlignTop);
    return r;
}

QLabel* AboutView::valueLabel(const QString& text) {
    auto* l = new QLabel(text, this);
    l->setFont(style::font(11.5));
    l->setTextInteractionFlags(Qt::TextSelectableByMouse);
    values_ << l;
    return l;
}

// The icon label is left empty here and its symbol name stored beside it, because the pixmap has
// the text colour baked in and must be drawn again for each palette.
QWidget* AboutView::note(const QString& icon, const QString& text) {
    auto* r = new QWidget(this);
    auto* line = new QHBoxLayout(r);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(8);
    auto* i = new QLabel(r);
    i->setFixedSize(14, 14);
    i->setContentsMargins(0, 1, 0, 0);
    i->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    auto* t = new WrapLabel(r);
    t->setFont(style::font(11));
    t->setText(text);
    t->setAccessibleName(text);
    line->addWidget(i, 0, Qt::AlignTop);
    line->addWidget(t, 1);
    noteIcons_.append({i, icon});
    noteTexts_ << t;
    return r;
}

// dividers_ may hold nothing but Hairline objects, since applyColors() casts its entries without a
// check.
QWidget* AboutView::divider() {
    auto* d = new Hairline(this);
    dividers_ << d;
    return d;
}

void AboutView::applyColors() {
    const SkinPalette& pal = ctx_.palette();
    const QColor ink = style::primaryText(pal);
    const QColor secondary = style::secondaryText(pal);
    setTextColor(name_, ink);
    setTextColor(version_, secondary);
    for (QLabel* t : titles_)
        setTextColor(t, secondary);
    for (QLabel* v : values_)
        setTextColor(v, ink);
    // Rich text takes the link colour from the markup, not the palette.
    const QColor linkColor = pal.skin.accent.lighter(pal.skinIsLight ? 100 : 135);
    const QUrl site(homepage());
    // All three values go through one arg() call, which substitutes in a single pass. Chained
    // calls would take the "%2" inside an encoded "%20" of the address for a place marker.
    // Escaping keeps quotes and ampersands from breaking the markup.
    link_->setText(QStringLiteral("<a href=\"%1\" style=\"color:%2; text-decoration:none\">%3</a>")
                       .arg(site.toString(QUrl::FullyEncoded).toHtmlEscaped(),
                            linkColor.name(QColor::HexRgb),
                            link_->accessibleName().toHtmlEscaped()));
    for (const auto& [label, name] : noteIcons_)
        label->setPixmap(Symbols::pixmap(name, 12, secondary, devicePixelRatioF()));
    for (WrapLabel* t : noteTexts_)
        t->setColor(secondary);
    for (QWidget* d : dividers_)
        static_cast<Hairline*>(d)->color = style::separator(pal, 0.12);
    setTextColor(rights_, style::tertiaryText(pal));
    GlassButtonStyle::apply(close_, ButtonLook::prominent, pal.skin.accent);
    // The divider colours and the sheet's frame are read only while painting, so a repaint has to
    // be requested for them.
    update();
}

void AboutView::paintEvent(QPaintEvent*) {
    style::paintSheetFrame(*this, ctx_.palette());
}

} // namespace murmelo::ui
