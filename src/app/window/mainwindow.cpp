/*
 * Builds a frameless window and supplies by hand what the desktop's frame would give: moving,
 * resizing, maximising and closing. The content fills the whole area, with the window buttons and
 * the resize grips stacked above it, and placeChrome() lays all of them out again after a change
 * of size or state. Title strip presses are caught by an event filter on the content. Every close
 * passes through closeEvent(), which asks the quit guard unless closeNow() has set the flag that
 * skips it.
 */
#include "app/window/mainwindow.h"

#include "app/window/quitguard.h"
#include "app/window/windowbuttons.h"
#include "ui/contentview.h"
#include "ui/recordingstate.h"
#include "ui/viewcontext.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>
#include <QShortcut>
#include <QTimer>
#include <QWindow>

namespace murmelo {

namespace {
// Thickness of the edge strips, and below it the side of the square corner grips, in logical
// pixels.
constexpr int kGrip = 5;
constexpr int kCorner = 12;
} // namespace

/// An invisible strip along one edge or corner that resizes the window.
class MainWindow::Grip final : public QWidget {
public:
    Grip(Qt::Edges edges, QWidget* parent)
        : QWidget(parent)
        , edges_(edges) {
        // One horizontal and one vertical edge together make a corner. Top-left and bottom-right
        // share the diagonal "\" cursor, the other two corners the "/" one.
        const bool h = edges & (Qt::LeftEdge | Qt::RightEdge);
        const bool v = edges & (Qt::TopEdge | Qt::BottomEdge);
        if (h && v)
            setCursor(
                (edges == (Qt::TopEdge | Qt::LeftEdge) || edges == (Qt::BottomEdge | Qt::RightEdge))
                    ? Qt::SizeFDiagCursor
                    : Qt::SizeBDiagCursor);
        else
            setCursor(h ? Qt::SizeHorCursor : Qt::SizeVerCursor);
        setAttribute(Qt::WA_NoSystemBackground);
    }
    Qt::Edges edges() const { return edges_; }

protected:
    void mousePressEvent(QMouseEvent* event) override {
        // The window system carries out the resize from here on, so the grip follows no mouse
        // moves. The native handle is null until the window has been created.
        if (event->button() == Qt::LeftButton && window()->windowHandle())
            window()->windowHandle()->startSystemResize(edges_);
    }

private:
    Qt::Edges edges_;
};

MainWindow::MainWindow(std::shared_ptr<CaptureBackend> backend, std::shared_ptr<EventSound> sound,
                       QStringList arguments, QuitGuard& guard)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint)
    , guard_(guard) {
    setWindowTitle(QStringLiteral("Murmelo"));
    setAccessibleName(QStringLiteral("Murmelo"));
    content_ =
        new ui::ContentView(std::move(backend), std::move(sound), std::move(arguments), this);
    setMinimumSize(content_->minimumSizeHint());
    resize(content_->sizeHint());

    buttons_ = new WindowButtons(this);
    // Keeps the title's own content clear of the buttons: their width plus the 10 pixel margin
    // that placeChrome() leaves at the right.
    content_->setTitleTrailingInset(buttons_->sizeHint().width() + 10);
    connect(buttons_, &WindowButtons::minimizeClicked, this, &QWidget::showMinimized);
    connect(buttons_, &WindowButtons::maximizeClicked, this, &MainWindow::toggleMaximized);
    connect(buttons_, &WindowButtons::closeClicked, this, &QWidget::close);
    // Run once by hand below, because the signal reports only later changes.
    auto palette = [this] { buttons_->setPalette(content_->context().palette()); };
    connect(&content_->context(), &ui::ViewContext::paletteChanged, this, palette);
    palette();

    for (Qt::Edges e :
         {Qt::Edges(Qt::LeftEdge), Qt::Edges(Qt::RightEdge), Qt::Edges(Qt::TopEdge),
          Qt::Edges(Qt::BottomEdge), Qt::TopEdge | Qt::LeftEdge, Qt::TopEdge | Qt::RightEdge,
          Qt::BottomEdge | Qt::LeftEdge, Qt::BottomEdge | Qt::RightEdge})
        grips_.append(new Grip(e, this));

    // Ctrl+Q asks to quit through the guard; Ctrl+I shows the about sheet.
    // There is no command for a second window.
    auto* quitKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q), this);
    // Application-wide, so the key also works while another window of the application has the
    // focus.
    quitKey->setContext(Qt::ApplicationShortcut);
    connect(quitKey, &QShortcut::activated, this, [this] { guard_.requestQuit(); });
    auto* aboutKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_I), this);
    aboutKey->setContext(Qt::ApplicationShortcut);
    connect(aboutKey, &QShortcut::activated, this,
            [] { emit ui::AppNotifications::shared().showAbout(); });
    connect(content_, &ui::ContentView::quitRequested, this, [this] { guard_.requestQuit(); });

    // From here eventFilter() sees the content's events before the content does.
    content_->installEventFilter(this);
    connect(content_, &ui::ContentView::contentSizeRequested, this, &MainWindow::resizeCentred);
    placeChrome();
}

