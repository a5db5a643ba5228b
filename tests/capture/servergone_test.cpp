// Scenarios that kill or strip the server run in a private server of their
// own, so the rest of the suite keeps its server.

#include "capture/childscenarios.h"

#include <gtest/gtest.h>

namespace murmelo::test {
namespace {

TEST(ServerGone, StreamReportsTheServersDescriptionAfterWhatItCaptured) {
    expectChildScenario("server-gone-stream");
}

TEST(ServerGone, RecorderSavesTheAudioUpToTheInterruption) {
    expectChildScenario("server-gone-recorder");
}

TEST(ServerGone, HeadlessRecorderPrintsTheSavedFileAndFails) {
    expectChildScenario("server-gone-headless");
}

TEST(NoSink, NoAccessAndCodeOne) {
    expectChildScenario("no-sink");
}

} // namespace
} // namespace murmelo::test
