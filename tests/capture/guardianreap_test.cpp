// A route guardian that takes longer to end than the recorder waits for is
// still reaped once it does: no zombie is left for the rest of the run.

#include "capture/audiocheck.h"
#include "capture/capturetesting.h"
#include "capture/micfixtures.h"
#include "capture/pulse/route/pulseroute.h"
#include "capture/toneplayer.h"
#include "support/files.h"

#include <gtest/gtest.h>
#include <sstream>

namespace murmelo::test {
namespace {

// This process's children whose command line holds `marker`, with their state
// letter ('Z' for a zombie).
std::vector<std::pair<int, char>> childrenWith(const std::string& marker) {
    std::vector<std::pair<int, char>> found;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        // Any of them may end while it is read.
        const std::string stat = murmelo::testing::textOf(entry.path() / "stat");
        const auto close = stat.rfind(')');
        if (close == std::string::npos)
            continue;
        std::istringstream rest(stat.substr(close + 2));
        char state = 0;
        int parent = 0;
        rest >> state >> parent;
        if (parent != ::getpid())
            continue;
        const std::string cmdline = murmelo::testing::textOf(entry.path() / "cmdline");
        // A zombie's command line is empty; its name is in the stat line.
        if (cmdline.find(marker) != std::string::npos ||
            (state == 'Z' && stat.find("(timeout)") != std::string::npos))
            found.emplace_back(std::stoi(name), state);
    }
    return found;
}

TEST(GuardianReap, AGuardianSlowToEndIsReapedWhenItDoes) {
    ASSERT_FALSE(serverKind().empty()) << "run the capture tests through scripts/sound-server";
    // Outlives the recorder's wait for it (1 s) by a margin that a slow start
    // under load cannot use up before the test has seen it running.
    const std::string marker = "murmelo-slow-guardian";
    pulse::PulseRoute::setGuardianCommand({"/usr/bin/timeout", "--signal=TERM", "8",
                                           "/usr/bin/tail", "-f", "-s", "1", "--", "/dev/null",
                                           "/proc/self/" + marker});
    {
        TonePlayer::Options o;
        o.binary = "reap-tone";
        o.name = "Reap tone";
        o.frequency = 440;
        TonePlayer player(o);
        RecorderRig rig;
        rig.start(MicMode::off, std::nullopt, true);
        rig.awaitRecording();
        ASSERT_TRUE(waitUntil([&] { return !childrenWith(marker).empty(); }, 8000, kServerPollMs));
        (void)rig.stopAndSave();
    }
    pulse::PulseRoute::setGuardianCommand({MURMELO_EXECUTABLE, "__route-guardian"});
    EXPECT_TRUE(waitUntil([&] { return childrenWith(marker).empty(); }, 30000, kServerPollMs))
        << "left a zombie: " << childrenWith(marker).size();
}

} // namespace
} // namespace murmelo::test
