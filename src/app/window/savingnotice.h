#pragma once

#include "appearance/skinpalette.h"

#include <QWidget>

namespace murmelo {

/// The panel the window shows while a quit or close waits for the save:
/// "保存中…" and what happens once it is done, on a rounded panel in the
/// skin's colours.
///
/// Main thread only.
class SavingNotice final : public QWidget {
    Q_OBJECT
public:
    SavingNotice(const QString& detail, const SkinPalette& palette, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    SkinPalette palette_;
};

} // namespace murmelo
