#pragma once

#include "appearance/skinpalette.h"

#include <QAbstractButton>
#include <QWidget>

namespace murmelo {

/// The minimise, maximise and close buttons of the frameless window, drawn
/// in the skin's colours: quiet rings in the text colour, filled with the
/// accent under the pointer (close turns red).
///
/// Main thread only.
class WindowButtons final : public QWidget {
    Q_OBJECT
public:
    explicit WindowButtons(QWidget* parent);
    void setPalette(const SkinPalette& palette);
    /// Updates the maximise button's name and symbol.
    void setMaximized(bool maximized);

    QSize sizeHint() const override;

signals:
    void minimizeClicked();
    void maximizeClicked();
    void closeClicked();

private:
    class Button;
    Button* min_ = nullptr;
    Button* max_ = nullptr;
    Button* close_ = nullptr;
};

} // namespace murmelo
