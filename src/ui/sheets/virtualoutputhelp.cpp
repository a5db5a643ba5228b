/*
 * Builds a fixed-size help sheet and runs the asynchronous check for a virtual sink behind its
 * re-check button. The constructor creates the widgets once; afterwards stateChanged leads to
 * refresh(), which toggles the failure line, and paletteChanged leads to applyColors(), which
 * recolours everything. recheck() hands a callback to the recorder, and the answer is stored in
 * the shared ViewContext, so it outlives the sheet. The sheet never closes itself: it emits
 * closeRequested() and leaves that to its owner.
 */
#include "ui/sheets/virtualoutputhelp.h"

#include "recording/recorder.h"
#include "storage/settings.h"
#include "ui/style/glassbuttonstyle.h"
#include "ui/style/settingsstyle.h"
#include "ui/style/uicolors.h"
#include "ui/viewcontext.h"
#include "ui/widgets/symbols.h"
#include "ui/widgets/wraplabel.h"

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace murmelo::ui {

namespace style = settingsstyle;

namespace {

constexpr int kIcon = 26;

void setTextColor(QWidget* w, const QColor& c) {
    // Works on a copy of the widget's palette, so the other roles keep their values; QLabel draws
    // its plain text with WindowText.
    QPalette p = w->palette();
    p.setColor(QPalette::WindowText, c);
    w->setPalette(p);
}

// The number of a step on a faint disc.
class StepNumber final : public QLabel {
public:
    using QLabel::QLabel;
    void setDisc(const QColor& c) {
        disc_ = c;
        update();
    }

protected:
    void paintEvent(QPaintEvent* e) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(disc_);
        p.drawEllipse(QRectF(rect()));
        // The painter has to end here, because QLabel::paintEvent() opens its own on the same
        // widget and two cannot be active at once. Painting the disc first leaves the number on
        // top.
        p.end();
        QLabel::paintEvent(e);
    }

private:
    QColor disc_;
};

} // namespace

VirtualOutputHelp::VirtualOutputHelp(ViewContext& ctx, QWidget* parent)
    : QWidget(parent)
    , ctx_(ctx) {
    setAccessibleName(tr("「不外放」需要虚拟输出"));
    setFixedSize(440, 360);

    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(20, 20, 20, 20);
    stack->setSpacing(14);

    auto* header = new QHBoxLayout;
    header->setSpacing(10);
    icon_ = new QLabel(this);
    icon_->setFixedSize(kIcon, kIcon);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    title_ = new QLabel(tr("「不外放」需要虚拟输出"), this);
    title_->setFont(style::font(15, QFont::DemiBold));
    subtitle_ = new QLabel(tr("Murmelo 通常会自动创建，无需安装驱动"), this);
    subtitle_->setFont(style::font(11));
    titles->addWidget(title_);
    titles->addWidget(subtitle_);
    header->addWidget(icon_, 0, Qt::AlignVCenter);
    header->addLayout(titles, 1);
    stack->addLayout(header);

    intro_ = new WrapLabel(this);
    intro_->setFont(style::font(11.5));
    intro_->setText(tr("当前声音服务没有允许 Murmelo 自动创建虚拟输出，可以手动创建："));
    stack->addWidget(intro_);

    auto* steps = new QVBoxLayout;
    steps->setSpacing(7);
    steps->addWidget(stepRow(1, tr("点「复制命令」，命令会复制到剪贴板")));
    // The displayed command and the copied one come from the same constant, so they can't drift
    // apart.
    steps->addWidget(stepRow(2, tr("打开终端，粘贴并运行：%1").arg(QString::fromLatin1(kCommand))));
    steps->addWidget(stepRow(3, tr("回到这里点「重新检测」，再开启不外放")));
    stack->addLayout(steps);

    failed_ = new WrapLabel(this);
    failed_->setFont(style::font(10.5));
    failed_->setText(tr("还没检测到虚拟输出。创建后点「重新检测」。"));
    failed_->setAccessibleName(failed_->text());
    stack->addWidget(failed_);

    // Takes up the spare height, so the buttons stay at the bottom whether or not the failure line
    // is visible; a hidden label occupies no room in the layout.
    stack->addStretch(1);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    copy_ = new QPushButton(tr("复制命令"), this);
    cancel_ = new QPushButton(tr("取消"), this);
    recheck_ = new QPushButton(tr("重新检测"), this);
    for (QPushButton* b : {copy_, cancel_, recheck_}) {
        b->setAccessibleName(b->text());
        b->setFont(style::font(12));
        b->setCursor(Qt::PointingHandCursor);
        // Measured after setFont(), since the width depends on the final font; the extra 28 leaves
        // room around the text.
        b->setMinimumWidth(QFontMetrics(b->font()).horizontalAdvance(b->text()) + 28);
    }
    buttons->addWidget(copy_);
    buttons->addStretch(1);
    buttons->addWidget(cancel_);
    buttons->addWidget(recheck_);
    stack->addLayout(buttons);
    recheck_->setDefault(true);

    connect(copy_, &QPushButton::clicked, this,
            [] { QGuiApplication::clipboard()->setText(QString::fromLatin1(kCommand)); });
    connect(cancel_, &QPushButton::clicked, this, &VirtualOutputHelp::closeRequested);
    connect(recheck_, &QPushButton::clicked, this, &VirtualOutputHelp::recheck);

    connect(&ctx_, &ViewContext::stateChanged, this, &VirtualOutputHelp::refresh);
    connect(&ctx_, &ViewContext::paletteChanged, this, &VirtualOutputHelp::applyColors);
    // Both calls touch widgets made above, the step lists included, so they come last. refresh()
    // also shows the failure line at once when the context still holds a failed re-check from an
    // earlier sheet.
    applyColors();
    refresh();
}

