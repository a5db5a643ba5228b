#pragma once

#include <QList>
#include <QWidget>

class QLabel;
class QPushButton;

namespace murmelo::ui {

class ViewContext;
class WrapLabel;

/// The about sheet: the application icon, name and version; the author, the
/// web site as a link and the third-party libraries actually loaded (each
/// with its licence); four short notes on privacy and use; the rights notice
/// and "关闭". 380 x 430, taller only when the texts need it (a note is never
/// cut).
///
/// Main thread only.
class AboutView final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 380;
    static constexpr int kHeight = 430;

    /// The author shown in "作者" and the holder of the rights notice.
    static QString author();
    /// The footer's rights notice.
    static QString rightsNotice();
    /// The project's web site (set in the top-level CMake project).
    static QString homepage();

    explicit AboutView(ViewContext& ctx, QWidget* parent = nullptr);

    /// Replaces the version line (by default `versionString()`, the text of
    /// the deck's version line).
    void setVersionText(const QString& text);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

signals:
    /// "关闭": whoever presents the sheet closes it.
    void closeRequested();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* row(const QString& title, QWidget* content);
    QLabel* valueLabel(const QString& text);
    QWidget* note(const QString& icon, const QString& text);
    QWidget* divider();
    void applyColors();

    ViewContext& ctx_;
    QLabel* icon_ = nullptr;
    QLabel* name_ = nullptr;
    QLabel* version_ = nullptr;
    QLabel* link_ = nullptr;
    QList<QLabel*> titles_;
    QList<QLabel*> values_;
    QList<QPair<QLabel*, QString>> noteIcons_;
    QList<WrapLabel*> noteTexts_;
    QList<QWidget*> dividers_;
    QLabel* rights_ = nullptr;
    QPushButton* close_ = nullptr;
};

} // namespace murmelo::ui
