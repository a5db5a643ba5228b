#pragma once

#include "appearance/skinpalette.h"

#include <QPointer>
#include <QWidget>

class QParallelAnimationGroup;
class QGraphicsOpacityEffect;

namespace murmelo::ui {

/// The confirmation bubble after a save: a green check and one line of text
/// on a rounded panel, 44 pt below the top of its parent and centred. It
/// fades in while moving down from the top edge, and 3.2 s later fades out
/// the same way, unless a newer text has replaced it meanwhile (each text's
/// own timer only hides that text).
///
/// Main thread only.
class ToastView final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kDefaultDurationMs = 3200;
    static constexpr int kTopInset = 44;

    explicit ToastView(QWidget* parent, int durationMs = kDefaultDurationMs);

    /// Shows `text`, replacing what is shown.
    void showText(const QString& text);
    /// The text shown; empty when there is no bubble (or it is leaving).
    QString text() const { return text_; }
    void setPalette(const SkinPalette& palette);
    /// Re-centres in the parent (after the parent's size changed).
    void place();

    QSize sizeHint() const override;

signals:
    void textChanged(const QString& text);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void animate(bool in);
    QPoint restingPos() const;

    int durationMs_;
    QString text_;
    SkinPalette palette_;
    QGraphicsOpacityEffect* opacity_ = nullptr;
    QPointer<QParallelAnimationGroup> running_;
};

} // namespace murmelo::ui
