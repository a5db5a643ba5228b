#include "storage/settings.h"

#include <QCoreApplication>
#include <QEvent>
#include <QThread>
#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>

namespace murmelo {

namespace {

std::unique_ptr<QSettings> newHandle() {
    // The native format on Linux is INI text in Murmelo/Murmelo.conf under
    // $XDG_CONFIG_HOME; IniFormat would name the file .ini instead.
    return std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                       QStringLiteral("Murmelo"), QStringLiteral("Murmelo"));
}

// The handle the process reads and writes through, on newHandle()'s file.
// QSettings posts a handle a sync after each change, which would run on its
// thread without the store's lock; every write here syncs at once, so that
// event has nothing to do.
class StoreHandle : public QSettings {
public:
    StoreHandle()
        : QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Murmelo"),
                    QStringLiteral("Murmelo")) {}

protected:
    bool event(QEvent* e) override {
        if (e->type() == QEvent::UpdateRequest)
            return true;
        return QSettings::event(e);
    }
};

// The values of the whole process live in one handle, opened once and never
// closed. QSettings keeps a file's values only while some handle is open, and
// drops a file of many keys as soon as the last one closes: a handle per call
// read and parsed the whole file at every call, seconds for a file of tens of
// megabytes on whichever thread asked.
struct Store {
    std::mutex lock; // QSettings is reentrant, not thread-safe
    StoreHandle* handle = nullptr;

    static Store& get() {
        static Store* const store = [] {
            auto* s = new Store;
            s->handle = new StoreHandle;
            // Its posted events are taken by the event loop, not left to pile
            // up on a worker thread that happened to ask first.
            if (QCoreApplication* app = QCoreApplication::instance())
                s->handle->moveToThread(app->thread());
            return s;
        }();
        return *store;
    }
};

QVariant read(const char* key) {
    Store& store = Store::get();
    std::lock_guard guard(store.lock);
    return store.handle->value(QLatin1String(key));
}

void write(const char* key, const QVariant& value) {
    Store& store = Store::get();
    std::lock_guard guard(store.lock);
    QSettings* settings = store.handle;
    const QString name = QLatin1String(key);
    // QSettings rewrites the whole file on every setValue, reordering it and
    // dropping what it does not keep; a value already stored is left alone.
    // The file holds text, this process's cache the native type: both count.
    if (settings->contains(name)) {
        const QVariant stored = settings->value(name);
        if (stored == value)
            return;
        if (stored.typeId() == QMetaType::QString && value.typeId() != QMetaType::QByteArray &&
            value.canConvert<QString>() && stored.toString() == value.toString())
            return;
    }
    settings->setValue(name, value);
    // On disk at once, for a process started next; this also takes in what
    // another process wrote meanwhile.
    settings->sync();
}

// The INI file stores scalars as text; values set in this process keep their
// native type in QSettings' cache until the file is read again, so every
// reader accepts both forms.

QString readString(const char* key, const QString& fallback = QString()) {
    const QVariant v = read(key);
    return v.typeId() == QMetaType::QString ? v.toString() : fallback;
}

bool readBool(const char* key, bool fallback) {
    const QVariant v = read(key);
    if (v.typeId() == QMetaType::Bool)
        return v.toBool();
    if (v.typeId() != QMetaType::QString)
        return fallback;
    const QString s = v.toString().trimmed().toLower();
    if (s == QLatin1String("true") || s == QLatin1String("1"))
        return true;
    if (s == QLatin1String("false") || s == QLatin1String("0"))
        return false;
    return fallback;
}

int readInt(const char* key, int fallback) {
    const QVariant v = read(key);
    bool ok = false;
    qlonglong n = 0;
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        n = v.toLongLong(&ok);
        break;
    case QMetaType::QString:
        n = v.toString().trimmed().toLongLong(&ok, 10);
        break;
    default:
        return fallback;
    }
    if (!ok || n < std::numeric_limits<int>::min() || n > std::numeric_limits<int>::max())
        return fallback;
    return static_cast<int>(n);
}

double readDouble(const char* key, double fallback) {
    const QVariant v = read(key);
    bool ok = false;
    double d = 0.0;
    switch (v.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        d = v.toDouble(&ok);
        break;
    case QMetaType::QString:
        d = v.toString().trimmed().toDouble(&ok);
        break;
    default:
        return fallback;
    }
    // "nan" and "inf" parse as numbers, but a NaN gain or opacity would
    // silently ruin a recording or the window.
    if (!ok || !std::isfinite(d))
        return fallback;
    return d;
}

template <typename Enum, typename FromRaw>
Enum readEnum(const char* key, Enum fallback, FromRaw fromRaw) {
    const QVariant v = read(key);
    if (v.typeId() != QMetaType::QString)
        return fallback;
    const QByteArray utf8 = v.toString().toUtf8();
    return fromRaw(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())))
        .value_or(fallback);
}

