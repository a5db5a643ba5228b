// Recordings killed outright (SIGKILL) are saved at the next start, against
// the suite's real server.

#include "capture/audiocheck.h"
#include "capture/capturetesting.h"
#include "capture/toneplayer.h"
#include "support/files.h"
#include "support/tempdir.h"

#include <csignal>
#include <gtest/gtest.h>
#include <sstream>

namespace murmelo::test {
namespace {

using Clock = std::chrono::steady_clock;

// The frequency is the one thing a test varies, and it is the value toneAt later looks for in the
// decoded file.
TonePlayer::Options tone(double frequency) {
    TonePlayer::Options o;
    o.binary = "appA";
    o.name = "appA player";
    o.frequency = frequency;
    return o;
}

using murmelo::testing::lines;

// Each test runs murmelo as separate processes and then looks at what they left on disk. The
// environment set here is what ties those processes together: the recording that gets killed and
// the run that saves it must agree on the state folder, or the second would find no journal.
class CrashTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp makes gtest skip the test body, so nothing is recorded without
        // the suite's server.
        ASSERT_FALSE(serverKind().empty()) << "run the capture tests through scripts/sound-server";
        setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
        setenv("XDG_STATE_HOME", (dir / "state").c_str(), 1);
        setenv("MURMELO_CRASH_OUT", out().c_str(), 1);
    }
    void TearDown() override {
        unsetenv("XDG_STATE_HOME");
        unsetenv("MURMELO_CRASH_OUT");
    }
    std::filesystem::path out() const { return dir / "out"; }
    std::filesystem::path journals() const { return dir / "state" / "Murmelo" / "unsaved"; }
    // The error_code form turns a missing folder into an empty walk, so the count is 0 when no
    // journal folder exists.
    std::size_t journalCount() const {
        std::error_code ec;
        std::size_t n = 0;
        for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(journals(), ec))
            ++n;
        return n;
    }
    /// The recordings in the output folder (hidden part files excluded).
    std::vector<std::string> saved() const {
        std::vector<std::string> files;
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(out(), ec))
            if (!e.path().filename().string().starts_with("."))
                files.push_back(e.path().string());
        return files;
    }
    // The counterpart of saved(): a dot at the start of the name marks a part file. The tests
    // expect none once a leftover has been saved.
    std::vector<std::string> parts() const {
        std::vector<std::string> files;
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(out(), ec))
            if (e.path().filename().string().starts_with("."))
                files.push_back(e.path().string());
        return files;
    }
    murmelo::testing::TempDir dir;
};

// Killed 1.5 s after a tone began: the file holds all but the last second at
// most, silence before the tone and the tone where it was played.
TEST_F(CrashTest, KilledWhileRecordingIsSavedByRecoverWithTheToneInPlace) {
    // There is no --seconds here, so the recording is still running when the kill comes.
    const int pid =
        spawn({MURMELO_EXECUTABLE, "record", "--format", "mp3", "--out", out().string()});
    const auto system = journals();
    // The epoch value stands for "not seen yet". The loop below gives up after 500 polls of 10 ms,
    // about 5 s.
    Clock::time_point began{};
    for (int i = 0; i < 500 && began == Clock::time_point{}; ++i) {
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(system, ec))
            if (std::filesystem::file_size(e.path() / "system.pcm", ec) > 0)
                began = Clock::now();
        sleepFor(std::chrono::milliseconds(10));
    }
    ASSERT_NE(began, Clock::time_point{}) << "no audio reached the journal";
    sleepFor(std::chrono::milliseconds(1000));
    // The offset is measured, not taken as 1.0, because a busy machine can oversleep and the tone
    // checks below depend on it.
    const double toneFrom = std::chrono::duration<double>(Clock::now() - began).count();
    TonePlayer player(tone(440));
    sleepFor(std::chrono::milliseconds(1500));
    ::kill(pid, SIGKILL);
    const double recorded = std::chrono::duration<double>(Clock::now() - began).count();
    EXPECT_EQ(waitFor(pid), 128 + SIGKILL);
    player.close();
    // One entry must remain after the kill, or recover would have nothing to prove.
    EXPECT_EQ(journalCount(), 1u);

    const ProcessResult r = run({MURMELO_EXECUTABLE, "recover"});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto printed = lines(r.out);
    ASSERT_EQ(printed.size(), 1u) << r.out;
    EXPECT_TRUE(printed[0].starts_with(out().string()) && printed[0].ends_with(".mp3"));
    EXPECT_EQ(journalCount(), 0u);
    EXPECT_TRUE(parts().empty());
    // With a tone at 1.0 s and a kill at 2.5 s, the length must lie between 1.5 s and 3.1 s.
    const auto s = decode(printed[0]);
    // The file starts up to a chunk before the journal's first write.
    EXPECT_GT(seconds(s), recorded - 1.0);
    EXPECT_LT(seconds(s), recorded + 0.6);
    // For a tone begun at 1.0 s this listens from 0.1 s to 0.9 s, where 440 Hz must be absent.
    EXPECT_LT(toneAt(s, 440, 0.1, toneFrom - 0.1), 0.01);
    // The 0.7 s margin leaves room for the player to start and for the file's offset from the
    // journal.
    EXPECT_GT(toneAt(s, 440, toneFrom + 0.7, seconds(s) - 0.05), 0.1);
}

TEST_F(CrashTest, KilledWhilePausedOrFinishingIsSavedAtTheNextRecording) {
    for (const char* scenario : {"killed-paused", "killed-finishing"}) {
        SCOPED_TRACE(scenario);
        // The scenarios share one output folder, so the first one's file must go before the second
        // expects exactly one.
        std::filesystem::remove_all(out());
        TonePlayer player(tone(660));
        const int pid = spawn({selfPath(), "--child", scenario});
        // This test sends no signal itself; it only waits for the child to report that SIGKILL
        // ended it.
        EXPECT_EQ(waitFor(pid), 128 + SIGKILL);
        player.close();

        // The next recording saves the leftover first and says so.
        const ProcessResult r = run(
            {MURMELO_EXECUTABLE, "record", "--seconds", "0.3", "--out", (dir / "next").string()});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(journalCount(), 0u);
        EXPECT_TRUE(parts().empty());
        // The new take went to the "next" folder, so a file found here comes from the killed
        // recording.
        const auto files = saved();
        ASSERT_EQ(files.size(), 1u) << "one recording, saved once";
        // Killed while finishing, the save may have completed already.
        const std::string told =
            "已恢复上次未保存的录音：" + std::filesystem::path(files[0]).filename().string();
        if (std::string(scenario) == "killed-paused" ||
            r.err.find("已恢复上次未保存的录音：") != std::string::npos) {
            EXPECT_NE(r.err.find(told), std::string::npos) << r.err;
        }
        const auto s = decode(files[0]);
        EXPECT_GT(seconds(s), 1.0);
        EXPECT_LT(seconds(s), 2.0);
        // The trimmed 0.2 s at both ends keeps the edges of the take out of the tone measurement.
        EXPECT_GT(toneAt(s, 660, 0.2, seconds(s) - 0.2), 0.1);
    }
}

} // namespace
} // namespace murmelo::test
