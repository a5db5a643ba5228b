#pragma once

#include "capture/capturebackend.h"
#include "recording/eventsound.h"

#include <QList>
#include <QRect>
#include <QWidget>
#include <memory>
#include <optional>

namespace murmelo {

namespace ui {
class ContentView;
}
class QuitGuard;
class WindowButtons;

/// The application's one window: frameless, with `ContentView` filling it.
/// Its top 34 pt strip is the title bar (dragging moves the window,
/// double-click maximises), the window buttons sit at its trailing end in the
/// skin's colours, and thin grips along the edges resize it. Closing goes
/// through the quit guard's close check, Ctrl+Q through its quit check, and
/// Ctrl+I shows the about sheet. A quarter second after it is first
/// shown the window is enlarged to at least 840 x 560 and brought back
/// onto a screen when it lies on none.
///
/// Main thread only.
class MainWindow final : public QWidget {
    Q_OBJECT
public:
    MainWindow(std::shared_ptr<CaptureBackend> backend, std::shared_ptr<EventSound> sound,
               QStringList arguments, QuitGuard& guard);
    ~MainWindow() override;

    ui::ContentView& content() { return *content_; }

    /// The size the window first shows at least: 840 x 560, each side kept
    /// when already larger.
    static QSize enlargedFirstSize(QSize size);
    /// Whether `frame` intersects any of the screens' available areas.
    static bool isOnSomeScreen(const QRect& frame, const QList<QRect>& screens);
    /// Gives the window `size` and centres it on its screen.
    void resizeCentred(QSize size);
    /// Closes without asking (the guard decided).
    void closeNow();

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    class Grip;
    void checkFirstSize();
    void toggleMaximized();
    void placeChrome();

    ui::ContentView* content_ = nullptr;
    WindowButtons* buttons_ = nullptr;
    QList<Grip*> grips_;
    QuitGuard& guard_;
    bool firstShown_ = false;
    bool closing_ = false;
    std::optional<QPoint> pressAt_;
};

} // namespace murmelo