// A hand-edited file can hold any number; the window and the recorder get one
// inside the range the window's own controls set, so a blur of millions cannot
// stall the window and a gain of hundreds of decibels cannot reach a take.
double readBounded(const char* key, double fallback, double low, double high) {
    return std::clamp(readDouble(key, fallback), low, high);
}

QString fromView(std::string_view s) {
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

} // namespace

void Settings::load() {
    (void)Store::get();
}

std::unique_ptr<QSettings> Settings::open() {
    // While the process's own handle is open, a new one shares its values.
    load();
    return newHandle();
}

bool Settings::tccVerified() {
    return readBool("tccVerified", false);
}

void Settings::setTccVerified(bool value) {
    write("tccVerified", value);
}

QString Settings::outputFolder() {
    return readString("outputFolder");
}

void Settings::setOutputFolder(const QString& path) {
    write("outputFolder", path);
}

std::optional<QByteArray> Settings::outputFolderBookmark() {
    const QVariant v = read("outputFolderBookmark");
    if (v.typeId() != QMetaType::QByteArray)
        return std::nullopt;
    return v.toByteArray();
}

void Settings::setOutputFolderBookmark(const QByteArray& bookmark) {
    write("outputFolderBookmark", bookmark);
}

ScopeMode Settings::scopeMode() {
    return readEnum("scopeMode", ScopeMode::all, scopemode::fromRaw);
}

void Settings::setScopeMode(ScopeMode mode) {
    write("scopeMode", fromView(scopemode::raw(mode)));
}

QString Settings::scopeBundleID() {
    return readString("scopeBundleID");
}

void Settings::setScopeBundleID(const QString& id) {
    write("scopeBundleID", id);
}

OutputFormat Settings::outputFormat() {
    return readEnum("outputFormat", OutputFormat::mp3, outputformat::fromRaw);
}

void Settings::setOutputFormat(OutputFormat format) {
    write("outputFormat", fromView(outputformat::raw(format)));
}

MicMode Settings::micMode() {
    return readEnum("micMode", MicMode::off, micmode::fromRaw);
}

void Settings::setMicMode(MicMode mode) {
    write("micMode", fromView(micmode::raw(mode)));
}

QString Settings::micDeviceUID() {
    return readString("micDeviceUID");
}

void Settings::setMicDeviceUID(const QString& uid) {
    write("micDeviceUID", uid);
}

QString Settings::compatCaptureDevice() {
    static const QString fallback = QStringLiteral("hw:Loopback,1");
    const QString device = readString("compatCaptureDevice", fallback).trimmed();
    return device.isEmpty() ? fallback : device;
}

void Settings::setCompatCaptureDevice(const QString& device) {
    write("compatCaptureDevice", device);
}

bool Settings::muteSpeaker() {
    return readBool("muteSpeaker", false);
}

void Settings::setMuteSpeaker(bool on) {
    write("muteSpeaker", on);
}

int Settings::durationLimit() {
    // A limit below the slider's 5 minutes is kept as stored (the window shows
    // it as it is); one above the slider's end is not.
    return std::clamp(readInt("durationLimit", 0), 0, kMaxDurationLimit);
}

void Settings::setDurationLimit(int minutes) {
    write("durationLimit", minutes);
}

double Settings::recGainDB() {
    return readBounded("recGainDB", 0.0, kMinRecGainDB, kMaxRecGainDB);
}

void Settings::setRecGainDB(double db) {
    write("recGainDB", db);
}

QString Settings::skinID() {
    return readString("skinID", QStringLiteral("forest"));
}

void Settings::setSkinID(const QString& id) {
    write("skinID", id);
}

QString Settings::skinImagePath() {
    return readString("skinImagePath");
}

void Settings::setSkinImagePath(const QString& path) {
    write("skinImagePath", path);
}

double Settings::bgDimOverride() {
    const double dim = readDouble("bgDimOverride", -1.0);
    return dim < 0 ? -1.0 : std::clamp(dim, kMinBgDim, kMaxBgDim);
}

void Settings::setBgDimOverride(double opacity) {
    write("bgDimOverride", opacity);
}

double Settings::bgBlur() {
    return readBounded("bgBlur", 6.0, 0.0, kMaxBgBlur);
}

void Settings::setBgBlur(double radius) {
    write("bgBlur", radius);
}

double Settings::panelOpacity() {
    return readBounded("panelOpacity", 0.94, kMinPanelOpacity, 1.0);
}

void Settings::setPanelOpacity(double opacity) {
    write("panelOpacity", opacity);
}

} // namespace murmelo
