// The engine over the real backend: the checks that need the server's view
// (code 2, the application list) and one recording end to end.

#include "capture/audiocheck.h"
#include "capture/capturetesting.h"
#include "capture/pulse/pulseversion.h"
#include "capture/toneplayer.h"
#include "recording/recorder.h"
#include "support/eventloop.h"
#include "support/tempdir.h"

#include <QLocale>
#include <gtest/gtest.h>
#include <pulse/version.h>

namespace murmelo::test {
namespace {

TonePlayer::Options app(std::string binary, std::string name, double frequency) {
    TonePlayer::Options o;
    o.binary = std::move(binary);
    o.name = std::move(name);
    o.frequency = frequency;
    return o;
}

class RecorderOnServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(serverKind().empty()) << "run the capture tests through scripts/sound-server";
        auto backend = connectBackend();
        ASSERT_TRUE(backend);
        recorder = std::make_unique<Recorder>(std::shared_ptr<CaptureBackend>(std::move(backend)));
    }
    void startIn(const RecordScope& scope, OutputFormat format = OutputFormat::mp3) {
        RecordingRequest request;
        request.folder = QString::fromStdString(dir.path().string());
        request.scope = scope;
        request.format = format;
        recorder->start(request);
    }

    murmelo::testing::TempDir dir;
    std::unique_ptr<Recorder> recorder;
};

TEST_F(RecorderOnServerTest, ApplicationNotPlayingFailsWithCodeTwo) {
    TonePlayer other(app("appB", "B", 660));
    startIn(RecordScope::app("appA"));
    ASSERT_TRUE(murmelo::testing::waitUntil([&] { return recorder->busyText().isEmpty(); }, 5000));
    EXPECT_FALSE(recorder->isRecording());
    EXPECT_EQ(recorder->errorMessage(),
              QStringLiteral("启动失败：该 App 没有在运行，或它不出声。请先打开它并开始播放。"));
}

TEST_F(RecorderOnServerTest, ApplicationListHasOneEntryPerIdSortedByName) {
    QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
    TonePlayer z1(app("zeta", "Zeta", 440));
    TonePlayer z2(app("zeta", "Zeta second", 450)); // same id: the first one's name
    TonePlayer b1(app("b-one", "beta", 460));
    TonePlayer a(app("alpha", "Alpha", 470));
    TonePlayer b2(app("b-two", "beta", 480)); // equal names keep the server's order
    TonePlayer n({.binary = "",
                  .name = "Named Only",
                  .frequency = 490,
                  .sink = {},
                  .amplitude = 0.3,
                  .pinned = false});
    recorder->refreshApps();
    recorder->waitForTasks();
    murmelo::testing::drainEvents();
    std::vector<AppEntry> ours;
    for (const AppEntry& e : recorder->apps())
        if (e.id == "zeta" || e.id == "b-one" || e.id == "b-two" || e.id == "alpha")
            ours.push_back(e);
    EXPECT_EQ(ours,
              (std::vector<AppEntry>{
                  {"alpha", "Alpha"}, {"b-one", "beta"}, {"b-two", "beta"}, {"zeta", "Zeta"}}));
    // The id falls back to the name only when the binary is missing; this
    // library fills the binary in itself, so the entry is found under it.
    bool named = false;
    for (const AppEntry& e : recorder->apps())
        named = named || e.name == "Named Only";
    EXPECT_TRUE(named);
}

TEST_F(RecorderOnServerTest, RecordsOneApplicationToAFileAsLongAsTheRecording) {
    TonePlayer a(app("appA", "A", 440));
    TonePlayer b(app("appB", "B", 660));
    sleepFor(std::chrono::milliseconds(300));
    QElapsedTimer sinceAsked;
    sinceAsked.start();
    startIn(RecordScope::app("appA"), OutputFormat::m4a);
    ASSERT_TRUE(murmelo::testing::waitUntil([&] { return recorder->isRecording(); }, 5000))
        << recorder->errorMessage().toStdString();
    QElapsedTimer clock;
    clock.start();
    murmelo::testing::waitUntil([&] { return clock.elapsed() >= 2500; }, 4000);
    recorder->stop();
    const double recorded = static_cast<double>(clock.elapsed()) / 1000;
    const double asked = static_cast<double>(sinceAsked.elapsed()) / 1000;
    ASSERT_TRUE(murmelo::testing::waitUntil(
        [&] { return recorder->busyText().isEmpty() && !recorder->lastSaved().isEmpty(); }, 10000));
    EXPECT_TRUE(recorder->errorMessage().isEmpty()) << recorder->errorMessage().toStdString();
    const auto s = decode(recorder->lastSaved().toStdString());
    // The audio flows a moment before the recorder says it records (how long
    // depends on the machine's load), and the recording ends at the stop.
    EXPECT_GT(seconds(s), recorded - 0.2);
    EXPECT_LT(seconds(s), asked + 0.02);
    EXPECT_GT(toneAt(s, 440, 0.3, 2.2), 0.1);
    EXPECT_LT(toneAt(s, 660, 0.3, 2.2), 0.01);
}

TEST(PulseVersion, IsTheLoadedLibrarysVersion) {
    const std::string v = pulse::libraryVersion();
    ASSERT_FALSE(v.empty());
    // The loaded library shares the major version compiled against.
    EXPECT_EQ(v.substr(0, v.find('.')), std::to_string(PA_MAJOR));
}

} // namespace
} // namespace murmelo::test
