/*
 * Builds the popover's entries once and then shows or hides them by the recorder's connection
 * state. A reconnection request runs asynchronously: requestConnection sends it, and the callback
 * either asks for a relaunch or sets the context's waiting mark. Only one request per menu is open
 * at a time, guarded by pending_. The callback may outlive the menu, so menu and context are
 * guarded separately.
 */
#include "ui/settings/permissionmenu.h"

#include "recording/recorder.h"
#include "ui/style/settingsstyle.h"
#include "ui/style/uicolors.h"
#include "ui/viewcontext.h"
#include "ui/widgets/rowbutton.h"
#include "ui/widgets/symbols.h"
#include "ui/widgets/wraplabel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

namespace murmelo::ui {

namespace style = settingsstyle;

namespace {

constexpr int kItemPadH = 8;
constexpr int kItemPadV = 5;

} // namespace

PermissionMenu::PermissionMenu(ViewContext& ctx, QWidget* parent)
    : QWidget(parent)
    , ctx_(ctx) {
    setAccessibleName(tr("声音服务连接"));
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(8, 8, 8, 8);
    stack->setSpacing(2);

    grantedLine_ = new QWidget(this);
    auto* line = new QHBoxLayout(grantedLine_);
    line->setContentsMargins(kItemPadH, kItemPadV, kItemPadH, kItemPadV);
    line->setSpacing(6);
    grantedIcon_ = new QLabel(grantedLine_);
    grantedIcon_->setFixedSize(12, 12);
    grantedText_ = new QLabel(tr("声音服务已连接"), grantedLine_);
    grantedText_->setFont(style::font(11));
    line->addWidget(grantedIcon_);
    line->addWidget(grantedText_);
    line->addStretch(1);
    stack->addWidget(grantedLine_);

    // Entries appear in the order of these calls, since each one is appended to the stack.
    auto item = [this, stack](const QString& text) {
        auto* b = new RowButton(text, this);
        b->setPadding(kItemPadH, kItemPadV);
        stack->addWidget(b);
        return b;
    };
    reconnect_ = item(tr("重新连接声音服务"));
    openSettings_ = item(tr("打开声音设置"));
    relaunch_ = item(tr("重启应用"));

    divider_ = new QWidget(this);
    divider_->setFixedHeight(9);
    stack->addWidget(divider_);

    noteBox_ = new QWidget(this);
    auto* noteLine = new QVBoxLayout(noteBox_);
    noteLine->setContentsMargins(kItemPadH, 0, kItemPadH, 4);
    note_ = new WrapLabel(noteBox_);
    note_->setText(tr("仍显示未连接？请确认 PipeWire（含 pipewire-pulse）或 PulseAudio "
                      "正在运行；在 Flatpak 中需允许访问 PulseAudio，然后重启应用。"));
    note_->setFont(style::font(10));
    // The fixed width gives the wrapped note a definite height, which adjustSize needs.
    note_->setFixedWidth(210);
    noteLine->addWidget(note_);
    stack->addWidget(noteBox_);

    setMinimumWidth(180);

    connect(reconnect_, &QAbstractButton::clicked, this, &PermissionMenu::requestConnection);
    connect(openSettings_, &QAbstractButton::clicked, this,
            [this] { emit ctx_.openSoundSettingsRequested(); });
    connect(relaunch_, &QAbstractButton::clicked, this, [this] { emit ctx_.relaunchRequested(); });

    connect(&ctx_.recorder(), &Recorder::permissionGrantedChanged, this, &PermissionMenu::refresh);
    connect(&ctx_, &ViewContext::paletteChanged, this, &PermissionMenu::applyColors);
    applyColors();
    refresh();
}

void PermissionMenu::requestConnection() {
    if (pending_)
        return;
    // Set before the request goes out, so that an answer delivered inside the call would still
    // find it and clear it.
    pending_ = true;
    reconnect_->setEnabled(false);
    // This answer decides what comes next: a mark left by an earlier one
    // would let the tick relaunch while this request may relaunch too.
    ctx_.setAwaitingGrant(false);
    // The popover can close before the answer comes. The menu's state is then skipped, but the
    // relaunch decision still goes ahead as long as the context exists.
    QPointer<PermissionMenu> self(this);
    QPointer<ViewContext> ctx(&ctx_);
    ctx_.recorder().requestScreenPermission([self, ctx](bool connected) {
        if (self) {
            self->pending_ = false;
            self->reconnect_->setEnabled(true);
        }
        if (!ctx)
            return;
        // Read again before deciding, because the connection may have appeared even though this
        // request was answered with no.
        ctx->recorder().refreshPermission();
        if (connected || ctx->recorder().permissionGranted()) {
            // Connected now: relaunch once, here. Leaving the waiting mark
            // unset keeps the window's tick from relaunching a second time.
            emit ctx->relaunchRequested();
        } else {
            // The tick relaunches as soon as the connection appears.
            ctx->setAwaitingGrant(true);
        }
    });
}

// The sound settings entry is missing here because it stays visible in both states. The sizes are
// adjusted last, once the visible set is final.
void PermissionMenu::refresh() {
    const bool granted = ctx_.recorder().permissionGranted();
    grantedLine_->setVisible(granted);
    reconnect_->setVisible(!granted);
    relaunch_->setVisible(!granted);
    divider_->setVisible(!granted);
    noteBox_->setVisible(!granted);
    adjustSize();
    // The surrounding popup does not shrink with its content by itself. The test against this
    // covers a menu that is shown as its own window.
    if (QWidget* w = window(); w && w != this && (w->windowFlags() & Qt::Popup))
        w->adjustSize();
}

void PermissionMenu::applyColors() {
    const SkinPalette& pal = ctx_.palette();
    const QColor ink = style::primaryText(pal);
    for (RowButton* b : {reconnect_, openSettings_, relaunch_})
        b->setTextStyle(style::font(12), ink);
    QPalette p = grantedText_->palette();
    p.setColor(QPalette::WindowText, ink);
    grantedText_->setPalette(p);
    // Rendered for the current device pixel ratio; the green does not depend on the palette.
    grantedIcon_->setPixmap(Symbols::pixmap(QStringLiteral("checkmark.shield.fill"), 12, okGreen(),
                                            devicePixelRatioF()));
    note_->setColor(style::secondaryText(pal));
    update();
}

// The divider is an empty 9 pixel spacer and its line is drawn here, on the menu itself. With its
// top at y 100, the centre and so the line lie at 104.
void PermissionMenu::paintEvent(QPaintEvent*) {
    if (!divider_->isVisible())
        return;
    QPainter p(this);
    const QRect d = divider_->geometry();
    p.fillRect(QRect(d.left(), d.center().y(), d.width(), 1),
               style::separator(ctx_.palette(), 0.12));
}

} // namespace murmelo::ui
