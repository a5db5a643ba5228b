/*
 * Brings the application up in a fixed order and hands control to either the screenshot renderer
 * or the event loop. Arguments are scanned before the application object exists, so that a
 * screenshot run's private folders are in the environment by the time other code asks for them. A
 * failed capture backend ends the run early with a message. Otherwise the guard and the window are
 * built and linked, and the guard drives the window through callbacks: one closes it, the other
 * shows or removes the saving panel.
 */
#include "app/windowapp.h"

#include "app/canberrasound.h"
#include "app/capturebackends.h"
#include "app/mainwindow.h"
#include "app/quitguard.h"
#include "app/screenshots.h"
#include "app/signalquit.h"
#include "ui/contentview.h"
#include "ui/recordingstate.h"
#include "ui/sheethost.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFont>
#include <QIcon>
#include <QLabel>
#include <QMessageBox>
#include <QSessionManager>
#include <QStyleFactory>
#include <QTemporaryDir>
#include <QVBoxLayout>

namespace murmelo {

namespace {

constexpr auto kAppId = "org.murmelo.Murmelo";

/// The panel shown while a quit or close waits for the save.
QWidget* savingNotice(const QString& text) {
    // Created without a parent and handed to showSheet() by the caller. The labels and the layout
    // belong to the panel and go with it.
    auto* panel = new QWidget;
    panel->setObjectName(QStringLiteral("savingNotice"));
    // A plain child widget paints no background of its own, so the content underneath would show
    // through the text.
    panel->setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(28, 20, 28, 20);
    layout->setSpacing(6);
    auto* title = new QLabel(QStringLiteral("保存中…"), panel);
    // A copy of the label's font is changed and set back, which keeps the family chosen for the
    // application.
    QFont f = title->font();
    f.setPixelSize(15);
    f.setWeight(QFont::DemiBold);
    title->setFont(f);
    auto* detail = new QLabel(text, panel);
    // The order of this list is the order on screen, title above detail.
    for (QLabel* l : {title, detail}) {
        l->setAlignment(Qt::AlignCenter);
        l->setAccessibleName(l->text());
        layout->addWidget(l);
    }
    panel->setAccessibleName(QStringLiteral("保存中…"));
    return panel;
}

/// Settings, log and recordings of a screenshot run go to a throw-away home.
std::unique_ptr<QTemporaryDir> privateHome() {
    // The folder lasts as long as this object. Null means it could not be created, and the
    // environment is then left untouched.
    auto dir = std::make_unique<QTemporaryDir>();
    if (!dir->isValid())
        return nullptr;
    const QByteArray root = dir->path().toLocal8Bit();
    qputenv("XDG_CONFIG_HOME", root + "/config");
    qputenv("XDG_STATE_HOME", root + "/state");
    // The Music folder comes from user-dirs.dirs in the settings folder.
    QDir().mkpath(dir->path() + QStringLiteral("/config"));
    QFile dirs(dir->path() + QStringLiteral("/config/user-dirs.dirs"));
    // The file is flushed and closed when `dirs` goes out of scope, so it is complete before the
    // caller goes on.
    if (dirs.open(QIODevice::WriteOnly))
        dirs.write("XDG_MUSIC_DIR=\"" + root + "/music\"\n");
    return dir;
}

} // namespace

int runWindowApp(int argc, char** argv) {
    // Has to outlive everything that may still write into the folder, hence its place ahead of all
    // other locals.
    std::unique_ptr<QTemporaryDir> scratch;
    QString screenshotsDir;
    // The last match wins when the option is repeated, and the option's value must follow as a
    // separate argument.
    for (int i = 1; i + 1 < argc; ++i)
        if (std::string_view(argv[i]) == "--screenshots") {
            screenshotsDir = QString::fromLocal8Bit(argv[i + 1]);
            scratch = privateHome();
        }

    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Murmelo"));
    QCoreApplication::setApplicationName(QStringLiteral("Murmelo"));
    QCoreApplication::setApplicationVersion(QStringLiteral(MURMELO_VERSION));
    app.setProperty("buildNumber", QStringLiteral(MURMELO_BUILD_NUMBER));
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Murmelo"));
    QGuiApplication::setDesktopFileName(QString::fromLatin1(kAppId));
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QFont font(QStringLiteral("Noto Sans CJK SC"));
    font.setPixelSize(13);
    QApplication::setFont(font);
    // The desktop's icon theme is asked first; the built-in SVG is used when the theme has no such
    // icon.
    QApplication::setWindowIcon(QIcon::fromTheme(
        QString::fromLatin1(kAppId), QIcon(QStringLiteral(":/org.murmelo.Murmelo.svg"))));

    // Needs the application object, because the failure is reported in a message box. Exit status
    // 1 tells the caller that no window was opened.
    auto backend = makeCaptureBackend();
    if (!backend) {
        QMessageBox::warning(nullptr, QStringLiteral("Murmelo"),
                             QString::fromStdString(backend.error().message));
        return 1;
    }
    auto sound = std::make_shared<CanberraSound>([] { QApplication::beep(); });

    QuitGuard guard;
    MainWindow window(*backend, sound, QCoreApplication::arguments(), guard);
    // The guard exists before the window and learns about it here, ahead of any event that could
    // ask to quit.
    guard.setWindow(&window);
    guard.setCloseWindow([&window] { window.closeNow(); });
    guard.setSavingNotice([&window](const QString& text) {
        if (text.isEmpty())
            window.content().closeSheet();
        else
            window.content().showSheet(savingNotice(text));
    });

    // Every other way of asking to quit goes through the guard as well.
    SignalQuit signalQuit;
    // SIGTERM and SIGINT are treated alike, so the number is dropped. This runs from the event
    // loop, not in the signal handler, so ordinary Qt calls are allowed.
    QObject::connect(&signalQuit, &SignalQuit::received, &guard,
                     [&guard](int) { guard.requestQuitWithoutAsking(); });
    // When the session ends, a quit is started here only if a recording is in some state other
    // than idle.
    QObject::connect(&app, &QGuiApplication::commitDataRequest, &guard, [&guard](QSessionManager&) {
        if (!ui::RecordingState::shared().isIdle())
            guard.requestQuitWithoutAsking();
    });

    if (!screenshotsDir.isEmpty())
        return Screenshots::run(window, screenshotsDir);

    window.show();
    return app.exec();
}

} // namespace murmelo
