/*
 * Runs the whole application from raw arguments to exit status. It first handles the screenshot
 * option, because that changes environment variables which the settings read later, then creates
 * the application object, which every widget and font call after it relies on. The capture backend
 * comes next, and without one no window is built. Window and quit guard are then tied together by
 * callbacks, and signals and session requests are routed into the same guard before control passes
 * to the screenshot renderer or the event loop.
 */
#include "app/window/windowapp.h"

#include "app/capturebackends.h"
#include "app/translations.h"
#include "app/window/canberrasound.h"
#include "app/window/mainwindow.h"
#include "app/window/quitguard.h"
#include "app/window/savingnotice.h"
#include "app/window/screenshots.h"
#include "app/window/signalquit.h"
#include "storage/settings.h"
#include "ui/contentview.h"
#include "ui/recordingstate.h"
#include "ui/viewcontext.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFont>
#include <QIcon>
#include <QMessageBox>
#include <QSessionManager>
#include <QStyleFactory>
#include <QTemporaryDir>

namespace murmelo {

namespace {

constexpr auto kAppId = "org.murmelo.Murmelo";

/// Settings, log and recordings of a screenshot run go to a throw-away home.
std::unique_ptr<QTemporaryDir> privateHome() {
    // The returned object owns the folder and deletes it when destroyed, so the caller has to hold
    // it for the whole run.
    auto dir = std::make_unique<QTemporaryDir>();
    if (!dir->isValid())
        return nullptr;
    const QByteArray root = dir->path().toLocal8Bit();
    // The environment belongs to the whole process, so this has to happen before anything looks up
    // its folders.
    qputenv("XDG_CONFIG_HOME", root + "/config");
    qputenv("XDG_STATE_HOME", root + "/state");
    // The Music folder comes from user-dirs.dirs in the settings folder.
    QDir().mkpath(dir->path() + QStringLiteral("/config"));
    QFile dirs(dir->path() + QStringLiteral("/config/user-dirs.dirs"));
    if (dirs.open(QIODevice::WriteOnly))
        dirs.write("XDG_MUSIC_DIR=\"" + root + "/music\"\n");
    return dir;
}

} // namespace

int runWindowApp(int argc, char** argv) {
    // Declared first and so destroyed last: the temporary folder outlasts the window and the
    // application on every return path.
    std::unique_ptr<QTemporaryDir> scratch;
    QString screenshotsDir;
    // Stops one short of the end so that argv[i + 1] exists. With `--screenshots out`, argc is 3
    // and i = 1 matches; a trailing `--screenshots` with no folder is ignored and the window opens
    // normally.
    for (int i = 1; i + 1 < argc; ++i)
        if (std::string_view(argv[i]) == "--screenshots") {
            screenshotsDir = QString::fromLocal8Bit(argv[i + 1]);
            scratch = privateHome();
        }

    QApplication app(argc, argv);
    // Read once, before anything else asks for a value (a screenshot run's
    // home is set by now).
    Settings::load();
    translations::install();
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
    QApplication::setWindowIcon(QIcon::fromTheme(
        QString::fromLatin1(kAppId), QIcon(QStringLiteral(":/org.murmelo.Murmelo.svg"))));

    auto backend = makeCaptureBackend();
    if (!backend) {
        QMessageBox::warning(nullptr, QStringLiteral("Murmelo"),
                             QString::fromStdString(backend.error().message));
        return 1;
    }
    auto sound = std::make_shared<CanberraSound>([] { QApplication::beep(); });

    // The window takes the guard by reference, so the guard is created first and destroyed after
    // it.
    QuitGuard guard;
    MainWindow window(*backend, sound, QCoreApplication::arguments(), guard);
    window.content().context().setCompatibilityMode(compatibilityMode(**backend));
    guard.setWindow(&window);
    guard.setCloseWindow([&window] { window.closeNow(); });
    // An empty text is the guard's way of taking the notice down again.
    guard.setSavingNotice([&window](const QString& text) {
        if (text.isEmpty())
            window.content().closeSheet();
        else
            window.content().showSheet(
                new SavingNotice(text, window.content().context().palette()));
    });

    // Every other way of asking to quit goes through the guard as well.
    SignalQuit signalQuit;
    QObject::connect(&signalQuit, &SignalQuit::received, &guard,
                     [&guard](int) { guard.requestQuitWithoutAsking(); });
    QObject::connect(&app, &QGuiApplication::commitDataRequest, &guard, [&guard](QSessionManager&) {
        if (!ui::RecordingState::shared().isIdle())
            guard.requestQuitWithoutAsking();
    });

    // Returns without show() or exec(), since the renderer runs its own nested event loops.
    if (!screenshotsDir.isEmpty())
        return Screenshots::run(window, screenshotsDir);

    window.show();
    return app.exec();
}

} // namespace murmelo
