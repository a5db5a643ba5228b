#pragma once

#include <QProcessEnvironment>
#include <QString>

namespace murmelo::translations {

/// The language the user's messages are shown in, read like gettext does:
/// the first of LANGUAGE (a colon-separated list, tried in order), LC_ALL,
/// LC_MESSAGES and LANG that is set. The answer is a locale name without
/// encoding or modifier: one Murmelo has a catalogue for ("en_US"), a
/// Chinese one ("zh_CN", the source language), or "C" when none applies
/// (C, POSIX, unset, or only languages without a catalogue).
QString chooseLanguage(const QProcessEnvironment& env);

/// Installs the catalogue of the chosen language and Qt's own catalogue for
/// it into the running application, and routes the texts of the parts
/// without Qt through them. Call it on the main thread right after the
/// application object exists, before any user-facing text is made.
void install(const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment());

} // namespace murmelo::translations
