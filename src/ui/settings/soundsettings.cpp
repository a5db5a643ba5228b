/*
 * Separates choosing a program from starting it: choose() walks a preference list using whatever
 * lookup it is given, and open() passes in the real executable search and launches the result
 * detached.
 */
#include "ui/settings/soundsettings.h"

#include <QProcess>
#include <QStandardPaths>

namespace murmelo::ui {

std::optional<SoundSettings::Launch>
SoundSettings::choose(Page page, const std::function<QString(const QString&)>& find) {
    struct Candidate {
        QString name;
        QStringList arguments;
    };
    // pavucontrol's tab 4 lists the input devices.
    const Candidate candidates[] = {
        {QStringLiteral("pavucontrol"),
         page == Page::microphone ? QStringList{QStringLiteral("--tab=4")} : QStringList{}},
        {QStringLiteral("pwvucontrol"), {}},
        {QStringLiteral("gnome-control-center"), {QStringLiteral("sound")}},
        {QStringLiteral("systemsettings"), {QStringLiteral("kcm_pulseaudio")}},
    };
    // Order is preference and the first hit ends the search: with both pwvucontrol and
    // gnome-control-center installed, pwvucontrol is returned and the later names are not looked
    // up.
    for (const Candidate& c : candidates) {
        const QString path = find(c.name);
        if (!path.isEmpty())
            return Launch{path, c.arguments};
    }
    return std::nullopt;
}

bool SoundSettings::open(Page page) {
    const auto launch =
        choose(page, [](const QString& name) { return QStandardPaths::findExecutable(name); });
    if (!launch)
        return false;
    return QProcess::startDetached(launch->program, launch->arguments);
}

} // namespace murmelo::ui
