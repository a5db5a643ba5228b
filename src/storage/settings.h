#pragma once

#include "base/micmode.h"
#include "base/outputformat.h"
#include "base/scopemode.h"

#include <QByteArray>
#include <QSettings>
#include <QString>
#include <memory>
#include <optional>

namespace murmelo {

/// The persisted settings: `QSettings` in INI format at
/// `$XDG_CONFIG_HOME/Murmelo/Murmelo.conf` (organisation and application
/// "Murmelo"), one key per user choice, named as below.
///
/// The file is read once per process, by load() or the first call, into
/// values the process keeps; getters read those, so a read costs the same
/// whatever else the file holds, and never touches the disk. Every setter
/// updates the values and writes the file at once (a process started next
/// reads it), so all parts of the application see one value. A setter given
/// the value already stored writes nothing, so the file is rewritten only on a
/// change. What another process writes to the file later reaches this one's
/// values when this one next writes a setting (QSettings reads the file again
/// then if its size or modification time changed) or when open() makes a
/// new handle. A missing value, a value of the wrong type (text where a
/// number is expected, a list, a non-finite number, an unknown enumeration raw
/// value, ...) reads as the key's default; reading never writes, so a value
/// the user or a later version put there stays as stored until a setter
/// replaces it.
///
/// Thread-safe. Setters write the file on the calling thread (the main
/// thread's choices); a getter on another thread may wait for such a write.
class Settings {
public:
    /// The ranges the window's controls set; a stored number outside its range
    /// reads as the nearest bound.
    static constexpr int kMaxDurationLimit = 120;
    static constexpr double kMinRecGainDB = -24.0;
    static constexpr double kMaxRecGainDB = 12.0;
    static constexpr double kMaxBgBlur = 24.0;
    static constexpr double kMinBgDim = 0.2;
    static constexpr double kMaxBgDim = 0.9;
    static constexpr double kMinPanelOpacity = 0.55;

    /// Reads the settings file now, unless this process already did; call it
    /// at start-up on the main thread, before anything records. Otherwise the
    /// first getter or setter reads it.
    static void load();

    /// A fresh handle on the settings file, sharing the values this process
    /// keeps (cheap: the file is not read again unless it changed on disk).
    /// What is set through it is seen by the getters at once; it reaches the
    /// disk on its sync() or destruction.
    static std::unique_ptr<QSettings> open();

    /// `tccVerified`, default false: capture has started successfully before.
    static bool tccVerified();
    static void setTccVerified(bool value);

    /// `outputFolder`, default empty: the path of the folder the user chose;
    /// empty means none chosen.
    static QString outputFolder();
    static void setOutputFolder(const QString& path);

    /// `outputFolderBookmark`: the stored bookmark bytes of the chosen
    /// folder (see FolderBookmark); none when absent or not binary data.
    static std::optional<QByteArray> outputFolderBookmark();
    static void setOutputFolderBookmark(const QByteArray& bookmark);

    /// `scopeMode`, default all (raw values "all", "app").
    static ScopeMode scopeMode();
    static void setScopeMode(ScopeMode mode);

    /// `scopeBundleID`, default empty: the application recorded in app scope.
    static QString scopeBundleID();
    static void setScopeBundleID(const QString& id);

    /// `outputFormat`, default mp3 (raw values "mp3", "m4a").
    static OutputFormat outputFormat();
    static void setOutputFormat(OutputFormat format);

    /// `micMode`, default off (raw values "off", "mix", "separate").
    static MicMode micMode();
    static void setMicMode(MicMode mode);

    /// `micDeviceUID`, default empty: the chosen microphone; empty means the
    /// default input.
    static QString micDeviceUID();
    static void setMicDeviceUID(const QString& uid);

    /// `muteSpeaker`, default false.
    static bool muteSpeaker();
    static void setMuteSpeaker(bool on);

    /// `compatCaptureDevice`, default "hw:Loopback,1" (the capture side of
    /// the ALSA loopback card): the ALSA device the compatibility mode records
    /// from. An empty or blank value reads as the default.
    static QString compatCaptureDevice();
    static void setCompatCaptureDevice(const QString& device);

    /// `durationLimit`, default 0: the limit in whole minutes; 0 = none.
    /// Read within 0...kMaxDurationLimit.
    static int durationLimit();
    static void setDurationLimit(int minutes);

    /// `recGainDB`, default 0.0: the recording gain in decibels, read within
    /// kMinRecGainDB...kMaxRecGainDB.
    static double recGainDB();
    static void setRecGainDB(double db);

    /// `skinID`, default "forest". Unknown ids are resolved by the skin
    /// catalogue, not here.
    static QString skinID();
    static void setSkinID(const QString& id);

    /// `skinImagePath`, default empty: the custom background image.
    static QString skinImagePath();
    static void setSkinImagePath(const QString& path);

    /// `bgDimOverride`, default -1.0: the scrim opacity over the custom image;
    /// any negative value means automatic and reads as -1.0; others are read
    /// within kMinBgDim...kMaxBgDim.
    static double bgDimOverride();
    static void setBgDimOverride(double opacity);

    /// `bgBlur`, default 6.0: blur radius of the custom image in points, read
    /// within 0...kMaxBgBlur.
    static double bgBlur();
    static void setBgBlur(double radius);

    /// `panelOpacity`, default 0.94: panel fill opacity over a custom image,
    /// read within kMinPanelOpacity...1.
    static double panelOpacity();
    static void setPanelOpacity(double opacity);
};

} // namespace murmelo