MainWindow::~MainWindow() = default;

// Height is tested first, and that branch settles both sides: 700 x 500 becomes 840 x 560, 900 x
// 500 becomes 900 x 560, and 700 x 600 becomes 840 x 600.
QSize MainWindow::enlargedFirstSize(QSize size) {
    const int w = size.width();
    const int h = size.height();
    if (h < 560)
        return {std::max(w, 840), 560};
    if (w < 840)
        return {840, h};
    return size;
}

// A partial overlap is enough; an empty list gives false, which checkFirstSize() rules out
// beforehand.
bool MainWindow::isOnSomeScreen(const QRect& frame, const QList<QRect>& screens) {
    for (const QRect& s : screens)
        if (s.intersects(frame))
            return true;
    return false;
}

void MainWindow::resizeCentred(QSize size) {
    // A maximised window has to return to its normal state first, or the new size would not show.
    if (isMaximized())
        showNormal();
    // A request below the minimum is raised to it side by side, so the centring below works with
    // the size really asked for.
    resize(size.expandedTo(minimumSize()));
    if (QScreen* s = screen()) {
        QRect r = frameGeometry();
        r.moveCenter(s->availableGeometry().center());
        move(r.topLeft());
    }
}

// Runs once, from the timer started in showEvent(). The size comes first, because the screen test
// needs the enlarged frame.
void MainWindow::checkFirstSize() {
    const QSize want = enlargedFirstSize(size());
    if (want != size())
        resize(want);
    QList<QRect> areas;
    for (QScreen* s : QGuiApplication::screens())
        areas.append(s->availableGeometry());
    if (!areas.isEmpty() && !isOnSomeScreen(frameGeometry(), areas) && screen()) {
        QRect r = frameGeometry();
        r.moveCenter(screen()->availableGeometry().center());
        move(r.topLeft());
    }
}

void MainWindow::toggleMaximized() {
    if (isMaximized())
        showNormal();
    else
        showMaximized();
}

void MainWindow::closeNow() {
    // close() delivers its close event before it returns, so the flag covers just this one close
    // and later ones ask the guard again.
    closing_ = true;
    close();
    closing_ = false;
}

void MainWindow::closeEvent(QCloseEvent* event) {
    if (closing_ || guard_.windowShouldClose())
        event->accept();
    else
        event->ignore();
}

void MainWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!firstShown_) {
        firstShown_ = true;
        // The delay lets the window system place the window before its position is judged. With
        // this window as the receiver, the call is dropped if the window is destroyed first.
        QTimer::singleShot(250, this, &MainWindow::checkFirstSize);
    }
}

void MainWindow::resizeEvent(QResizeEvent*) {
    placeChrome();
}

