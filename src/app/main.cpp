// The murmelo executable: with no command (or only window options) it opens
// the window; `record`, `apps`, `mics` and `--help` run headless.

#include "app/capturebackends.h"
#include "app/headless/commandline.h"
#include "app/headless/headlessrecorder.h"
#include "app/translations.h"
#include "app/window/canberrasound.h"
#include "app/window/windowapp.h"
#include "capture/pulse/route/routeguardian.h"
#include "storage/settings.h"

#include <QCoreApplication>
#include <QTextStream>
#include <cstdio>
#include <string_view>

namespace {

/// Only a line of the window's own options opens the window; a command, a
/// request for help and a malformed line are the terminal's. Decided before
/// any application object exists: the window's needs a display.
bool isHeadless(int argc, char** argv) {
    if (argc < 2)
        return false;
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const auto line = murmelo::CommandLine::parse(arguments);
    return !line || line->kind != murmelo::CommandLine::Kind::window;
}

int runHeadless(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Murmelo"));
    QCoreApplication::setApplicationName(QStringLiteral("Murmelo"));
    QTextStream out(stdout);
    QTextStream err(stderr);

    // Before any text is made: usage errors speak the user's language too.
    murmelo::translations::install();

    QStringList arguments = QCoreApplication::arguments();
    arguments.removeFirst();
    auto line = murmelo::CommandLine::parse(arguments);
    if (!line) {
        err << QString::fromStdString(line.error().message) << Qt::endl;
        return line.error().code;
    }
    if (line->kind == murmelo::CommandLine::Kind::help ||
        line->kind == murmelo::CommandLine::Kind::window) {
        out << murmelo::CommandLine::helpText();
        return 0;
    }

    // Read once, here, so no step of a take goes to the file for its values.
    murmelo::Settings::load();

    if (line->kind == murmelo::CommandLine::Kind::recover)
        return murmelo::HeadlessRecorder::recover();

    auto backend = murmelo::makeCaptureBackend();
    if (!backend) {
        err << QString::fromStdString(backend.error().message) << Qt::endl;
        return 1;
    }
    if (line->kind == murmelo::CommandLine::Kind::record && line->record.appId &&
        murmelo::compatibilityMode(**backend)) {
        // Without a sound server there are no application streams to single out.
        err << QCoreApplication::translate("main", "兼容模式只能录整个系统，不能只录一个应用。")
            << Qt::endl;
        return 1;
    }
    // Without a window there is no beep to fall back to: the terminal bell.
    auto sound = std::make_shared<murmelo::CanberraSound>([] { std::fputs("\a", stderr); });
    murmelo::Recorder recorder(*backend, sound);
    murmelo::HeadlessRecorder headless(recorder);
    if (line->kind == murmelo::CommandLine::Kind::apps)
        return headless.listApps();
    if (line->kind == murmelo::CommandLine::Kind::mics)
        return headless.listMics();

    return headless.record(line->record);
}

} // namespace

int main(int argc, char** argv) {
    // The guardian of a muted recording: no application, no settings.
    if (argc == 3 && std::string_view(argv[1]) == "__route-guardian")
        return murmelo::pulse::runRouteGuardian(argv[2]);
    if (isHeadless(argc, argv))
        return runHeadless(argc, argv);
    return murmelo::runWindowApp(argc, argv);
}
