// The user's sound is never left broken, and nothing played is lost at the
// start: muted recorders killed outright, with and without their guardian; a
// default the user picks meanwhile; two muted recorders at once; the first
// second of a recording with a player at its default latency; a start while
// the session manager has not yet named a default.

#include "capture/audiocheck.h"
#include "capture/micfixtures.h"
#include "capture/toneplayer.h"
#include "support/files.h"
#include "support/tempdir.h"

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <sstream>

namespace murmelo::test {
namespace {

const char* const kSilent = "murmelo_silent";

TonePlayer::Options tone() {
    TonePlayer::Options o;
    o.binary = "guard-tone";
    o.name = "Guard tone";
    o.frequency = 440;
    return o;
}

std::string stateDir() {
    const char* state = std::getenv("XDG_STATE_HOME");
    return std::string(state ? state : "") + "/Murmelo/route";
}

/// The pids of the guardians running for this server's state folder.
std::vector<int> guardians() {
    std::vector<int> pids;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename().string();
        if (!std::ranges::all_of(name, [](char c) { return c >= '0' && c <= '9'; }))
            continue;
        // Any of them may end while it is read.
        const std::string cmdline = murmelo::testing::textOf(entry.path() / "cmdline");
        if (cmdline.find("__route-guardian") != std::string::npos &&
            cmdline.find(stateDir()) != std::string::npos)
            pids.push_back(std::stoi(name));
    }
    return pids;
}

std::string firstLine(const std::string& file) {
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    return line;
}

class RouteGuardianTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(serverKind().empty()) << "run the capture tests through scripts/sound-server";
        setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
        ASSERT_EQ(defaultSink(), "speakers");
        ASSERT_FALSE(sinkExists(kSilent));
    }
    /// `murmelo record` in the background, printing into `stdoutFile`.
    int record(std::vector<std::string> args, const std::string& stdoutFile = {}) {
        args.insert(args.begin(), {MURMELO_EXECUTABLE, "record", "--out", (dir / "out").string()});
        return spawn(args, stdoutFile);
    }
    bool muted(const TonePlayer& player) {
        return waitUntil(
            [&] {
                return defaultSink() == kSilent && sinkOfInput(player.sinkInputIndex()) == kSilent;
            },
            kServerChangeMs, kServerPollMs);
    }
    bool restored(const TonePlayer& player, int timeoutMs) {
        return waitUntil(
            [&] {
                return defaultSink() == "speakers" &&
                       sinkOfInput(player.sinkInputIndex()) == "speakers" && !sinkExists(kSilent);
            },
            timeoutMs, kServerPollMs);
    }
    murmelo::testing::TempDir dir;
};

TEST_F(RouteGuardianTest, GuardianRestoresWhenTheRecorderIsKilled) {
    TonePlayer player(tone());
    const int pid = record({"--mute", "--seconds", "30"});
    ASSERT_TRUE(muted(player));
    ASSERT_TRUE(waitUntil([] { return !guardians().empty(); }, 10000, kServerPollMs));
    ::kill(pid, SIGKILL);
    waitFor(pid);
    // How fast is a matter for the benchmarks; here only that it happens.
    EXPECT_TRUE(restored(player, 10000));
    EXPECT_TRUE(waitUntil([] { return guardians().empty(); }, 10000, kServerPollMs));
    // Nothing is left to undo at the next start.
    EXPECT_FALSE(std::filesystem::exists(stateDir() + "/record"));
}

TEST_F(RouteGuardianTest, NextStartRestoresWhenRecorderAndGuardianAreKilled) {
    TonePlayer player(tone());
    const int pid = record({"--mute", "--seconds", "30"});
    ASSERT_TRUE(muted(player));
    ASSERT_TRUE(waitUntil([] { return !guardians().empty(); }, kServerChangeMs, kServerPollMs));
    for (int guardian : guardians())
        ::kill(guardian, SIGKILL);
    ::kill(pid, SIGKILL);
    waitFor(pid);
    sleepFor(std::chrono::milliseconds(500));
    EXPECT_EQ(defaultSink(), kSilent); // nobody left to restore
    // A plain recording puts the setup back first, then records the speakers.
    const std::string printed = (dir / "printed").string();
    const int next = record({"--seconds", "1.5"}, printed);
    EXPECT_TRUE(restored(player, kServerChangeMs));
    EXPECT_EQ(waitFor(next), 0);
    const auto samples = decode(firstLine(printed));
    EXPECT_GT(toneAt(samples, 440, 0.2, 1.3), 0.05);
}

