/*
 * Builds the version line from the application's version and its "buildNumber" property, with a
 * dash for whichever is empty; without an application object the build number is a dash.
 */
#include "ui/appversion.h"

#include <QCoreApplication>
#include <QVariant>

namespace murmelo::ui {

QString appVersionText() {
    const QString dash = QStringLiteral("—");
    QString version = QCoreApplication::applicationVersion();
    if (version.isEmpty())
        version = dash;
    QString build;
    if (QCoreApplication::instance())
        build = QCoreApplication::instance()->property("buildNumber").toString();
    if (build.isEmpty())
        build = dash;
    return QStringLiteral("版本 ") + version + QStringLiteral("（") + build + QStringLiteral("）");
}

} // namespace murmelo::ui
