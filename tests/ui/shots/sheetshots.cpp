// Renders the skin picker, the connection chip with its menu, the
// virtual-output help and the about sheet in their characteristic states to
// PNG files, on a dark and a light skin:
//   sheet_shots OUTPUT_DIR
#include "appearance/skinpalette.h"
#include "recording/recorder.h"
#include "storage/settings.h"
#include "support/eventloop.h"
#include "support/fakebackend.h"
#include "support/testhome.h"
#include "ui/settings/permissionchip.h"
#include "ui/settings/permissionmenu.h"
#include "ui/sheets/aboutview.h"
#include "ui/sheets/skinbutton.h"
#include "ui/sheets/skinpicker.h"
#include "ui/sheets/virtualoutputhelp.h"
#include "ui/viewcontext.h"

#include <QApplication>
#include <QDir>
#include <QFont>
#include <QIcon>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QStyle>
#include <QStyleFactory>
#include <QTemporaryDir>
#include <cstdio>
#include <functional>
#include <memory>

using namespace murmelo;
using namespace murmelo::testing;

namespace {

// Gives the application palette that matches a skin's brightness. A light skin gets Fusion's
// standard palette as it is. A dark skin gets the same palette with six roles replaced, and roles
// not listed here keep Fusion's values.
QPalette schemePalette(bool light) {
    QPalette p = QStyleFactory::create(QStringLiteral("Fusion"))->standardPalette();
    if (light)
        return p;
    p.setColor(QPalette::Window, QColor(0x2b, 0x2d, 0x2c));
    p.setColor(QPalette::WindowText, QColor(0xe6, 0xe6, 0xe6));
    p.setColor(QPalette::Base, QColor(0x1f, 0x20, 0x20));
    p.setColor(QPalette::Text, QColor(0xe6, 0xe6, 0xe6));
    p.setColor(QPalette::Button, QColor(0x3a, 0x3c, 0x3b));
    p.setColor(QPalette::ButtonText, QColor(0xe6, 0xe6, 0xe6));
    return p;
}

// The member order is needed: the recorder is built from the backend and the context from the
// recorder, and destruction runs the other way. The backend stays reachable so that a setup can
// change what it reports.
struct Rig {
    std::shared_ptr<FakeBackend> backend = std::make_shared<FakeBackend>();
    Recorder recorder{backend};
    ui::ViewContext ctx{recorder};
};

// The shot's widget, made on the rig after the settings are in place.
using Make = std::function<std::unique_ptr<QWidget>(Rig&)>;

// The setup runs before the palette is derived and before make creates the widget, so settings and
// backend changes made there are already in place when the widget is constructed.
struct Shot {
    const char* name;
    std::function<void(Rig&)> setup;
    Make make;
    /// Draws the widget on the skin's gradient with a margin around it.
    bool onSkin = true;
};

// Draws one shot in a fixed order: clear the settings, run the setup, derive the palette, make the
// widget, paint it and save it. The result is false only when the PNG cannot be saved.
bool render(const Shot& shot, const QString& skinID, const QString& image, const QString& path) {
    {
        // Drops what the previous shot stored, so an image or a dimming value from one setup does
        // not show up in the next picture.
        auto s = Settings::open();
        s->clear();
        s->sync();
    }
    Settings::setSkinID(skinID);
    Rig rig;
    rig.recorder.setTickerAutomatic(false);
    shot.setup(rig);
    // The setups capture nothing and so cannot know the generated picture's path; they store the
    // marker "IMAGE", which is swapped for the real path here. Other values pass through,
    // including an empty path and the nonexistent one. This has to come after the setup and before
    // the palette is derived.
    const QString imagePath =
        Settings::skinImagePath() == QStringLiteral("IMAGE") ? image : Settings::skinImagePath();
    Settings::setSkinImagePath(imagePath);
    const SkinPalette palette = SkinPalette::derive(skinID, imagePath, Settings::panelOpacity());
    // The application palette outlives the shot, so it is set each time; otherwise a light skin
    // drawn after a dark one would keep the dark colours.
    QApplication::setPalette(schemePalette(palette.skinIsLight));
    rig.ctx.setPalette(palette);

    std::unique_ptr<QWidget> w = shot.make(rig);
    w->adjustSize();
    // adjustSize() limits a top-level widget to two thirds of the screen, so the full size hint is
    // applied afterwards to keep tall sheets whole.
    w->resize(w->sizeHint());
    w->show();
    runFor(100);
    drainEvents();

    const int margin = 24;
    QWidget* popup = nullptr;
    // For widgets other than the chip the cast gives null, popup stays null and the picture is
    // sized for the widget alone.
    if (auto* chip = qobject_cast<ui::PermissionChip*>(w.get())) {
        chip->openMenu();
        drainEvents();
        popup = chip->popup();
    }
    QSize area = w->size() + QSize(2 * margin, 2 * margin);
    // The menu goes below the chip with a gap of 4. A 200 × 30 chip with a 260 × 120 menu gives
    // max(248, 308) = 308 wide and 78 + 120 + 4 = 202 high.
    if (popup)
        area = QSize(std::max(area.width(), popup->width() + 2 * margin),
                     area.height() + popup->height() + 4);
    // Two pixels per logical unit in each direction: an area of 308 × 202 becomes 616 × 404
    // pixels, while the painting below keeps using logical coordinates.
    QImage out(area * 2, QImage::Format_ARGB32_Premultiplied);
    out.setDevicePixelRatio(2);
    QPainter p(&out);
    QLinearGradient bg(0, 0, 0, area.height());
    bg.setColorAt(0, palette.skin.bgTop);
    bg.setColorAt(1, palette.skin.bgBottom);
    p.fillRect(QRect(QPoint(), area), bg);
    const int x = (area.width() - w->width()) / 2;
    // DrawChildren without DrawWindowBackground leaves the gradient visible behind the widget. The
    // popup is rendered with the default flags and so keeps its own background.
    w->render(&p, QPoint(x, margin), QRegion(), QWidget::DrawChildren);
    if (popup)
        popup->render(&p, QPoint((area.width() - popup->width()) / 2, margin + w->height() + 4));
    p.end();
    // The widget was made on the rig's context, so it goes first. The recorder's tasks and the
    // events they queued are then finished while the rig still exists.
    w.reset();
    rig.recorder.waitForTasks();
    drainEvents();
    return out.save(path);
}

QString makeImage(const QString& dir) {
    QImage img(640, 400, QImage::Format_RGB32);
    QPainter p(&img);
    QLinearGradient g(0, 0, 640, 400);
    g.setColorAt(0, QColor(0xe8, 0x9a, 0x4c));
    g.setColorAt(1, QColor(0x3a, 0x5f, 0x8f));
    p.fillRect(img.rect(), g);
    p.setBrush(QColor(255, 255, 255, 120));
    p.setPen(Qt::NoPen);
    p.drawEllipse(QPoint(420, 150), 90, 90);
    p.end();
    const QString path = QDir(dir).filePath(QStringLiteral("背景 图片.png"));
    img.save(path);
    return path;
}

} // namespace

