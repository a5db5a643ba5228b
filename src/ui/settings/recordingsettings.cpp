/*
 * Reads the stored settings into one request; only the folder and the compatibility flag come from
 * the caller.
 */
#include "ui/settings/recordingsettings.h"

#include "storage/settings.h"

namespace murmelo::ui {

RecordingRequest requestFromSettings(const QString& folder, bool compatibilityMode) {
    RecordingRequest r;
    r.folder = folder;
    const QString app = Settings::scopeBundleID();
    // All three conditions must hold; otherwise the request covers the whole system.
    r.scope = !compatibilityMode && Settings::scopeMode() == ScopeMode::app && !app.isEmpty()
                  ? RecordScope::app(app.toStdString())
                  : RecordScope::system();
    r.format = Settings::outputFormat();
    r.mic = Settings::micMode();
    const QString device = Settings::micDeviceUID();
    // With no device stored, micDevice keeps the value it was constructed with.
    if (!device.isEmpty())
        r.micDevice = device;
    r.muteSpeaker = Settings::muteSpeaker();
    r.limitMinutes = Settings::durationLimit();
    r.gainDB = Settings::recGainDB();
    return r;
}

} // namespace murmelo::ui
