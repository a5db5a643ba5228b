/*
 * Lets the user choose a skin or an image of their own and adjust how that image is shown. A
 * control stores its value in Settings and then announces the key through the context's
 * settingChanged; the picker listens to the same signal, and refresh reads the settings back into
 * tiles, sliders and labels. The refreshing_ flag keeps slider moves made by refresh from being
 * stored as the user's. Colours are renewed by applyColors when the palette changes. Nothing waits
 * for confirmation: the done button only emits closeRequested.
 */
#include "ui/sheets/skinpicker.h"

#include "appearance/skinimagecache.h"
#include "appearance/skins.h"
#include "appearance/surfaces.h"
#include "storage/settings.h"
#include "ui/sheets/skintile.h"
#include "ui/style/glassbuttonstyle.h"
#include "ui/style/settingsstyle.h"
#include "ui/viewcontext.h"
#include "ui/widgets/rowbutton.h"

#include <QApplication>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <cmath>

namespace murmelo::ui {

namespace style = settingsstyle;

namespace {

// The keys sent with settingChanged. The constructor's listener compares against the same
// constants, so a further setting shown here must be added to that test too.
const QString kSkinID = QStringLiteral("skinID");
const QString kSkinImagePath = QStringLiteral("skinImagePath");
const QString kBgBlur = QStringLiteral("bgBlur");
const QString kBgDimOverride = QStringLiteral("bgDimOverride");
const QString kPanelOpacity = QStringLiteral("panelOpacity");

constexpr int kPadding = 12;
constexpr int kThumbW = 52;
constexpr int kThumbH = 34;

// A hairline across the picker with room above and below.
class Divider final : public QWidget {
public:
    Divider(int padding, QWidget* parent)
        : QWidget(parent) {
        // One pixel for the line plus the padding on both sides: a padding of 4 gives a height of
        // 9 with the line at y = 4.
        setFixedHeight(1 + 2 * padding);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    void setColor(const QColor& c) {
        color_ = c;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(QRect(0, height() / 2, width(), 1), color_);
    }

private:
    QColor color_ = QColor(128, 128, 128, 60);
};

// Whole units of `value`, cutting the fraction off. The small bias keeps a
// value stored as a slider step (0.29 is 28.999... in binary) on its step.
long long truncated(double value) {
    // The bias is far smaller than a step, so a value such as 28.7 is still cut to 28.
    return static_cast<long long>(std::floor(value + 1e-9));
}

// The pixmap is allocated in device pixels and then given its ratio, so the drawing below works in
// logical units of 52 x 34. At a ratio of 2 the buffer is 104 x 68.
QPixmap imageThumb(const QImage& image, const QColor& ring, qreal dpr) {
    QPixmap out(QSize(kThumbW, kThumbH) * dpr);
    out.setDevicePixelRatio(dpr);
    out.fill(Qt::transparent);
    QPainter p(&out);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF frame(0, 0, kThumbW, kThumbH);
    QPainterPath shape;
    shape.addRoundedRect(frame.adjusted(1, 1, -1, -1), 6, 6);
    p.setClipPath(shape);
    // Scaled to fill: the overflowing sides are cut off.
    const QSizeF fill = QSizeF(image.size()).scaled(frame.size(), Qt::KeepAspectRatioByExpanding);
    // A 400 x 200 image is scaled to 68 x 34 and starts at x = -8; the clip drops what sticks out
    // left and right.
    const QRectF target(frame.center() - QPointF(fill.width() / 2, fill.height() / 2), fill);
    p.drawImage(target, image);
    // The ring is 2 px wide and centred on the clip path, so with the clip still on only its inner
    // half would show.
    p.setClipping(false);
    p.setPen(QPen(ring, 2));
    p.setBrush(Qt::NoBrush);
    p.drawPath(shape);
    return out;
}

// Builds one filter entry from the formats Qt can read in this installation, in the form "图片
// (*.png *.jpg)".
QString imageFilter() {
    QStringList patterns;
    for (const QByteArray& suffix : QImageReader::supportedImageFormats())
        patterns << QStringLiteral("*.") + QString::fromLatin1(suffix);
    return SkinPicker::tr("图片 (%1)").arg(patterns.join(QLatin1Char(' ')));
}

} // namespace

SkinPicker::SkinPicker(ViewContext& ctx, QWidget* parent)
    : QWidget(parent)
    , ctx_(ctx) {
    setAccessibleName(tr("皮肤"));
    setFixedWidth(kWidth);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    scroll_ = new QScrollArea(this);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->viewport()->setAutoFillBackground(false);
    outer->addWidget(scroll_);

    content_ = new QWidget;
    content_->setAutoFillBackground(false);
    auto* stack = new QVBoxLayout(content_);
    stack->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    stack->setSpacing(4);
    // Holds content_ to at least its layout's minimum size, so a sheet that is too short scrolls
    // instead of squeezing its rows.
    stack->setSizeConstraint(QLayout::SetMinAndMaxSize);

    header_ = new QLabel(tr("皮肤"), content_);
    header_->setFont(style::font(11, QFont::Medium));
    header_->setContentsMargins(0, 0, 0, 4);
    stack->addWidget(header_);

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(9);
    grid->setVerticalSpacing(10);
    int i = 0;
    for (const Skin& skin : Skins::all()) {
        auto* tile = new SkinTile(skin, content_);
        // The id is copied into the handler, which outlives the loop's reference to the skin.
        connect(tile, &QAbstractButton::clicked, this, [this, id = skin.id] { chooseSkin(id); });
        // Three tiles to a row: the fifth, with i = 4, lands in row 1, column 1.
        grid->addWidget(tile, i / 3, i % 3, Qt::AlignHCenter);
        tiles_ << tile;
        ++i;
    }
    for (int c = 0; c < 3; ++c) {
        grid->setColumnStretch(c, 1);
        grid->setColumnMinimumWidth(c, 10);
    }
    stack->addLayout(grid);

    imageRow_ = new QWidget(content_);
    auto* imageLine = new QHBoxLayout(imageRow_);
    imageLine->setContentsMargins(0, 2, 0, 0);
    imageLine->setSpacing(8);
    imageThumb_ = new QLabel(imageRow_);
    imageThumb_->setFixedSize(kThumbW, kThumbH);
    imageThumb_->setAccessibleName(tr("自定义图片预览"));
    imageName_ = new QLabel(tr("自定义图片"), imageRow_);
    imageName_->setFont(style::font(10));
    imageLine->addWidget(imageThumb_);
    imageLine->addWidget(imageName_);
    imageLine->addStretch(1);
    stack->addWidget(imageRow_);

    stack->addWidget(makeDivider(4));

    // Must exist before the makeValueRow and makeSlider calls below, which use it as the parent of
    // what they create.
    adjustments_ = new QWidget(content_);
    auto* adjust = new QVBoxLayout(adjustments_);
    adjust->setContentsMargins(0, 0, 0, 0);
    adjust->setSpacing(4);
    adjust->addWidget(makeValueRow(tr("背景模糊"), &blurValue_));
    blurSlider_ = makeSlider(tr("背景模糊"), 0, 24);
    adjust->addWidget(blurSlider_);
    adjust->addWidget(makeValueRow(tr("背景压暗"), &dimValue_));
    dimSlider_ = makeSlider(tr("背景压暗"), 20, 90);
    adjust->addWidget(dimSlider_);
    dimReset_ = new RowButton(tr("恢复自动"), adjustments_);
    dimReset_->setPadding(0, 1);
    adjust->addWidget(dimReset_, 0, Qt::AlignLeft);
    adjust->addWidget(makeValueRow(tr("面板透明度"), &opacityValue_));
    opacitySlider_ = makeSlider(tr("面板透明度"), 55, 100);
    adjust->addWidget(opacitySlider_);
    adjust->addWidget(makeDivider(2));
    stack->addWidget(adjustments_);
    blurValue_->setObjectName(QStringLiteral("blurValue"));
    dimValue_->setObjectName(QStringLiteral("dimValue"));
    opacityValue_->setObjectName(QStringLiteral("opacityValue"));

    // Connected only after makeSlider has set the ranges: raising a minimum to 20 or 55 moves the
    // slider up from 0, and a handler already in place would store that as a change.
    connect(blurSlider_, &QSlider::valueChanged, this, [this](int v) {
        if (refreshing_)
            return;
        Settings::setBgBlur(v);
        write(kBgBlur);
    });
    connect(dimSlider_, &QSlider::valueChanged, this, [this](int v) {
        if (refreshing_)
            return;
        // The slider counts whole percent and the setting holds a fraction: 45 is stored as 0.45.
        Settings::setBgDimOverride(v / 100.0);
        write(kBgDimOverride);
    });
    connect(opacitySlider_, &QSlider::valueChanged, this, [this](int v) {
        if (refreshing_)
            return;
        Settings::setPanelOpacity(v / 100.0);
        write(kPanelOpacity);
    });
    connect(dimReset_, &QAbstractButton::clicked, this, [this] {
        // A negative value stands for automatic dimming; dimText and refresh both test for it.
        Settings::setBgDimOverride(-1.0);
        write(kBgDimOverride);
    });

    choose_ = new RowButton(QString(), content_);
    choose_->setPadding(10, 8);
    stack->addWidget(choose_);
    connect(choose_, &QAbstractButton::clicked, this, &SkinPicker::pickSkinImage);

    remove_ = new RowButton(tr("移除自定义图片"), content_);
    remove_->setPadding(10, 6);
    stack->addWidget(remove_);
    connect(remove_, &QAbstractButton::clicked, this, &SkinPicker::removeImage);

    stack->addWidget(makeDivider(4));

    done_ = new QPushButton(tr("完成"), content_);
    done_->setAccessibleName(done_->text());
    done_->setFont(style::font(12, QFont::Medium));
    done_->setMinimumHeight(QFontMetrics(done_->font()).height() + 10 + 6);
    done_->setCursor(Qt::PointingHandCursor);
    stack->addWidget(done_);
    connect(done_, &QPushButton::clicked, this, &SkinPicker::closeRequested);

    scroll_->setWidget(content_);

    // refresh is needed as well as applyColors, because the thumbnail's ring and the leading
    // symbol of choose_ get their colours there.
    connect(&ctx_, &ViewContext::paletteChanged, this, [this] {
        applyColors();
        refresh();
    });
    // The picker's own writes come back through here too, which is how its labels, tiles and image
    // row follow a change made in it.
    connect(&ctx_, &ViewContext::settingChanged, this, [this](const QString& key) {
        if (key == kSkinID || key == kSkinImagePath || key == kBgBlur || key == kBgDimOverride ||
            key == kPanelOpacity)
            refresh();
    });

    applyColors();
    refresh();
}

SkinPicker::~SkinPicker() = default;

QFileDialog* SkinPicker::imageDialog() const {
    return dialog_.data();
}

QString SkinPicker::blurText(double blur) {
    return QString::asprintf("%lld", truncated(blur)) + QStringLiteral(" px");
}

QString SkinPicker::dimText(double dim) {
    // Zero is a real setting and reads "0%"; only negative values read as automatic.
    if (dim < 0)
        return tr("自动");
    return percentText(dim);
}

QString SkinPicker::percentText(double fraction) {
    return QString::asprintf("%lld", truncated(fraction * 100)) + QStringLiteral("%");
}

// Asks for the full height of the content. When SheetHost grants less, scroll_ makes the rest
// reachable.
QSize SkinPicker::sizeHint() const {
    return {kWidth, content_->sizeHint().height()};
}

// applyColors casts the entries of dividers_ to Divider, so nothing but a Divider may be put in
// that list.
QWidget* SkinPicker::makeDivider(int verticalPadding) {
    auto* d = new Divider(verticalPadding, content_);
    dividers_ << d;
    return d;
}

// Returns the row and hands its value label out through `value`, which must not be null. Both
// labels join valueNames_ so that applyColors can colour them; the value's text is filled in by
// refresh.
QWidget* SkinPicker::makeValueRow(const QString& name, QLabel** value) {
    auto* row = new QWidget(adjustments_);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(6);
    auto* title = new QLabel(name, row);
    title->setFont(style::font(11));
    *value = new QLabel(row);
    (*value)->setFont(style::font(10, QFont::Normal, true));
    line->addWidget(title);
    line->addStretch(1);
    line->addWidget(*value);
    valueNames_ << title << *value;
    return row;
}

QSlider* SkinPicker::makeSlider(const QString& name, int min, int max) {
    auto* slider = new QSlider(Qt::Horizontal, adjustments_);
    slider->setRange(min, max);
    slider->setSingleStep(1);
    slider->setPageStep(1);
    slider->setAccessibleName(name);
    slider->setCursor(Qt::PointingHandCursor);
    // Routes the slider's events through eventFilter, which takes the wheel away from it.
    slider->installEventFilter(this);
    return slider;
}

bool SkinPicker::eventFilter(QObject* watched, QEvent* event) {
    // The wheel scrolls the picker rather than changing a value under the
    // pointer by accident.
    if (event->type() == QEvent::Wheel && qobject_cast<QSlider*>(watched)) {
        QCoreApplication::sendEvent(scroll_->verticalScrollBar(), event);
        // Ends delivery here; otherwise the slider would move as well.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void SkinPicker::refresh() {
    // setValue emits valueChanged, and with the flag up the slider handlers return without
    // storing. A blur of 7.6 puts the slider on 8 while the setting keeps 7.6.
    refreshing_ = true;
    const QString skinID = Settings::skinID();
    const QString path = Settings::skinImagePath();
    const std::optional<QImage> image = SkinImageCache::shared().image(path);

    for (SkinTile* tile : tiles_) {
        const bool current = tile->skin().id == skinID;
        tile->setCurrent(current);
        // The stored skin stays current under a custom image, but counts as selected only while no
        // image path is set.
        tile->setSelected(current && path.isEmpty());
    }

    // The sliders concern the custom image alone, so without a loaded image they are hidden
    // together with its preview.
    imageRow_->setVisible(image.has_value());
    adjustments_->setVisible(image.has_value());
    if (image)
        imageThumb_->setPixmap(
            imageThumb(*image, palette().color(QPalette::Highlight), devicePixelRatioF()));

    const double blur = Settings::bgBlur();
    const double dim = Settings::bgDimOverride();
    const double opacity = Settings::panelOpacity();
    blurValue_->setText(blurText(blur));
    dimValue_->setText(dimText(dim));
    opacityValue_->setText(percentText(opacity));
    blurSlider_->setValue(static_cast<int>(std::lround(blur)));
    // Under automatic dimming the slider shows the value computed for the image: 0.42 puts it on
    // 42. The flag set above keeps that position from turning into an override.
    const double dimShown = dim >= 0 ? dim : SkinImageCache::shared().autoScrim(path);
    dimSlider_->setValue(static_cast<int>(std::lround(dimShown * 100)));
    opacitySlider_->setValue(static_cast<int>(std::lround(opacity * 100)));
    dimReset_->setVisible(dim >= 0);

    // Tests the path and not the image, so a path whose image could not be obtained can still be
    // replaced or removed.
    const bool hasPath = !path.isEmpty();
    const SkinPalette& pal = ctx_.palette();
    choose_->setLabel(hasPath ? tr("更换背景图片") : tr("选择自定义图片"));
    choose_->setLeadingSymbol(hasPath ? QStringLiteral("photo.on.rectangle.angled")
                                      : QStringLiteral("photo.badge.plus"),
                              13, pal.mute);
    remove_->setVisible(hasPath);
    refreshing_ = false;
    // Rows may just have appeared or gone. After content_ takes its new size, updateGeometry
    // announces the changed size hint, and SheetHost answers the resulting layout request by
    // placing the sheet again.
    content_->adjustSize();
    updateGeometry();
}

// Handles only colours, fonts and symbols that do not depend on the settings; whatever varies with
// the image path is left to refresh.
void SkinPicker::applyColors() {
    const SkinPalette& pal = ctx_.palette();
    const QColor secondary = style::secondaryText(pal);
    auto paint = [](QLabel* l, const QColor& c) {
        QPalette p = l->palette();
        p.setColor(QPalette::WindowText, c);
        l->setPalette(p);
    };
    paint(header_, secondary);
    paint(imageName_, secondary);
    for (QLabel* l : valueNames_)
        paint(l, secondary);
    for (SkinTile* tile : tiles_)
        tile->setNameColors(style::primaryText(pal), secondary);
    for (QWidget* d : dividers_)
        static_cast<Divider*>(d)->setColor(style::separator(pal, 0.12));

    dimReset_->setTextStyle(style::font(10), secondary);
    QColor ink = pal.ink;
    ink.setAlphaF(0.9f);
    choose_->setTextStyle(style::font(12), ink);
    QColor tertiary = style::tertiaryText(pal);
    choose_->setTrailingSymbol(QStringLiteral("chevron.right"), 9, tertiary);
    QColor fill = Surfaces::primary(pal.skinIsLight);
    fill.setAlphaF(0.08f);
    choose_->setFill(fill, 8);
    remove_->setTextStyle(style::font(11), secondary);
    remove_->setLeadingSymbol(QStringLiteral("trash"), 12, secondary);
    GlassButtonStyle::apply(done_, ButtonLook::standard, pal.skin.accent);
    update();
}

void SkinPicker::paintEvent(QPaintEvent*) {
    style::paintSheetFrame(*this, ctx_.palette());
}

// Choosing a skin also drops the custom image. Both settings are stored before the first signal
// goes out, so whoever handles it never meets the new skin with the old path.
void SkinPicker::chooseSkin(const QString& id) {
    Settings::setSkinID(id);
    Settings::setSkinImagePath(QString());
    write(kSkinID);
    write(kSkinImagePath);
}

// Dimming returns to automatic along with the removal, while blur and panel opacity keep their
// values. The skin id is untouched, so refresh marks its tile as selected again.
void SkinPicker::removeImage() {
    Settings::setSkinImagePath(QString());
    Settings::setBgDimOverride(-1.0);
    write(kSkinImagePath);
    write(kBgDimOverride);
}

// Only announces the key. The caller must have stored the value already, since refresh reads it
// back from Settings in response.
void SkinPicker::write(const QString& key) {
    emit ctx_.settingChanged(key);
}

void SkinPicker::pickSkinImage() {
    // At most one dialog at a time: a further click brings the open one to the front.
    if (dialog_) {
        dialog_->raise();
        dialog_->activateWindow();
        return;
    }
    auto* dialog = new QFileDialog(this, tr("选择背景图片"));
    // The dialog destroys itself once closed, whether a file was chosen or not.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setNameFilter(imageFilter());
    dialog->setLabelText(QFileDialog::Accept, tr("用作皮肤"));
    dialog->setWindowModality(Qt::WindowModal);
    connect(dialog, &QFileDialog::fileSelected, this, [this](const QString& file) {
        if (file.isEmpty())
            return;
        // Referred to in place: neither copied nor bookmarked.
        Settings::setSkinImagePath(file);
        write(kSkinImagePath);
    });
    dialog_ = dialog;
    // Returns at once without waiting for a choice; the file arrives later through fileSelected,
    // and cancelling leaves the settings as they are.
    dialog->open();
}

} // namespace murmelo::ui