QWidget* VirtualOutputHelp::stepRow(int number, const QString& text) {
    auto* row = new QWidget(this);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(8);
    // Anything put in stepNumbers_ must be a StepNumber, because applyColors() casts the entries
    // back to that type without checking.
    auto* n = new StepNumber(QString::number(number), row);
    n->setFont(style::font(9, QFont::Bold));
    n->setAlignment(Qt::AlignCenter);
    n->setFixedSize(16, 16);
    auto* t = new WrapLabel(row);
    t->setFont(style::font(11.5));
    t->setText(text);
    t->setAccessibleName(text);
    line->addWidget(n, 0, Qt::AlignTop);
    line->addWidget(t, 1);
    stepNumbers_ << n;
    stepTexts_ << t;
    return row;
}

void VirtualOutputHelp::recheck() {
    // A call during a running probe is dropped, not queued. The flag guards direct calls to
    // recheck(), while disabling the button covers clicks.
    if (pending_)
        return;
    pending_ = true;
    recheck_->setEnabled(false);
    // The probe can outlast both objects, so the callback holds guarded pointers, which turn null
    // on destruction, and captures neither `this` nor the ctx_ reference.
    QPointer<VirtualOutputHelp> self(this);
    QPointer<ViewContext> ctx(&ctx_);
    ctx_.recorder().probeVirtualSink([self, ctx](bool found) {
        if (ctx)
            ctx->setHasVirtualSink(found);
        // The sheet was closed meanwhile: what it found is kept, but the
        // speaker setting is changed only while the user still looks at it.
        if (!self || !ctx)
            return;
        // Cleared on either result, so a failed probe can be repeated from the same sheet.
        self->pending_ = false;
        self->recheck_->setEnabled(true);
        if (found) {
            // The setting is written before the signal goes out, so a listener that reads it back
            // gets the new value.
            Settings::setMuteSpeaker(true);
            emit ctx->settingChanged(QStringLiteral("muteSpeaker"));
            // Emitted last, as the receiver may dispose of the sheet in response; nothing after
            // this uses `self`.
            emit self->closeRequested();
        } else {
            ctx->setVirtualSinkRecheckFailed(true);
        }
    });
}

void VirtualOutputHelp::refresh() {
    failed_->setVisible(ctx_.virtualSinkRecheckFailed());
}

void VirtualOutputHelp::applyColors() {
    const SkinPalette& pal = ctx_.palette();
    const QColor ink = style::primaryText(pal);
    const QColor secondary = style::secondaryText(pal);
    icon_->setPixmap(Symbols::pixmap(QStringLiteral("speaker.slash.circle.fill"), kIcon, amber(),
                                     devicePixelRatioF()));
    setTextColor(title_, ink);
    setTextColor(subtitle_, secondary);
    intro_->setColor(secondary);
    QColor disc = secondary;
    // Only the disc's copy is made translucent; the subtitle and the intro keep the opaque
    // secondary colour.
    disc.setAlphaF(0.15f);
    for (QLabel* n : stepNumbers_) {
        setTextColor(n, ink);
        static_cast<StepNumber*>(n)->setDisc(disc);
    }
    for (WrapLabel* t : stepTexts_)
        t->setColor(ink);
    failed_->setColor(amber());
    GlassButtonStyle::apply(copy_, ButtonLook::prominent, pal.skin.accent);
    GlassButtonStyle::apply(cancel_, ButtonLook::standard, pal.skin.accent);
    GlassButtonStyle::apply(recheck_, ButtonLook::prominent, pal.skin.accent);
    update();
}

void VirtualOutputHelp::paintEvent(QPaintEvent*) {
    style::paintSheetFrame(*this, ctx_.palette());
}

} // namespace murmelo::ui
