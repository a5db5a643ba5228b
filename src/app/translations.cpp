/*
 * Picks one locale name from the environment and loads the message catalogues for it. install()
 * asks chooseLanguage() for the name, stops at "C", and otherwise hands the translators to the
 * running application. The source texts are Chinese, so a Chinese name needs only Qt's own
 * catalogue.
 */
#include "app/translations.h"

#include "base/uitext.h"

#include <QCoreApplication>
#include <QFile>
#include <QLibraryInfo>
#include <QLocale>
#include <QRegularExpression>
#include <QTranslator>

namespace murmelo::translations {

namespace {

const QString kCatalogues = QStringLiteral(":/i18n");

/// "en_US.UTF-8@euro" → "en_US".
QString localeName(QString value) {
    const qsizetype cut = value.indexOf(QRegularExpression(QStringLiteral("[.@]")));
    if (cut >= 0)
        value.truncate(cut);
    return value.trimmed();
}

bool isSourceLanguage(const QString& name) {
    return name.startsWith(QLatin1String("zh"));
}

/// Whether Murmelo ships a catalogue for `name`, itself or its language.
bool hasCatalogue(const QString& name) {
    // "en_US" passes if either murmelo_en_US.qm or murmelo_en.qm exists. QTranslator::load() falls
    // back the same way, by cutting the name at "_".
    const QString language = name.section(QLatin1Char('_'), 0, 0);
    return !language.isEmpty() && (QFile::exists(kCatalogues + QStringLiteral("/murmelo_") + name +
                                                 QStringLiteral(".qm")) ||
                                   QFile::exists(kCatalogues + QStringLiteral("/murmelo_") +
                                                 language + QStringLiteral(".qm")));
}

std::string translateText(const char* context, const char* source) {
    // translate() gives back the source text when no installed translator knows it.
    return QCoreApplication::translate(context, source).toStdString();
}

void load(const QString& file, const QString& folder) {
    // The application owns an installed translator, which must outlive this call.
    auto* translator = new QTranslator(QCoreApplication::instance());
    if (translator->load(file, folder))
        QCoreApplication::installTranslator(translator);
    else
        delete translator;
}

} // namespace

QString chooseLanguage(const QProcessEnvironment& env) {
    QStringList candidates;
    for (const char* variable : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
        const QString value = env.value(QString::fromLatin1(variable));
        if (value.isEmpty())
            continue;
        // The first non-empty variable decides alone: if none of its entries fits, the later
        // variables are not consulted.
        candidates = value.split(QLatin1Char(':'), Qt::SkipEmptyParts);
        break;
    }
    for (const QString& candidate : candidates) {
        const QString name = localeName(candidate);
        // "C" ends the search even when usable languages follow it in the list.
        if (name == QLatin1String("C") || name == QLatin1String("POSIX"))
            return QStringLiteral("C");
        if (isSourceLanguage(name) || hasCatalogue(name))
            return name;
    }
    return QStringLiteral("C");
}

void install(const QProcessEnvironment& env) {
    const QString name = chooseLanguage(env);
    if (name == QLatin1String("C"))
        return;
    const QLocale locale(name);
    if (!isSourceLanguage(name))
        load(QStringLiteral("murmelo_") + name, kCatalogues);
    // Qt's dialogs and context menus speak the same language.
    load(QStringLiteral("qtbase_") + locale.name(),
         QLibraryInfo::path(QLibraryInfo::TranslationsPath));
    uitext::setTranslator(&translateText);
}

} // namespace murmelo::translations