void MainWindow::changeEvent(QEvent* event) {
    if (event->type() == QEvent::WindowStateChange) {
        // The state can also change from outside the buttons, by a desktop shortcut for example,
        // so the button follows the event and not the click.
        buttons_->setMaximized(isMaximized());
        placeChrome();
    }
    QWidget::changeEvent(event);
}

// Needs the content and the buttons to exist. The constructor calls it directly, since a hidden
// widget gets its resize event only when it is shown.
void MainWindow::placeChrome() {
    content_->setGeometry(rect());
    const QSize b = buttons_->sizeHint();
    buttons_->setGeometry(width() - b.width() - 10,
                          (ui::ContentView::kTitleBarHeight - b.height()) / 2, b.width(),
                          b.height());
    buttons_->raise();
    const int w = width();
    const int h = height();
    // A maximised or full-screen window has no edges to drag, so its grips are hidden.
    const bool resizable = !isMaximized() && !isFullScreen();
    for (Grip* g : grips_) {
        // The side strips stop short of the corners. At 840 x 560 the left one is 5 x 536 starting
        // at (0, 12), and the bottom-right corner is 12 x 12 at (828, 548).
        const Qt::Edges e = g->edges();
        QRect r;
        if (e == Qt::LeftEdge)
            r = QRect(0, kCorner, kGrip, h - 2 * kCorner);
        else if (e == Qt::RightEdge)
            r = QRect(w - kGrip, kCorner, kGrip, h - 2 * kCorner);
        else if (e == Qt::TopEdge)
            r = QRect(kCorner, 0, w - 2 * kCorner, kGrip);
        else if (e == Qt::BottomEdge)
            r = QRect(kCorner, h - kGrip, w - 2 * kCorner, kGrip);
        else
            r = QRect((e & Qt::LeftEdge) ? 0 : w - kCorner, (e & Qt::TopEdge) ? 0 : h - kCorner,
                      kCorner, kCorner);
        g->setGeometry(r);
        g->setVisible(resizable);
        // Raised after the buttons, so a grip wins wherever the two overlap.
        g->raise();
    }
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched != content_)
        return QWidget::eventFilter(watched, event);
    // Presses that reach the content itself in the title strip (no control
    // took them) move or maximise the window; the rest of its background
    // does not move it.
    const QEvent::Type type = event->type();
    // The cast below is valid only for these four mouse event types.
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseMove &&
        type != QEvent::MouseButtonRelease && type != QEvent::MouseButtonDblClick)
        return QWidget::eventFilter(watched, event);
    auto* me = static_cast<QMouseEvent*>(event);
    switch (type) {
    case QEvent::MouseButtonPress:
        if (me->button() == Qt::LeftButton &&
            me->position().y() < ui::ContentView::kTitleBarHeight) {
            // Remembers where the press began, in global coordinates. Consuming the press keeps it
            // from the content's own handler.
            pressAt_ = me->globalPosition().toPoint();
            return true;
        }
        break;
    case QEvent::MouseMove:
        // The move starts once the pointer travels, so a double-click still
        // reaches the window.
        if (pressAt_ && (me->buttons() & Qt::LeftButton) &&
            (me->globalPosition().toPoint() - *pressAt_).manhattanLength() >= 3) {
            // Forgotten before the system takes over, since the matching release may never arrive
            // here.
            pressAt_.reset();
            if (windowHandle())
                windowHandle()->startSystemMove();
            return true;
        }
        break;
    case QEvent::MouseButtonRelease:
        pressAt_.reset();
        break;
    case QEvent::MouseButtonDblClick:
        if (me->button() == Qt::LeftButton &&
            me->position().y() < ui::ContentView::kTitleBarHeight) {
            // The second press of a double-click comes as this event, so no press position may
            // remain that a small movement would turn into a drag.
            pressAt_.reset();
            toggleMaximized();
            return true;
        }
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace murmelo
