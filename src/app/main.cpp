// The murmelo executable: the headless recorder's commands; with no command it
// prints the help for now (the window comes later).

#include "app/canberrasound.h"
#include "app/capturebackends.h"
#include "app/commandline.h"
#include "app/headlessrecorder.h"
#include "capture/pulse/routeguardian.h"

#include <QCoreApplication>
#include <QTextStream>
#include <cstdio>
#include <string_view>

int main(int argc, char** argv) {
    // The guardian of a muted recording: no application, no settings.
    if (argc == 3 && std::string_view(argv[1]) == "__route-guardian")
        return murmelo::pulse::runRouteGuardian(argv[2]);
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Murmelo"));
    QCoreApplication::setApplicationName(QStringLiteral("Murmelo"));
    QTextStream out(stdout);
    QTextStream err(stderr);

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

    auto backend = murmelo::makeCaptureBackend();
    if (!backend) {
        err << QString::fromStdString(backend.error().message) << Qt::endl;
        return 1;
    }
    if (line->kind == murmelo::CommandLine::Kind::record && line->record.appId &&
        murmelo::compatibilityMode(**backend)) {
        // Without a sound server there are no application streams to single out.
        err << QStringLiteral("兼容模式只能录整个系统，不能只录一个应用。") << Qt::endl;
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
