// Renders the settings column in its characteristic states to PNG files, on
// a dark and a light skin, for looking at the layout as a user would:
//   column_shots OUTPUT_DIR
#include "appearance/skinpalette.h"
#include "recording/recorder.h"
#include "storage/settings.h"
#include "support/eventloop.h"
#include "support/fakebackend.h"
#include "support/testhome.h"
#include "ui/settings/footer.h"
#include "ui/settings/settingscolumn.h"
#include "ui/sheets/apppickerview.h"
#include "ui/viewcontext.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFont>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QStyle>
#include <QStyleFactory>
#include <QTemporaryDir>
#include <cstdio>
#include <functional>

using namespace murmelo;
using namespace murmelo::testing;

namespace {

// One picture to take. The setup runs before the column is built, and an empty folder leaves the
// footer's own folder source in place.
struct Shot {
    const char* name;
    std::function<void(FakeBackend&, Recorder&, ui::ViewContext&)> setup;
    bool openPicker = false;
    QString folder = {};
};

// Gives the widgets system colours that match the skin. The Fusion palette serves light skins as
// it is; for dark ones its main background and text colours are replaced.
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

// Builds a complete recorder, context and column for one picture and returns whether the file was
// written.
bool render(const Shot& shot, const QString& skinID, const QString& path) {
    {
        // Settings outlive a picture, so they are emptied first; otherwise a gain or scope from
        // the previous shot would show up in this one.
        auto s = Settings::open();
        s->clear();
        s->sync();
    }
    auto backend = std::make_shared<FakeBackend>();
    Recorder recorder(backend);
    // The automatic ticker is off, so no timer alters the column while it is being drawn.
    recorder.setTickerAutomatic(false);
    ui::ViewContext ctx(recorder);
    const SkinPalette palette = SkinPalette::derive(skinID, QString(), 0.94);
    // The application palette follows the skin's lightness and is set before the column exists, so
    // its widgets start with the right colours.
    QApplication::setPalette(schemePalette(palette.skinIsLight));
    ctx.setPalette(palette);
    ctx.setMics({{"alsa_input.usb-Blue_Yeti", "Yeti Stereo Microphone 模拟立体声"},
                 {"alsa_input.pci-0000_00_1f.3.analog-stereo", "内置音频 模拟立体声"}});
    shot.setup(*backend, recorder, ctx);

    ui::SettingsColumn column(ctx);
    if (!shot.folder.isEmpty())
        column.footer()->setFolderSource([f = shot.folder] { return f; });
    column.resize(330, 534);
    column.show();
    runFor(150); // queued lists and probes arrive
    drainEvents();

    // The image has twice the pixels in each direction, 660 by 1068 for the 330 by 534 column. The
    // pixel ratio set next lets the painting below go on in the column's own coordinates.
    QImage image(column.size() * 2, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    QPainter p(&image);
    QLinearGradient bg(0, 0, 0, column.height());
    bg.setColorAt(0, palette.skin.bgTop);
    bg.setColorAt(1, palette.skin.bgBottom);
    p.fillRect(QRect(QPoint(), column.size()), bg);
    // Drawing only the children leaves out the column's own background, so the skin's gradient
    // painted above stays visible.
    column.render(&p, QPoint(), QRegion(), QWidget::DrawChildren);

    // The popup is rendered separately, after the column, so that it lies on top in the picture.
    if (shot.openPicker) {
        QAbstractButton* chooser = nullptr;
        for (auto* b : column.findChildren<QAbstractButton*>())
            if (b->accessibleName() == QStringLiteral("应用"))
                chooser = b;
        chooser->click();
        runFor(150);
        if (QWidget* popup = column.appPickerPopup()) {
            // Centres the popup under the button, 4 pixels below it. For a button 200 wide and a
            // popup 260 wide, the left edge is 100 - 130 = -30 from the button's.
            const QPoint below = chooser->mapTo(
                &column, QPoint(chooser->width() / 2 - popup->width() / 2, chooser->height() + 4));
            // The left edge is kept at least 4 pixels inside the column: with a popup 260 wide it
            // stays between 4 and 330 - 260 - 4 = 66.
            popup->render(
                &p, QPoint(qBound(4, below.x(), column.width() - popup->width() - 4), below.y()));
        }
    }
    // The painter has to finish before the image is saved.
    p.end();
    return image.save(path);
}

} // namespace

int main(int argc, char** argv) {
    // Qt reads the platform when the application object is created, so this must come before it;
    // no display is then needed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    // The private home is set before settings are touched, because render() clears the store it
    // opens.
    murmelo::testing::usePrivateHome(home.path().toUtf8());
    QApplication app(argc, argv);
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QFont font(QStringLiteral("Noto Sans CJK SC"));
    font.setPixelSize(13);
    QApplication::setFont(font);
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
    QDir().mkpath(out);

    const auto noop = [](FakeBackend&, Recorder&, ui::ViewContext&) {};
    // Returns a setup function with the mode stored inside it, so the table can list modes by
    // value.
    const auto mic = [](MicMode m) {
        return [m](FakeBackend&, Recorder&, ui::ViewContext&) { Settings::setMicMode(m); };
    };
    const auto withApps = [](FakeBackend& b, Recorder& r, ui::ViewContext&) {
        Settings::setScopeMode(ScopeMode::app);
        Settings::setScopeBundleID(QStringLiteral("firefox"));
        b.snapshot.applications = {
            {"firefox", "Firefox", "firefox"},
            {"mpv", "mpv"},
            {"electron", "一个名字非常非常长的音乐播放器应用程序（测试版本 2026 年冬季更新）"},
            {"paplay", "paplay"}};
        // The list is requested here but arrives later, during the 150 ms that render() lets the
        // event loop run.
        r.refreshApps();
    };
    // The names become file names, so they must differ from one another.
    const std::vector<Shot> shots = {
        {"column-mic-off", noop},
        {"column-mic-mix", mic(MicMode::mix)},
        {"column-mic-separate",
         [](FakeBackend&, Recorder&, ui::ViewContext&) {
             Settings::setMicMode(MicMode::separate);
             Settings::setMicDeviceUID(QStringLiteral("alsa_input.usb-Blue_Yeti"));
             Settings::setMuteSpeaker(true);
             Settings::setDurationLimit(45);
             Settings::setRecGainDB(3);
         }},
        {"column-app-row", withApps},
        {"column-picker-open", withApps, true},
        {"column-picker-empty",
         [](FakeBackend&, Recorder&, ui::ViewContext&) { Settings::setScopeMode(ScopeMode::app); },
         true},
        {"column-error",
         [](FakeBackend&, Recorder& r, ui::ViewContext&) {
             Settings::setRecGainDB(-6);
             // The message is placed in the recorder directly, which shows the error state without
             // a failed recording.
             r.handleStop(Error{"murmelo", 1,
                                "无法连接系统声音服务。请确认 PipeWire 或 PulseAudio 正在运行，"
                                "再点「未连接」重新连接。/run/user/1000/pulse/native: "
                                "Connection refused (ECONNREFUSED) while opening the stream"});
         }},
        {"column-mic-warning",
         [](FakeBackend& b, Recorder& r, ui::ViewContext& ctx) {
             Settings::setMicMode(MicMode::mix);
             b.micAuth = MicAuthorization::Denied;
             // The recorder must reread the access, or the denial set above would not show.
             r.refreshMicPermission();
             ctx.setHasVirtualSink(false);
         }},
        {"column-compatibility",
         [](FakeBackend&, Recorder&, ui::ViewContext& ctx) {
             Settings::setMicMode(MicMode::mix);
             ctx.setCompatibilityMode(true);
         }},
        {"column-long-path", noop, false,
         QStringLiteral("/home/someone/Music/Recordings/2026/Interviews and podcasts/"
                        "Season 3 — very long folder name/最终版本")},
    };
    // A failed picture is counted and the rest are still made; with ten shots on two skins, 20
    // files are tried, and one failure is enough for exit status 1.
    int failures = 0;
    for (const char* skin : {"forest", "paper"})
        for (const Shot& shot : shots) {
            const QString path = QDir(out).filePath(
                QStringLiteral("%1-%2.png").arg(QLatin1String(shot.name), QLatin1String(skin)));
            if (!render(shot, QString::fromLatin1(skin), path)) {
                std::fprintf(stderr, "could not write %s\n", qPrintable(path));
                ++failures;
            } else {
                std::printf("%s\n", qPrintable(path));
            }
        }
    return failures == 0 ? 0 : 1;
}
