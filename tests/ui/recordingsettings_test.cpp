#include "columnrig.h"
#include "ui/settings/recordingsettings.h"

using namespace murmelo;
using namespace murmelo::testing;

TEST(RequestFromSettings, FirstLaunchRecordsTheWholeSystemPlainly) {
    resetSettings();
    const RecordingRequest r = ui::requestFromSettings("/tmp/out");
    EXPECT_EQ(r.folder, "/tmp/out");
    EXPECT_EQ(r.scope, RecordScope::system());
    EXPECT_EQ(r.format, OutputFormat::mp3);
    EXPECT_EQ(r.mic, MicMode::off);
    EXPECT_EQ(r.micDevice, std::nullopt);
    EXPECT_FALSE(r.muteSpeaker);
    EXPECT_EQ(r.limitMinutes, 0);
    EXPECT_EQ(r.gainDB, 0.0);
}

// The application scope needs a chosen application and a capture that can
// record one; an id kept from the app scope does not narrow a whole-system
// recording.
TEST(RequestFromSettings, ScopeTable) {
    struct Case {
        ScopeMode mode;
        const char* id;
        bool compatibility;
        RecordScope expect;
    };
    const Case cases[] = {
        {ScopeMode::all, "", false, RecordScope::system()},
        {ScopeMode::all, "mpv", false, RecordScope::system()},
        {ScopeMode::app, "", false, RecordScope::system()},
        {ScopeMode::app, "mpv", false, RecordScope::app("mpv")},
        {ScopeMode::app, "mpv", true, RecordScope::system()},
    };
    for (const Case& c : cases) {
        resetSettings();
        Settings::setScopeMode(c.mode);
        Settings::setScopeBundleID(c.id);
        EXPECT_EQ(ui::requestFromSettings("/x", c.compatibility).scope, c.expect)
            << c.id << (c.compatibility ? " (compatibility mode)" : "");
    }
}

// Stored values the controls cannot produce still reach the recording as
// stored (the recorder treats a limit of 0 or less as none).
TEST(RequestFromSettings, StoredValuesPassUnchanged) {
    resetSettings();
    Settings::setDurationLimit(3);
    Settings::setRecGainDB(-7.5);
    Settings::setMicMode(MicMode::mix);
    Settings::setMicDeviceUID("alsa_input.usb");
    Settings::setMuteSpeaker(true);
    Settings::setOutputFormat(OutputFormat::m4a);
    const RecordingRequest r = ui::requestFromSettings("/x");
    EXPECT_EQ(r.limitMinutes, 3);
    EXPECT_EQ(r.gainDB, -7.5);
    EXPECT_EQ(r.mic, MicMode::mix);
    EXPECT_EQ(r.micDevice, std::optional<QString>("alsa_input.usb"));
    EXPECT_TRUE(r.muteSpeaker);
    EXPECT_EQ(r.format, OutputFormat::m4a);
}
