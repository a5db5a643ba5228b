// `murmelo mics` and the microphone and speaker options of `murmelo record`,
// against the suite's server.

#include "capture/audiocheck.h"
#include "capture/micfixtures.h"
#include "capture/toneplayer.h"
#include "support/files.h"
#include "support/tempdir.h"

#include <gtest/gtest.h>
#include <sstream>

namespace murmelo::test {
namespace {

// Takes the arguments by value so the program path can be put in front of a copy; callers pass
// only what follows the program name.
ProcessResult murmelo(std::vector<std::string> args) {
    args.insert(args.begin(), MURMELO_EXECUTABLE);
    return run(args);
}

using murmelo::testing::lines;

// The frequency, cut to a whole number, names the player: 440 gives cli-tone-440, so two players
// in one test differ by name.
TonePlayer::Options tone(double frequency, std::string sink = {}) {
    TonePlayer::Options o;
    o.binary = "cli-tone-" + std::to_string(int(frequency));
    o.name = o.binary;
    o.frequency = frequency;
    o.sink = std::move(sink);
    return o;
}

class MicHeadlessTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A failed assertion here keeps the test body from running, so nothing is started without
        // a server.
        ASSERT_FALSE(serverKind().empty()) << "run the capture tests through scripts/sound-server";
        // The child process inherits this variable, so its configuration is looked up under the
        // temporary directory and not under the user's own.
        setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
    }
    std::string out() const { return (dir / "out").string(); }
    murmelo::testing::TempDir dir;
};

TEST_F(MicHeadlessTest, MicsListsIdTabNamePerMicrophone) {
    TestMic mic("cli_mic");
    const ProcessResult r = murmelo({"mics"});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto listed = lines(r.out);
    EXPECT_NE(std::ranges::find(listed, "cli_mic\tcli_mic-desc"), listed.end()) << r.out;
    // The microphone is built on a null sink whose monitor is a source too. The tab in the pattern
    // ties the match to the end of the id, so a description that contains .monitor does not fail
    // the test.
    for (const std::string& line : listed)
        EXPECT_EQ(line.find(".monitor\t"), std::string::npos) << line;
}

TEST_F(MicHeadlessTest, SeparatePrintsTheThreeFilesWithTheirContent) {
    TestMic mic("cli_sep");
    // One frequency goes to the system output, the other into the microphone's sink, so a tone
    // found in a file tells which input it came from.
    TonePlayer system(tone(440));
    TonePlayer voice(tone(880, mic.sink()));
    const ProcessResult r =
        murmelo({"record", "--seconds", "2", "--mic", "separate", "--mic-device", mic.source(),
                 "--format", "mp3", "--out", out()});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto files = lines(r.out);
    ASSERT_EQ(files.size(), 3u) << r.out;
    struct Expect {
        const char* suffix;
        bool system;
        bool mic;
    };
    for (const Expect& e : {Expect{"-系统.mp3", true, false}, Expect{"-合成.mp3", true, true},
                            Expect{"-麦克风.mp3", false, true}}) {
        SCOPED_TRACE(e.suffix);
        auto file =
            std::ranges::find_if(files, [&](const auto& f) { return f.ends_with(e.suffix); });
        ASSERT_NE(file, files.end());
        const auto samples = decode(*file);
        // Comparing the threshold result with the flag checks absence as well as presence: the
        // system file fails if 880 Hz leaks into it. The window from 0.4 to 1.6 s leaves out both
        // ends of the two-second recording.
        EXPECT_EQ(toneAt(samples, 440, 0.4, 1.6) > 0.05, e.system);
        EXPECT_EQ(toneAt(samples, 880, 0.4, 1.6) > 0.05, e.mic);
    }
}

TEST_F(MicHeadlessTest, MuteRecordsTheSoundAndLeavesTheSetupAsFound) {
    TonePlayer system(tone(440));
    const ProcessResult r =
        murmelo({"record", "--seconds", "1.5", "--mute", "--mic", "mix", "--out", out()});
    // No microphone on this server: a warning, and the recording is saved.
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("找不到麦克风设备"), std::string::npos) << r.err;
    const auto files = lines(r.out);
    ASSERT_EQ(files.size(), 1u) << r.out;
    EXPECT_GT(toneAt(decode(files[0]), 440, 0.3, 1.2), 0.05);
    // The command has exited by now, so these three ask the server what it left behind: the
    // default sink, the sink the player's stream sits on, and no leftover silent sink.
    EXPECT_EQ(defaultSink(), "speakers");
    EXPECT_EQ(sinkOfInput(system.sinkInputIndex()), "speakers");
    EXPECT_FALSE(sinkExists("murmelo_silent"));
}

TEST_F(MicHeadlessTest, MalformedMicrophoneOptionsAreUsageErrors) {
    const std::vector<std::vector<std::string>> cases = {
        {"record", "--mic", "loud"}, {"record", "--mic"}, {"record", "--mic-device", ""},
        {"record", "--mute=yes"},    {"mics", "extra"},
    };
    for (const auto& args : cases) {
        const ProcessResult r = murmelo(args);
        // Status 2 is the usage error, apart from a recording that failed. The last argument
        // labels the case, so the empty device name shows as a blank label.
        EXPECT_EQ(r.status, 2) << args.back() << ": " << r.err;
        EXPECT_FALSE(r.err.empty());
    }
}

} // namespace
} // namespace murmelo::test
