#pragma once

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

class QFileDialog;
class QLabel;
class QPushButton;
class QScrollArea;
class QSlider;

namespace murmelo::ui {

class RowButton;
class SkinTile;
class ViewContext;

/// The skin picker: the twelve skins in a three-column grid, the custom
/// background image with its blur, dimming and panel-opacity adjustments,
/// the buttons that choose and remove the image, and "完成".
///
/// Every choice is written through `Settings` at once and announced with
/// `ctx.settingChanged(key)`; there is no cancel. Choosing a skin removes
/// the custom image but keeps the adjustments for the next one. The image
/// row and the adjustments appear only while the stored image loads; the
/// remove button whenever a path is stored, so a stale path can be cleared.
///
/// The picker is 286 wide; when the window is too short for it, its content
/// scrolls. Main thread only.
class SkinPicker final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 286;

    explicit SkinPicker(ViewContext& ctx, QWidget* parent = nullptr);
    ~SkinPicker() override;

    /// Opens the image chooser (image files only, confirm button "用作皮肤");
    /// a confirmed file becomes the custom image, referred to in place. Does
    /// not wait: the dialog is window-modal and answers later.
    void pickSkinImage();
    /// The image chooser while it is open, else null.
    QFileDialog* imageDialog() const;

    /// The value texts of the adjustments, truncated (not rounded) to whole
    /// numbers: 6 → "6 px", 0.94 → "94%"; a negative dimming is "自动".
    static QString blurText(double blur);
    static QString dimText(double dim);
    static QString percentText(double fraction);

    QSize sizeHint() const override;

signals:
    /// "完成": whoever presents the picker closes it.
    void closeRequested();

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* makeDivider(int verticalPadding);
    QWidget* makeValueRow(const QString& name, QLabel** value);
    QSlider* makeSlider(const QString& name, int min, int max);

    void refresh();
    void applyColors();
    void chooseSkin(const QString& id);
    void removeImage();
    void write(const QString& key);

    ViewContext& ctx_;
    bool refreshing_ = false;

    QScrollArea* scroll_ = nullptr;
    QWidget* content_ = nullptr;
    QLabel* header_ = nullptr;
    QList<SkinTile*> tiles_;
    QWidget* imageRow_ = nullptr;
    QLabel* imageThumb_ = nullptr;
    QLabel* imageName_ = nullptr;
    QWidget* adjustments_ = nullptr;
    QList<QLabel*> valueNames_;
    QLabel* blurValue_ = nullptr;
    QLabel* dimValue_ = nullptr;
    QLabel* opacityValue_ = nullptr;
    QSlider* blurSlider_ = nullptr;
    QSlider* dimSlider_ = nullptr;
    QSlider* opacitySlider_ = nullptr;
    RowButton* dimReset_ = nullptr;
    RowButton* choose_ = nullptr;
    RowButton* remove_ = nullptr;
    QPushButton* done_ = nullptr;
    QList<QWidget*> dividers_;
    QPointer<QFileDialog> dialog_;
};

} // namespace murmelo::ui
