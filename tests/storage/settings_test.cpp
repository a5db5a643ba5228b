/*
 * Checks that settings are read with care, written at once and survive a new launch. Most tests
 * fill the store through the setters or by writing the INI file directly, take a snapshot of the
 * settings as text and compare it with an expected map; an empty difference means they agree.
 * relaunch runs the same kind of check in a new process, which has only the file to go by. Several
 * tests also compare the bytes of the file, since reading a setting, or storing a value it already
 * has, must not rewrite it.
 */
#include "privatehome.h"
#include "storage/settings.h"
#include "support/bigsettings.h"

#include <gtest/gtest.h>

using namespace murmelo;
using murmelo::testing::settingsDiff;
using murmelo::testing::settingsSnapshot;

namespace {

// Values stand as settingsSnapshot prints them, with 17 significant digits, so 0.94 appears as
// 0.93999999999999995 while 6 and -1 stay short. A setting added to only one of the two maps shows
// up in the difference as "<absent>".
const QMap<QString, QString> defaults{
    {"tccVerified", "false"},
    {"outputFolder", ""},
    {"outputFolderBookmark", "none"},
    {"scopeMode", "all"},
    {"scopeBundleID", ""},
    {"outputFormat", "mp3"},
    {"micMode", "off"},
    {"micDeviceUID", ""},
    {"muteSpeaker", "false"},
    {"compatCaptureDevice", "hw:Loopback,1"},
    {"durationLimit", "0"},
    {"recGainDB", "0"},
    {"skinID", "forest"},
    {"skinImagePath", ""},
    {"bgDimOverride", "-1"},
    {"bgBlur", "6"},
    {"panelOpacity", "0.93999999999999995"},
};

class SettingsTest : public ::testing::Test {
protected:
    void SetUp() override { murmelo::testing::resetSettings(); }
};

TEST_F(SettingsTest, FirstLaunchReadsEveryDefaultAndStoresNothing) {
    EXPECT_EQ(settingsDiff(settingsSnapshot(), defaults), "");
    // Looking up a default must not store it.
    EXPECT_TRUE(Settings::open()->allKeys().isEmpty());
}

// One damaged entry. The text goes into the file unchanged, so quotes, commas and @ forms are
// interpreted by QSettings and not by the test.
struct Garbage {
    const char* key;
    const char* line; // the value as it stands in the INI file
};

// Values a hand-edited, damaged or future settings file may hold. The
// enumeration cases are chosen so a lax reader would give a non-default.
const Garbage garbage[] = {
    {"tccVerified", "maybe"},
    {"tccVerified", "true, false"},
    {"outputFolder", "/a, /b"},
    {"outputFolder", "@ByteArray(/tmp)"},
    {"outputFolder", "@Size(1 2)"},
    {"outputFolderBookmark", "plain text"},
    {"outputFolderBookmark", "@Rect(1 2 3 4)"},
    {"scopeMode", "APP"},
    {"scopeMode", "app, all"},
    {"scopeMode", "@ByteArray(app)"},
    {"scopeMode", "\" app\""},
    {"scopeBundleID", "firefox, mpv"},
    {"outputFormat", "M4A"},
    {"outputFormat", "flac"},
    {"outputFormat", "m4a, mp3"},
    {"outputFormat", "\"m4a \""},
    {"micMode", "MIX"},
    {"micMode", "separate, mix"},
    {"micMode", "@Variant(\\0\\0\\0\\x2\\0\\0\\0\\x1)"},
    {"micDeviceUID", "a, b"},
    {"muteSpeaker", "yes"},
    {"muteSpeaker", "2"},
    {"compatCaptureDevice", ""},
    {"compatCaptureDevice", "\"  \""},
    {"compatCaptureDevice", "hw:Loopback, 1"},
    {"compatCaptureDevice", "@ByteArray(hw:1)"},
    {"durationLimit", "ten"},
    {"durationLimit", "1.5"},
    {"durationLimit", "99999999999"},
    {"durationLimit", "30 min"},
    {"durationLimit", ""},
    {"recGainDB", "nan"},
    {"recGainDB", "inf"},
    {"recGainDB", "-inf"},
    {"recGainDB", "1e999"},
    {"recGainDB", "loud"},
    {"skinID", "pop, star"},
    {"skinID", "@ByteArray(pop)"},
    {"skinImagePath", "@Rect(1 2 3 4)"},
    {"bgDimOverride", "nan"},
    {"bgDimOverride", "auto"},
    {"bgBlur", "inf"},
    {"bgBlur", "@Point(3 4)"},
    {"panelOpacity", "0.5x"},
    {"panelOpacity", "NaN"},
};

// Two kinds of damage are mixed here. An unquoted comma makes QSettings return a list, and forms
// such as @Size or @ByteArray return other types, so a getter has to check the type before
// converting. The rest is plain text that does not match: names are compared exactly, so "M4A" and
// "m4a " are no formats, and "1.5" or "30 min" is no whole number.
TEST_F(SettingsTest, GarbageValuesReadAsDefaultsAndStayStored) {
    for (const Garbage& g : garbage) {
        SCOPED_TRACE(std::string(g.key) + "=" + g.line);
        // Each file holds a single key, so the comparison also shows whether the damage spilled
        // over into another setting.
        const QByteArray file = QByteArray("[General]\n") + g.key + "=" + g.line + "\n";
        murmelo::testing::writeSettingsFile(file);
        EXPECT_EQ(settingsDiff(settingsSnapshot(), defaults), "");
        // Shows that QSettings did find the key, so the default came from the getter refusing the
        // value and not from the key being absent.
        EXPECT_TRUE(Settings::open()->contains(QLatin1String(g.key)));
        // The bad value stays in the file, because reading does not repair it.
        EXPECT_EQ(murmelo::testing::settingsFileBytes(), file);
    }
}

TEST_F(SettingsTest, FileThatIsNoIniTextReadsAsDefaults) {
    QByteArray junk;
    // A fixed seed gives the same bytes on each run, so a failure can be repeated.
    quint32 s = 12345;
    for (int i = 0; i < 4096; ++i) {
        // Unsigned arithmetic wraps at 32 bits, as this kind of generator needs. The top byte is
        // taken because the low bits of such a sequence repeat after a short period.
        s = s * 1664525u + 1013904223u;
        junk += static_cast<char>(s >> 24);
        // Random bytes alone would seldom form a section or a key. These pieces open the section
        // the program reads and leave a value cut off in the middle; the ones below add stray
        // escapes and quotes. Both conditions hold at i = 0, so the section appears right at the
        // start.
        if (i % 97 == 0)
            junk += "\n[General]\nmicMode=@Variant(\\xff\\xff";
        if (i % 89 == 0)
            junk += "=\\x\"\n";
    }
    murmelo::testing::writeSettingsFile(junk);
    EXPECT_EQ(settingsDiff(settingsSnapshot(), defaults), "");
    EXPECT_EQ(murmelo::testing::settingsFileBytes(), junk);
}

TEST_F(SettingsTest, ValuesAsAnEarlierRunStoredThemReadBack) {
    // Written by hand in the form QSettings uses, so the test does not depend on the setters: a
    // value with a comma stands in quotes, and the zero byte in the bookmark is escaped.
    murmelo::testing::writeSettingsFile("[General]\n"
                                        "tccVerified=true\n"
                                        "outputFolder=\"/home/u/Rec, old\"\n"
                                        "outputFolderBookmark=@ByteArray(abc\\0def)\n"
                                        "scopeMode=app\n"
                                        "scopeBundleID=mpv\n"
                                        "outputFormat=m4a\n"
                                        "micMode=separate\n"
                                        "micDeviceUID=alsa_input.usb-mic\n"
                                        "muteSpeaker=true\n"
                                        "compatCaptureDevice=\"plughw:Loopback,1,2\"\n"
                                        "durationLimit=30\n"
                                        "recGainDB=-6.5\n"
                                        "skinID=pop\n"
                                        "skinImagePath=/home/u/bg.png\n"
                                        "bgDimOverride=0.45\n"
                                        "bgBlur=12\n"
                                        "panelOpacity=0.7\n");
    // The bookmark is compared as hex, and its length of 7 is given because a plain C string would
    // end at the zero byte after "abc". The fractions 0.45 and 0.7 show the 17 digits of the
    // snapshot.
    QMap<QString, QString> expected{
        {"tccVerified", "true"},
        {"outputFolder", "/home/u/Rec, old"},
        {"outputFolderBookmark", QString::fromLatin1(QByteArray("abc\0def", 7).toHex())},
        {"scopeMode", "app"},
        {"scopeBundleID", "mpv"},
        {"outputFormat", "m4a"},
        {"micMode", "separate"},
        {"micDeviceUID", "alsa_input.usb-mic"},
        {"muteSpeaker", "true"},
        {"compatCaptureDevice", "plughw:Loopback,1,2"},
        {"durationLimit", "30"},
        {"recGainDB", "-6.5"},
        {"skinID", "pop"},
        {"skinImagePath", "/home/u/bg.png"},
        {"bgDimOverride", "0.45000000000000001"},
        {"bgBlur", "12"},
        {"panelOpacity", "0.69999999999999996"},
    };
    EXPECT_EQ(settingsDiff(settingsSnapshot(), expected), "");
}

TEST_F(SettingsTest, SettersWriteAtOnceAndANewLaunchReadsThem) {
    Settings::setTccVerified(true);
    Settings::setOutputFolder(QStringLiteral("/home/u/录音, #1; a=b \"q\""));
    // 16 bytes: a zero, a line feed, a byte that is not valid UTF-8, and 13 characters that look
    // like the QSettings mark for a byte array. None of them may be taken for syntax when read
    // back.
    Settings::setOutputFolderBookmark(QByteArray("\0\n\xff@ByteArray(x)", 16));
    Settings::setScopeMode(ScopeMode::app);
    Settings::setScopeBundleID(QStringLiteral("org.example.player"));
    Settings::setOutputFormat(OutputFormat::m4a);
    Settings::setMicMode(MicMode::mix);
    Settings::setMicDeviceUID(QStringLiteral("alsa_input.pci-0000_00_1f.3.analog-stereo"));
    Settings::setMuteSpeaker(true);
    Settings::setCompatCaptureDevice(QStringLiteral("hw:CARD=Loopback,DEV=1,SUBDEV=3"));
    Settings::setDurationLimit(45);
    Settings::setRecGainDB(-24.0);
    Settings::setSkinID(QStringLiteral("star"));
    Settings::setSkinImagePath(QStringLiteral("/tmp/a,b/背景 1.jpg"));
    Settings::setBgDimOverride(0.2);
    Settings::setBgBlur(0.0);
    Settings::setPanelOpacity(0.55);

    const QMap<QString, QString> here = settingsSnapshot();
    // Each value must differ from its default, or a setter that stored nothing would still pass
    // the comparison with the new launch. A setting added to the defaults therefore needs a setter
    // call above.
    for (auto it = defaults.begin(); it != defaults.end(); ++it)
        EXPECT_NE(here.value(it.key()), it.value()) << it.key().toStdString();
    // A new process reads the file, where every value is text.
    EXPECT_EQ(settingsDiff(murmelo::testing::relaunch(QStringLiteral("settings")), here), "");
}

TEST_F(SettingsTest, EveryEnumerationCaseRoundTrips) {
    for (ScopeMode m : scopemode::allCases) {
        Settings::setScopeMode(m);
        EXPECT_EQ(Settings::scopeMode(), m);
    }
    for (OutputFormat f : outputformat::allCases) {
        Settings::setOutputFormat(f);
        EXPECT_EQ(Settings::outputFormat(), f);
    }
    for (MicMode m : micmode::allCases) {
        Settings::setMicMode(m);
        EXPECT_EQ(Settings::micMode(), m);
    }
    // The loop leaves its last case in the store, so this relies on "separate" being the last
    // entry of micmode::allCases.
    EXPECT_EQ(murmelo::testing::relaunch(QStringLiteral("settings")).value("micMode"), "separate");
}

TEST_F(SettingsTest, ResettingAValueToItsDefaultIsStored) {
    Settings::setBgDimOverride(0.5);
    // Going back to the default has to be written like any other change. Were it skipped as
    // unnecessary, the 0.5 stored just before would come back at the next launch.
    Settings::setBgDimOverride(-1.0);
    Settings::setOutputFolder(QStringLiteral("/x"));
    Settings::setOutputFolder(QString());
    EXPECT_EQ(Settings::bgDimOverride(), -1.0);
    EXPECT_EQ(Settings::outputFolder(), QString());
    const auto relaunched = murmelo::testing::relaunch(QStringLiteral("settings"));
    EXPECT_EQ(relaunched.value("bgDimOverride"), "-1");
    EXPECT_EQ(relaunched.value("outputFolder"), "");
}

TEST_F(SettingsTest, StoringTheValueAlreadyStoredLeavesTheFileAsItIs) {
    // Order, comments and keys of later versions stay as the user left them.
    const QByteArray file = "[General]\n"
                            "; written by hand\n"
                            "zeta=1\n"
                            "tccVerified=true\n"
                            "muteSpeaker=false\n"
                            "durationLimit=30\n"
                            "recGainDB=-6.5\n"
                            "skinID=pop\n"
                            "outputFormat=m4a\n"
                            "alpha=2\n";
    murmelo::testing::writeSettingsFile(file);
    // When QSettings writes a file it puts the keys in its own order and drops comments. The bytes
    // can only stay the same if each setter compares with the stored value first and writes
    // nothing when they are equal.
    Settings::setTccVerified(true);
    Settings::setMuteSpeaker(false);
    Settings::setDurationLimit(30);
    Settings::setRecGainDB(-6.5);
    Settings::setSkinID(QStringLiteral("pop"));
    Settings::setOutputFormat(OutputFormat::m4a);
    // Forces out any write still pending, so a needless one would show in the comparison below.
    Settings::open()->sync();
    EXPECT_EQ(murmelo::testing::settingsFileBytes(), file);

    Settings::setTccVerified(false); // a change is written at once
    EXPECT_NE(murmelo::testing::settingsFileBytes(), file);
    EXPECT_EQ(murmelo::testing::relaunch(QStringLiteral("settings")).value("tccVerified"), "false");
}

TEST_F(SettingsTest, AWriteKeepsWhatAnotherProcessWroteMeanwhile) {
    // This process keeps the values it read; its next write takes in the
    // file as the other process left it instead of writing its old copy back.
    Settings::setMuteSpeaker(true);
    // The child changes the skin in the file while this process still holds what it read earlier.
    EXPECT_EQ(murmelo::testing::relaunch(QStringLiteral("setSkin")).value("skinID"), "star");
    Settings::setDurationLimit(45);
    // The test does not sync after the child has ended, so the new skin can only have come in with
    // the write of the duration limit.
    EXPECT_EQ(Settings::skinID(), QStringLiteral("star"));
    const auto seen = murmelo::testing::relaunch(QStringLiteral("settings"));
    EXPECT_EQ(seen.value("skinID"), "star");
    EXPECT_EQ(seen.value("muteSpeaker"), "true");
    EXPECT_EQ(seen.value("durationLimit"), "45");
}

TEST_F(SettingsTest, ABigFileIsReadOnceAndNeitherReadsNorWritesGoBackToIt) {
    // Tens of megabytes of keys no version reads, in the section of the
    // program's own.
    const std::filesystem::path file = murmelo::testing::settingsFile().toStdString();
    // 20 << 20 is 20,971,520. The two lines passed in are the only known settings among the
    // filler, and both differ from their defaults, so reading them proves that the file was
    // parsed.
    ASSERT_TRUE(murmelo::testing::writeBigSettingsFile(file, "skinID=pop\nbgBlur=99\n", 20 << 20));
    // Set up after the file is written, so it counts only what follows. take returns the reads
    // since the previous take, which is why the expected numbers below do not add up.
    murmelo::testing::FileReads reads(file);
    Settings::open()->sync();
    EXPECT_EQ(reads.take(), 1);
    for (int i = 0; i < 3; ++i) {
        const auto values = settingsSnapshot();
        EXPECT_EQ(values.value("skinID"), "pop");
        // A number beyond the limit is held at the limit; it does not fall back to the default of
        // 6 as an unreadable value does.
        EXPECT_EQ(values.value("bgBlur"), "24"); // bounded as read
    }
    Settings::setMicMode(MicMode::mix);
    EXPECT_EQ(Settings::micMode(), MicMode::mix);
    // Covers the three snapshots and the write together. No other process has changed the file, so
    // the write has nothing to take in and need not read it first.
    EXPECT_EQ(reads.take(), 0);
    const auto relaunched = murmelo::testing::relaunch(QStringLiteral("settings"));
    EXPECT_EQ(relaunched.value("micMode"), "mix");
    EXPECT_EQ(relaunched.value("skinID"), "pop");
    // relaunch also syncs this process before it starts the child, and that sync must not add a
    // read of its own.
    EXPECT_EQ(reads.take(), 1); // the new launch reads it once
}

} // namespace
