#include "storage/settings.h"

namespace murmelo {

std::unique_ptr<QSettings> Settings::open() {
    // The native format on Linux is INI text in Murmelo/Murmelo.conf under
    // $XDG_CONFIG_HOME; IniFormat would name the file .ini instead.
    return std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                       QStringLiteral("Murmelo"), QStringLiteral("Murmelo"));
}

bool Settings::tccVerified() {
    const QVariant v = open()->value(QStringLiteral("tccVerified"));
    // INI stores Booleans as text; anything but a clear true/false is the default.
    if (v.typeId() == QMetaType::Bool)
        return v.toBool();
    const QString s = v.toString().trimmed().toLower();
    return s == QLatin1String("true") || s == QLatin1String("1");
}

void Settings::setTccVerified(bool value) {
    open()->setValue(QStringLiteral("tccVerified"), value);
}

QString Settings::outputFolder() {
    const QVariant v = open()->value(QStringLiteral("outputFolder"));
    return v.typeId() == QMetaType::QString ? v.toString() : QString();
}

} // namespace murmelo