int main(int argc, char** argv) {
    // Both the platform and the private home must be set before QApplication is constructed, since
    // the platform plugin is chosen there.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    murmelo::testing::usePrivateHome(home.path().toUtf8());
    QApplication app(argc, argv);
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QFont font(QStringLiteral("Noto Sans CJK SC"));
    // A size in pixels keeps the text from depending on the screen's DPI.
    font.setPixelSize(13);
    QApplication::setFont(font);
    // As on a desktop: the symbols come from the installed icon theme.
    if (QIcon::themeName().isEmpty() || QIcon::themeName() == QLatin1String("hicolor")) {
        QIcon::setThemeSearchPaths(QIcon::themeSearchPaths() << QStringLiteral("/usr/share/icons"));
        QIcon::setThemeName(QStringLiteral("Adwaita"));
    }
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("audio-x-generic")));
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
    QDir().mkpath(out);
    const QString image = makeImage(home.path());
    Recorder::registerSoundServerLibrary({"libpulse", "16.1", "LGPL 2.1+", {}});

    const auto noop = [](Rig&) {};
    const Make picker = [](Rig& r) { return std::make_unique<ui::SkinPicker>(r.ctx); };
    const Make chip = [](Rig& r) { return std::make_unique<ui::PermissionChip>(r.ctx); };
    const Make help = [](Rig& r) { return std::make_unique<ui::VirtualOutputHelp>(r.ctx); };
    const Make about = [](Rig& r) { return std::make_unique<ui::AboutView>(r.ctx); };
    const Make button = [](Rig& r) { return std::make_unique<ui::SkinButton>(r.ctx); };
    const std::vector<Shot> shots = {
        {"skinbutton", noop, button},
        {"skinpicker", noop, picker},
        {"skinpicker-image",
         [](Rig&) {
             Settings::setSkinImagePath(QStringLiteral("IMAGE"));
             Settings::setBgDimOverride(0.456);
         },
         picker},
        {"skinpicker-image-auto", [](Rig&) { Settings::setSkinImagePath(QStringLiteral("IMAGE")); },
         picker},
        {"skinpicker-missing-image",
         [](Rig&) { Settings::setSkinImagePath(QStringLiteral("/nonexistent/gone.png")); }, picker},
        {"chip-connected", noop, chip},
        {"chip-disconnected",
         [](Rig& r) {
             // Changing the backend alone is not enough: the recorder is asked to refresh before
             // the chip is made from its context.
             r.backend->access = false;
             r.recorder.refreshPermission();
         },
         chip},
        {"help", noop, help},
        {"help-recheck-failed", [](Rig& r) { r.ctx.setVirtualSinkRecheckFailed(true); }, help},
        {"about", noop, about},
    };
    // A failed shot is counted and the run goes on, so one bad file does not cost the others; any
    // failure makes the exit code 1.
    int failures = 0;
    for (const char* skin : {"forest", "paper"})
        for (const Shot& shot : shots) {
            const QString path = QDir(out).filePath(
                QStringLiteral("%1-%2.png").arg(QLatin1String(shot.name), QLatin1String(skin)));
            if (!render(shot, QString::fromLatin1(skin), image, path)) {
                std::fprintf(stderr, "could not write %s\n", qPrintable(path));
                ++failures;
            } else {
                std::printf("%s\n", qPrintable(path));
            }
        }
    return failures == 0 ? 0 : 1;
}
