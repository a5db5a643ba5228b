#include "privatehome.h"
#include "storage/settings.h"

#include <gtest/gtest.h>

using namespace murmelo;

namespace {

struct Bound {
    const char* key;
    const char* line;  // the value as it stands in the INI file
    const char* reads; // what the getter gives, as settingsSnapshot() prints it
};

// Every stored number reads within the range the window's controls set, so a
// hand-edited file can neither stall the window (the blur's cost grows with
// its radius) nor hand the recorder a gain the window would never give.
const Bound bounds[] = {
    {"bgBlur", "10000000", "24"},
    {"bgBlur", "25", "24"},
    {"bgBlur", "24", "24"},
    {"bgBlur", "0", "0"},
    {"bgBlur", "-3", "0"},
    {"bgBlur", "-1e300", "0"},
    {"recGainDB", "1e300", "12"},
    {"recGainDB", "500", "12"},
    {"recGainDB", "12.5", "12"},
    {"recGainDB", "12", "12"},
    {"recGainDB", "-24", "-24"},
    {"recGainDB", "-24.5", "-24"},
    {"recGainDB", "-1e300", "-24"},
    {"panelOpacity", "1", "1"},
    {"panelOpacity", "7", "1"},
    {"panelOpacity", "0.55000000000000004", "0.55000000000000004"},
    {"panelOpacity", "0.2", "0.55000000000000004"},
    {"panelOpacity", "-1", "0.55000000000000004"},
    {"bgDimOverride", "0.90000000000000002", "0.90000000000000002"},
    {"bgDimOverride", "1", "0.90000000000000002"},
    {"bgDimOverride", "1e9", "0.90000000000000002"},
    {"bgDimOverride", "0", "0.20000000000000001"},
    {"bgDimOverride", "0.1", "0.20000000000000001"},
    {"bgDimOverride", "-0.0001", "-1"}, // negative: automatic
    {"bgDimOverride", "-1e300", "-1"},
    {"durationLimit", "120", "120"},
    {"durationLimit", "121", "120"},
    {"durationLimit", "2147483647", "120"},
    {"durationLimit", "3", "3"}, // below the slider, as stored
    {"durationLimit", "-1", "0"},
    {"durationLimit", "-2147483648", "0"},
};

TEST(SettingsBounds, StoredNumbersReadWithinTheWindowsRangeAndStayStored) {
    for (const Bound& b : bounds) {
        SCOPED_TRACE(std::string(b.key) + "=" + b.line);
        murmelo::testing::resetSettings();
        const QByteArray file = QByteArray("[General]\n") + b.key + "=" + b.line + "\n";
        murmelo::testing::writeSettingsFile(file);
        EXPECT_EQ(murmelo::testing::settingsSnapshot().value(QLatin1String(b.key)),
                  QLatin1String(b.reads));
        // Reading never writes: the value stays until the user changes it.
        EXPECT_EQ(murmelo::testing::settingsFileBytes(), file);
    }
}

TEST(SettingsBounds, ValuesSetInThisProcessAreBoundedToo) {
    // The setters store what they are given; the bound is where it is read.
    murmelo::testing::resetSettings();
    Settings::setBgBlur(1e7);
    Settings::setRecGainDB(-1e7);
    Settings::setPanelOpacity(0);
    Settings::setBgDimOverride(2);
    Settings::setDurationLimit(100000);
    EXPECT_EQ(Settings::bgBlur(), Settings::kMaxBgBlur);
    EXPECT_EQ(Settings::recGainDB(), Settings::kMinRecGainDB);
    EXPECT_EQ(Settings::panelOpacity(), Settings::kMinPanelOpacity);
    EXPECT_EQ(Settings::bgDimOverride(), Settings::kMaxBgDim);
    EXPECT_EQ(Settings::durationLimit(), Settings::kMaxDurationLimit);
}

} // namespace
