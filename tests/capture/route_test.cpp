// Keeping the speakers silent over the real servers: the silent sink made and
// removed, the playing streams moved there and back, the option switched
// during a recording, a server that refuses the sink, a sink made by hand,
// a failed start and a quit that leave the setup as it was found, and muting
// refused or failing (the record unwritable, the server not answering) that
// is reported and leaves the speakers playing.

#include "capture/audiocheck.h"
#include "capture/capturetesting.h"
#include "capture/micfixtures.h"
#include "capture/pulse/route/routestate.h"
#include "capture/toneplayer.h"
#include "support/eventloop.h"

#include <atomic>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>

namespace murmelo::test {
namespace {

constexpr double kSystemHz = 440;
const char* const kSilent = "murmelo_silent";

TonePlayer::Options playing() {
    TonePlayer::Options o;
    o.binary = "route-tone";
    o.name = "Route tone";
    o.frequency = kSystemHz;
    return o;
}

/// Records `ms` of the speakers' own monitor: what the user would hear. An
/// output that only a default-latency player used renders in long blocks, so
/// the first audio may take a while to come.
std::vector<float> listenToSpeakers(int ms) {
    murmelo::testing::TempDir dir;
    const std::string file = (dir / "speakers.f32").string();
    const int pid = spawn({"parec", "--device=speakers.monitor", "--format=float32le",
                           "--rate=48000", "--channels=2", "--latency-msec=20", "--raw", file});
    const auto wanted = std::uintmax_t(ms) * 48 * 2 * sizeof(float);
    murmelo::testing::waitUntil(
        [&] {
            std::error_code ec;
            const auto size = std::filesystem::file_size(file, ec);
            return !ec && size >= wanted;
        },
        ms + 5000);
    ::kill(pid, SIGTERM);
    waitFor(pid);
    std::ifstream in(file, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    std::vector<float> samples(bytes.size() / sizeof(float));
    std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
    return samples;
}

class RouteOnServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(serverKind().empty()) << "run the capture tests through scripts/sound-server";
        ASSERT_EQ(defaultSink(), "speakers");
        ASSERT_FALSE(sinkExists(kSilent));
    }
    /// The user's setup as the test found it: default, stream, no silent sink.
    void expectSetupAsFound(const TonePlayer& player) {
        EXPECT_TRUE(
            waitUntil([] { return defaultSink() == "speakers"; }, kServerChangeMs, kServerPollMs))
            << defaultSink();
        EXPECT_TRUE(waitUntil([&] { return sinkOfInput(player.sinkInputIndex()) == "speakers"; },
                              kServerChangeMs, kServerPollMs))
            << sinkOfInput(player.sinkInputIndex());
        // Removed last, once the capture has left it.
        EXPECT_TRUE(waitUntil([] { return !sinkExists(kSilent); }, kServerChangeMs, kServerPollMs));
    }
    void expectMuted(const TonePlayer& player) {
        EXPECT_TRUE(
            waitUntil([] { return defaultSink() == kSilent; }, kServerChangeMs, kServerPollMs))
            << defaultSink();
        EXPECT_TRUE(waitUntil([&] { return sinkOfInput(player.sinkInputIndex()) == kSilent; }, 3000,
                              kServerPollMs))
            << sinkOfInput(player.sinkInputIndex());
    }
};

TEST_F(RouteOnServerTest, MuteSilencesTheSpeakersWhileTheFileHoldsTheSoundThenGivesAllBack) {
    TonePlayer player(playing());
    RecorderRig rig;
    rig.start(MicMode::off, std::nullopt, true);
    rig.awaitRecording();
    expectMuted(player);
    const auto heard = listenToSpeakers(1500);
    ASSERT_GT(seconds(heard), 1.0);
    EXPECT_LT(rmsAt(heard, 0.3, seconds(heard)), 1e-3);
    const auto files = rig.stopAndSave();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_TRUE(rig.recorder->errorMessage().isEmpty())
        << rig.recorder->errorMessage().toStdString();
    const auto samples = decode(files[0]);
    EXPECT_GT(toneAt(samples, kSystemHz, 0.3, seconds(samples) - 0.3), 0.05);
    expectSetupAsFound(player);
    // And the speakers play again.
    EXPECT_GT(toneAt(listenToSpeakers(800), kSystemHz, 0.3, 0.7), 0.05);
}

TEST_F(RouteOnServerTest, OptionTurnedOffAndOnDuringARecording) {
    TonePlayer player(playing());
    RecorderRig rig;
    rig.start(MicMode::off, std::nullopt, true);
    rig.awaitRecording();
    expectMuted(player);

    rig.recorder->setMuteSpeaker(false);
    rig.recorder->waitForTasks(); // switching runs on the recorder's worker
    expectSetupAsFound(player);
    EXPECT_GT(toneAt(listenToSpeakers(800), kSystemHz, 0.3, 0.7), 0.05);

    rig.recorder->setMuteSpeaker(true);
    rig.recorder->waitForTasks();
    expectMuted(player);
    murmelo::testing::runFor(600);

    const auto files = rig.stopAndSave();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_TRUE(rig.recorder->errorMessage().isEmpty())
        << rig.recorder->errorMessage().toStdString();
    expectSetupAsFound(player);
    // The capture followed every switch: the tone is there in each stretch.
    const auto samples = decode(files[0]);
    for (double t = 0.2; t + 0.4 < seconds(samples); t += 0.5)
        EXPECT_GT(toneAt(samples, kSystemHz, t, t + 0.4), 0.02) << "at " << t << " s";
}

TEST_F(RouteOnServerTest, RefusedSilentSinkRecordsUnmutedWithTheMessage) {
    TonePlayer player(playing());
    std::shared_ptr<pulse::PulseBackend> backend = connectBackend();
    ASSERT_TRUE(backend);
    // A null sink without channels is one every server refuses to make.
    auto refusing = std::make_shared<RouteOverride>(backend, "channels=0");
    EXPECT_FALSE(refusing->route().hasVirtualSink());
    EXPECT_FALSE(sinkExists(kSilent));

    RecorderRig rig(refusing);
    rig.start(MicMode::off, std::nullopt, true);
    rig.awaitRecording();
    EXPECT_EQ(rig.recorder->errorMessage(),
              QStringLiteral("无法创建静音虚拟输出，「不外放」未生效。"));
    EXPECT_EQ(defaultSink(), "speakers");
    EXPECT_EQ(sinkOfInput(player.sinkInputIndex()), "speakers");
    murmelo::testing::runFor(1500);
    const auto files = rig.stopAndSave();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_GT(toneAt(decode(files[0]), kSystemHz, 0.3, 1.2), 0.05);
    expectSetupAsFound(player);
}

TEST_F(RouteOnServerTest, ProbeCreatesNothingThatStays) {
    std::shared_ptr<pulse::PulseBackend> backend = connectBackend();
    ASSERT_TRUE(backend);
    EXPECT_TRUE(backend->route().hasVirtualSink());
    EXPECT_FALSE(sinkExists(kSilent));
    EXPECT_EQ(defaultSink(), "speakers");
    const auto devices = backend->route().devices();
    EXPECT_TRUE(
        std::ranges::any_of(devices, [](const AudioDevice& d) { return d.name == "Speakers"; }));
}

TEST_F(RouteOnServerTest, SilentSinkMadeByHandIsUsedAndLeftInPlace) {
    const std::uint32_t module = loadModule({"module-null-sink", "sink_name=murmelo_silent"});
    ASSERT_TRUE(waitUntil([] { return sinkExists(kSilent); }, kServerChangeMs, kServerPollMs));
    TonePlayer player(playing());
    {
        RecorderRig rig;
        rig.start(MicMode::off, std::nullopt, true);
        rig.awaitRecording();
        expectMuted(player);
        murmelo::testing::runFor(800);
        rig.stopAndSave();
    }
    EXPECT_TRUE(
        waitUntil([] { return defaultSink() == "speakers"; }, kServerChangeMs, kServerPollMs));
    EXPECT_TRUE(waitUntil([&] { return sinkOfInput(player.sinkInputIndex()) == "speakers"; }, 3000,
                          kServerPollMs));
    EXPECT_TRUE(sinkExists(kSilent));
    unloadModule(module);
    EXPECT_TRUE(waitUntil([] { return !sinkExists(kSilent); }, kServerChangeMs, kServerPollMs));
}

TEST_F(RouteOnServerTest, FailedStartLeavesTheSetupAsFound) {
    TonePlayer player(playing());
    RecorderRig rig;
    RecordingRequest request;
    request.folder = QString::fromStdString(rig.dir.path().string());
    request.scope = RecordScope::app("no-such-app");
    request.muteSpeaker = true;
    rig.recorder->start(request);
    ASSERT_TRUE(
        murmelo::testing::waitUntil([&] { return rig.recorder->busyText().isEmpty(); }, 8000));
    EXPECT_FALSE(rig.recorder->isRecording());
    EXPECT_TRUE(rig.recorder->errorMessage().startsWith(QStringLiteral("启动失败：")));
    expectSetupAsFound(player);
}

TEST_F(RouteOnServerTest, QuitDuringAMutedRecordingLeavesTheSetupAsFound) {
    TonePlayer player(playing());
    auto rig = std::make_unique<RecorderRig>();
    rig->start(MicMode::off, std::nullopt, true);
    rig->awaitRecording();
    expectMuted(player);
    rig->recorder.reset(); // the application going away with the recorder
    expectSetupAsFound(player);
}

TEST_F(RouteOnServerTest, UnwritableRecordRecordsUnmutedWithTheReason) {
    // A folder where the record goes: it cannot be replaced, even by root.
    const auto record = pulse::RouteState::defaultDirectory() / "record";
    ASSERT_FALSE(std::filesystem::exists(record));
    std::filesystem::create_directories(record);
    struct Cleanup {
        std::filesystem::path path;
        ~Cleanup() { std::filesystem::remove_all(path); }
    } cleanup{record};
    TonePlayer player(playing());
    RecorderRig rig;
    rig.start(MicMode::off, std::nullopt, true);
    rig.awaitRecording();
    const QString prefix = QStringLiteral("无法保存扬声器的恢复记录，本次不静音：");
    const QString shown = rig.recorder->errorMessage();
    EXPECT_TRUE(shown.startsWith(prefix) && shown.size() > prefix.size()) << shown.toStdString();
    EXPECT_EQ(defaultSink(), "speakers");
    EXPECT_EQ(sinkOfInput(player.sinkInputIndex()), "speakers");
    EXPECT_TRUE(waitUntil([] { return !sinkExists(kSilent); }, kServerChangeMs, kServerPollMs));
    // The speakers go on playing while the recording runs.
    EXPECT_GT(toneAt(listenToSpeakers(800), kSystemHz, 0.3, 0.7), 0.05);
    const auto files = rig.stopAndSave();
    ASSERT_EQ(files.size(), 1u);
    const auto samples = decode(files[0]);
    EXPECT_GT(toneAt(samples, kSystemHz, 0.3, seconds(samples) - 0.3), 0.05);
    expectSetupAsFound(player);
}

/// The route's way to the server: while `shut`, no answer; with `letThrough`
/// at n, one call is refused after n have passed since the silent sink appeared.
struct Gate {
    std::atomic<int> letThrough = -1; // negative: open
    std::atomic<bool> shut = false;
};

std::shared_ptr<RouteOverride> gatedRoute(std::shared_ptr<Gate> gate) {
    std::shared_ptr<pulse::PulseBackend> backend = connectBackend();
    if (!backend)
        return nullptr;
    return std::make_shared<RouteOverride>(
        backend, [b = backend.get(), gate]() -> Result<std::shared_ptr<pulse::PulseConnection>> {
            if (gate->shut)
                return std::unexpected(Error{"test", 1, "the server does not answer"});
            if (gate->letThrough >= 0 && sinkExists(kSilent) && gate->letThrough-- == 0)
                return std::unexpected(Error{"test", 1, "the server does not answer"});
            return b->connection();
        });
}

TEST_F(RouteOnServerTest, MuteThatFailsIsReportedAndTheSpeakersStay) {
    TonePlayer player(playing());
    auto gate = std::make_shared<Gate>();
    // Asked what plays, then refusing the switch.
    gate->letThrough = 1;
    auto route = gatedRoute(gate);
    ASSERT_TRUE(route);
    RecorderRig rig(route);
    rig.start(MicMode::off, std::nullopt, true);
    rig.awaitRecording();
    EXPECT_EQ(rig.recorder->errorMessage(),
              QStringLiteral("无法创建静音虚拟输出，「不外放」未生效。"));
    EXPECT_EQ(gate->letThrough, -1); // the refusal did happen
    expectSetupAsFound(player);
    const auto files = rig.stopAndSave();
    ASSERT_EQ(files.size(), 1u);
}

TEST_F(RouteOnServerTest, SpeakersNotGivenBackAreReportedAndGivenBackLater) {
    TonePlayer player(playing());
    auto gate = std::make_shared<Gate>();
    auto route = gatedRoute(gate);
    ASSERT_TRUE(route);
    RecorderRig rig(route);
    rig.start(MicMode::off, std::nullopt, true);
    rig.awaitRecording();
    expectMuted(player);

    gate->shut = true;
    rig.recorder->setMuteSpeaker(false);
    // Reported on the main thread, once the worker's answer arrives.
    ASSERT_TRUE(
        murmelo::testing::waitUntil([&] { return !rig.recorder->errorMessage().isEmpty(); }, 8000));
    EXPECT_EQ(rig.recorder->errorMessage(),
              QStringLiteral("扬声器可能仍在静音输出上，请在系统声音设置中切回。"));
    EXPECT_EQ(defaultSink(), kSilent);

    // The stop tries again once the server answers.
    gate->shut = false;
    const auto files = rig.stopAndSave();
    ASSERT_EQ(files.size(), 1u);
    expectSetupAsFound(player);
}

} // namespace
} // namespace murmelo::test