// What a busy machine shows after the silent output is removed: PipeWire's
// session manager has not named the next default yet, and the server names
// none. A start waits for it rather than finding no output.
TEST_F(RouteGuardianTest, AStartWaitsForASessionManagerSlowToNameTheDefault) {
    if (serverKind() != "pipewire")
        GTEST_SKIP() << "only PipeWire leaves choosing the default to another process";
    auto setDefault = [](const std::string& name) {
        const auto r = run({"pw-metadata", "0", "default.audio.sink",
                            "{ \"name\": \"" + name + "\" }", "Spa:String:JSON"});
        EXPECT_EQ(r.status, 0) << r.err;
    };
    TonePlayer player(tone());
    ASSERT_TRUE(player.ok());
    // Set again until it shows: the session manager, still busy with an
    // earlier change, may name the speakers once more.
    ASSERT_TRUE(waitUntil(
        [&] {
            setDefault("removed_output");
            return defaultSink() == "@DEFAULT_SINK@";
        },
        kServerChangeMs, kServerPollMs));
    const std::string printed = (dir / "printed").string();
    const int pid = record({"--seconds", "1.5"}, printed);
    // The session manager's delay, longer than a quick machine ever shows.
    sleepFor(std::chrono::milliseconds(3000));
    setDefault("speakers");
    EXPECT_EQ(waitFor(pid), 0);
    EXPECT_GT(toneAt(decode(firstLine(printed)), 440, 0.2, 1.3), 0.05);
}

TEST_F(RouteGuardianTest, ADefaultPickedByHandDuringTheRecordingStays) {
    TonePlayer player(tone());
    const std::string printed = (dir / "printed").string();
    const int pid = record({"--mute", "--seconds", "2"}, printed);
    ASSERT_TRUE(muted(player));
    pactl({"set-default-sink", "headphones"});
    EXPECT_EQ(waitFor(pid), 0);
    EXPECT_TRUE(waitUntil(
        [&] { return sinkOfInput(player.sinkInputIndex()) == "speakers" && !sinkExists(kSilent); },
        kServerChangeMs, kServerPollMs));
    EXPECT_EQ(defaultSink(), "headphones");
    setDefaultSink("speakers");
}

TEST_F(RouteGuardianTest, TwoMutedRecordersKeepTheSpeakersSilentUntilTheSecondEnds) {
    TonePlayer player(tone());
    const std::string firstOut = (dir / "first").string();
    const std::string secondOut = (dir / "second").string();
    const int first = record({"--mute", "--seconds", "2"}, firstOut);
    ASSERT_TRUE(muted(player));
    const int second = record({"--mute", "--seconds", "3.5"}, secondOut);
    EXPECT_EQ(waitFor(first), 0);
    // The first is done; the second still wants silence.
    EXPECT_EQ(defaultSink(), kSilent);
    EXPECT_EQ(sinkOfInput(player.sinkInputIndex()), kSilent);
    EXPECT_TRUE(sinkExists(kSilent));
    EXPECT_EQ(waitFor(second), 0);
    EXPECT_TRUE(restored(player, kServerChangeMs));
    // Neither file has a gap.
    for (const std::string& printed : {firstOut, secondOut}) {
        const auto samples = decode(firstLine(printed));
        SCOPED_TRACE(printed);
        ASSERT_GT(seconds(samples), 1.5);
        for (double t = 0.1; t + 0.1 < seconds(samples) - 0.1; t += 0.05)
            EXPECT_GT(toneAt(samples, 440, t, t + 0.05), 0.05) << "at " << t << " s";
    }
}

/// A sine file played by `paplay` at its default latency, as a user's player
/// would; long enough to outlast every case on a slow machine.
class DefaultLatencyPlayer {
public:
    explicit DefaultLatencyPlayer(const murmelo::testing::TempDir& dir) {
        const std::string wav = (dir / "tone.wav").string();
        const ProcessResult made =
            run({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                 "sine=frequency=440:sample_rate=48000:duration=120", "-ac", "2", wav});
        EXPECT_EQ(made.status, 0) << made.err;
        pid_ = spawn({"paplay", wav});
        // Playing for a while, so its stream is settled at the default latency.
        sleepFor(std::chrono::milliseconds(1500));
    }
    ~DefaultLatencyPlayer() {
        ::kill(pid_, SIGTERM);
        waitFor(pid_);
    }

private:
    int pid_ = -1;
};

TEST_F(RouteGuardianTest, FirstSecondHoldsTheToneMutedOrNotWithADefaultLatencyPlayer) {
    DefaultLatencyPlayer player(dir);
    struct Case {
        const char* what;
        std::vector<std::string> args;
    };
    // paplay's streams carry the binary it links to.
    const Case cases[] = {
        {"whole system", {}},
        {"whole system, muted", {"--mute"}},
        {"one application", {"--app", "pacat"}},
        {"one application, muted", {"--app", "pacat", "--mute"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string printed = (dir / "printed").string();
        // M4A: its edit list hides the encoder's priming, so the file starts
        // where the capture did.
        std::vector<std::string> args = {"--seconds", "2.5", "--format", "m4a"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        EXPECT_EQ(waitFor(record(args, printed)), 0);
        const auto samples = decode(firstLine(printed));
        ASSERT_GT(seconds(samples), 2.2);
        const double rest = toneAt(samples, 440, 1.0, seconds(samples) - 0.2);
        ASSERT_GT(rest, 0.05);
        // Within 100 ms of the start the capture runs.
        for (double t = 0.1; t < 0.99; t += 0.1) {
            const double level = toneAt(samples, 440, t, t + 0.1);
            EXPECT_GT(20 * std::log10(std::max(level, 1e-9) / rest), -3.0) << "at " << t << " s";
        }
        EXPECT_TRUE(waitUntil([] { return defaultSink() == "speakers" && !sinkExists(kSilent); },
                              kServerChangeMs, kServerPollMs));
    }
}

} // namespace
} // namespace murmelo::test
