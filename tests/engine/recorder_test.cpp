/*
 * Drives a Recorder through its life on a fake sound backend: starting, pausing, saving, metering,
 * muting, permissions and destruction. A test typically hands over audio with deliver(), lets
 * waitUntil run the event loop until background work has come back, and then reads the recorder's
 * properties and the PCM that Rig's encoder kept. Rig turns the automatic ticker off, so recorded
 * time moves by calls of tick() unless a test turns it on again. Where queued work must be done
 * before a check, waitForTasks() and drainEvents() come first.
 */
#include "recording/recorder.h"
#include "storage/log.h"
#include "storage/settings.h"
#include "support/eventloop.h"
#include "support/fakebackend.h"
#include "support/wholeencoder.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <cmath>
#include <gtest/gtest.h>
#include <thread>

using namespace murmelo;
using namespace murmelo::testing;

namespace {

// Counts the sound that marks a reached limit instead of playing it.
class CountingSound final : public EventSound {
public:
    void play() override { ++plays; }
    int plays = 0;
};

// A recorder on the fake backend whose encoders record what they were given
// and write a small marker file, so saves can be inspected without a codec.
struct Rig {
    explicit Rig(ChunkFormat system = {}, ChunkFormat mic = FakeBackend::micFormat())
        : backend(std::make_shared<FakeBackend>(std::move(system), std::move(mic)))
        , sound(std::make_shared<CountingSound>())
        , recorder(backend, sound) {
        // Each tick() now stands for 0.1 s of recording, so a minute takes 600 calls and no
        // waiting.
        recorder.setTickerAutomatic(false);
        recorder.setEncoders(wholeEncoders(
            [this](const std::vector<std::byte>& pcm, const std::filesystem::path& p) {
                // Keeps the map intact should several tracks be encoded on different threads at
                // once.
                std::lock_guard guard(mutex);
                // One entry per name the encoder was asked to write, so a separate save leaves one
                // per track.
                encoded[QString::fromStdString(p.filename().string())] = pcm;
                QFile out(QString::fromStdString(p.string()));
                return out.open(QIODevice::WriteOnly) && out.write("x") == 1;
            }));
    }

    // Merely asks for the start: the recorder is connecting when this returns, and isRecording()
    // turns true later, once events have been handled.
    void start(MicMode mic = MicMode::off, bool mute = false, int limit = 0, double gain = 0,
               RecordScope scope = RecordScope::system()) {
        RecordingRequest request;
        request.folder = dir.path();
        request.scope = scope;
        request.mic = mic;
        request.muteSpeaker = mute;
        request.limitMinutes = limit;
        request.gainDB = gain;
        recorder.start(request);
    }
    bool startAndWait(MicMode mic = MicMode::off, bool mute = false, int limit = 0) {
        start(mic, mute, limit);
        // Either outcome ends the wait, so a failed start returns false at once instead of running
        // into the timeout. This depends on start() having set the busy text before it returns.
        return waitUntil([&] { return recorder.isRecording() || recorder.busyText().isEmpty(); }) &&
               recorder.isRecording();
    }
    bool stopAndWait() {
        recorder.stop();
        // An empty busy text says that the save has ended, not that it succeeded, so tests look at
        // the files or the message afterwards.
        return waitUntil([&] { return recorder.busyText().isEmpty(); });
    }
    QStringList files() const { return QDir(dir.path()).entryList(QDir::Files, QDir::Name); }

    QTemporaryDir dir;
    std::shared_ptr<FakeBackend> backend;
    std::shared_ptr<CountingSound> sound;
    Recorder recorder;
    std::mutex mutex;
    std::map<QString, std::vector<std::byte>> encoded;
};

// Copying with memcpy avoids reading the bytes through a pointer of another type; an odd last byte
// is dropped.
std::vector<std::int16_t> asSamples(const std::vector<std::byte>& b) {
    std::vector<std::int16_t> s(b.size() / 2);
    std::memcpy(s.data(), b.data(), s.size() * 2);
    return s;
}

} // namespace

TEST(Recorder, StartsIdleWithItsInitialPublishedValues) {
    Rig rig;
    const Recorder& r = rig.recorder;
    EXPECT_FALSE(r.isRecording());
    EXPECT_FALSE(r.isPaused());
    EXPECT_EQ(r.peakText(), "—");
    EXPECT_TRUE(r.busyText().isEmpty());
    // The histories have their full 40 entries from the beginning, so a new value pushes out an
    // old one and the length stays the same.
    EXPECT_EQ(r.levels(), QList<double>(40, 0.0));
    EXPECT_EQ(r.micLevels(), QList<double>(40, 0.0));
    EXPECT_TRUE(r.permissionGranted());
}

TEST(Recorder, WalksConnectingRecordingPausedSavingIdle) {
    Rig rig;
    Recorder& r = rig.recorder;
    rig.start();
    EXPECT_EQ(r.busyText(), "连接中…");
    EXPECT_FALSE(r.isRecording());
    ASSERT_TRUE(waitUntil([&] { return r.isRecording(); }));
    EXPECT_TRUE(r.busyText().isEmpty());
    EXPECT_EQ(r.elapsed(), 0.0);
    EXPECT_TRUE(Settings::tccVerified());

    rig.backend->system->deliver(10);
    r.tick();
    r.pause();
    EXPECT_TRUE(r.isPaused());
    EXPECT_TRUE(r.isRecording());
    r.pause(); // a second pause changes nothing
    EXPECT_TRUE(r.isPaused());
    // The paused state shows at once, but the capture is stopped in the background, so that work
    // must finish before running() is read.
    r.waitForTasks();
    EXPECT_FALSE(rig.backend->system->running());
    r.tick(); // paused: time stands still
    // One tick fell into the recording and one into the pause, so only 0.1 s has been counted.
    EXPECT_DOUBLE_EQ(r.elapsed(), 0.1);

    r.resume();
    EXPECT_FALSE(r.isPaused());
    // Audio must not be delivered before the capture runs again, and resume() returns earlier than
    // that.
    ASSERT_TRUE(waitUntil([&] { return rig.backend->system->running(); }));
    rig.backend->system->deliver(5);
    r.resume(); // not paused: nothing

    r.stop();
    EXPECT_FALSE(r.isRecording());
    EXPECT_EQ(r.busyText(), "保存中…");
    r.stop(); // the second stop does nothing
    ASSERT_TRUE(waitUntil([&] { return r.busyText().isEmpty(); }));
    ASSERT_EQ(rig.files().size(), 1);
    const QString name = rig.files().first();
    EXPECT_TRUE(name.startsWith("Murmelo-") && name.endsWith(".mp3")) << name.toStdString();
    EXPECT_EQ(r.savedNote(), "已保存：" + name);
    EXPECT_EQ(r.lastSaved(), QDir(rig.dir.path()).filePath(name));
    // Both recorded parts, back to back, without the paused time; each stop
    // (the pause's and the last) adds the capture's quarter-second tail.
    ASSERT_EQ(rig.encoded.size(), 1u);
    // 10 + 5 chunks were delivered, and each stop adds 25 more, since 25 × 480 frames are a
    // quarter second at 48 kHz. That makes 65 chunks or 124,800 bytes.
    EXPECT_EQ(rig.encoded.begin()->second.size(), (15u + 2 * 25) * 480 * 4);
}

TEST(Recorder, StartWhileRecordingOnlyClearsTheMessages) {
    Rig rig;
    ASSERT_TRUE(rig.startAndWait());
    rig.backend->system->deliver(1);
    rig.recorder.setMuteSpeaker(true);
    // From here on the fake cannot provide the silent sink, so the next request to mute fails and
    // leaves the message that the second start has to clear.
    rig.backend->routing.virtualSinkPossible = false;
    rig.recorder.setMuteSpeaker(true);
    rig.recorder.waitForTasks();
    drainEvents();
    EXPECT_FALSE(rig.recorder.errorMessage().isEmpty());
    // Asks for a microphone as well, which the running recording must not pick up.
    rig.start(MicMode::mix);
    EXPECT_TRUE(rig.recorder.errorMessage().isEmpty());
    EXPECT_TRUE(rig.recorder.isRecording());
    EXPECT_FALSE(rig.backend->mic->running());
    ASSERT_TRUE(rig.stopAndWait());
}

TEST(Recorder, FailedStartsReportTheirTextAndLeaveEverythingAsItWas) {
    struct Case {
        const char* what;
        // Plants the fault in the backend before the recorder is started.
        std::function<void(FakeBackend&)> arrange;
        RecordScope scope;
        QString message;
        bool capturing = false; // the capture itself fails, after the checks
    };
    const Case cases[] = {
        {"stream refuses",
         [](FakeBackend& b) {
             b.system->failNextStart({"murmelo", 9, "设备忙"});
         },
         RecordScope::system(), "启动失败：设备忙", true},
        {"server unreachable",
         [](FakeBackend& b) {
             b.snapshotError =
                 Error{"murmelo", captureerror::kNoServerAccess, "Connection refused"};
         },
         RecordScope::system(),
         "启动失败：无法连接系统声音服务。请确认 PipeWire 或 PulseAudio "
         "正在运行，再点「未连接」重新连接。"},
        {"declined",
         [](FakeBackend& b) {
             // The domain differs from that of the unreachable server above, yet the same hint is
             // expected.
             b.system->failNextStart({"x", 5, "User DECLINED"});
         },
         RecordScope::system(),
         "启动失败：无法连接系统声音服务。请确认 PipeWire 或 PulseAudio "
         "正在运行，再点「未连接」重新连接。",
         true},
        {"no output", [](FakeBackend& b) { b.snapshot.displays.clear(); }, RecordScope::system(),
         "启动失败：找不到可采集的输出设备"},
        {"app not playing",
         [](FakeBackend& b) {
             // The application's id differs from the requested "firefox" in case alone, and that
             // is enough not to match.
             b.snapshot.applications = {{"Firefox", "Firefox"}};
         },
         RecordScope::app("firefox"),
         "启动失败：该 App 没有在运行，或它不出声。请先打开它并开始播放。"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig;
        c.arrange(*rig.backend);
        RecordingRequest request;
        request.folder = rig.dir.path();
        request.scope = c.scope;
        // Muting is requested in each case, so the recorded switches show how far the start got
        // before it failed.
        request.muteSpeaker = true;
        rig.recorder.start(request);
        ASSERT_TRUE(waitUntil([&] { return rig.recorder.busyText().isEmpty(); }));
        EXPECT_FALSE(rig.recorder.isRecording());
        EXPECT_EQ(rig.recorder.errorMessage(), c.message);
        // A recording that starts sets this flag; a failed start must not.
        EXPECT_FALSE(Settings::tccVerified());
        // A start with nothing to capture never touches the output; one whose
        // capture fails after the speakers went silent gives them back.
        const std::vector<std::uint32_t> none, back{FakeRoute::kVirtualId, 1u};
        EXPECT_EQ(rig.backend->routing.switches, c.capturing ? back : none);
        EXPECT_EQ(rig.backend->routing.defaultOutput, 1u);
        EXPECT_TRUE(rig.files().isEmpty());
    }
}

TEST(Recorder, AppScopeMatchesTheExactIdOnly) {
    Rig rig;
    rig.backend->snapshot.applications = {{"mpv", "mpv"}};
    rig.start(MicMode::off, false, 0, 0, RecordScope::app("mpv"));
    ASSERT_TRUE(waitUntil([&] { return rig.recorder.isRecording(); }));
    // The requested scope has to reach the backend unchanged.
    EXPECT_EQ(rig.backend->lastScope, RecordScope::app("mpv"));
    ASSERT_TRUE(rig.stopAndWait());
}

// The snapshot taken by prewarm() serves both starts. This holds as long as the test stays within
// the five seconds, which it does because nothing in it waits for real audio.
TEST(Recorder, SnapshotIsReusedForFiveSeconds) {
    Rig rig;
    rig.recorder.prewarm();
    rig.recorder.waitForTasks();
    ASSERT_TRUE(rig.startAndWait());
    ASSERT_TRUE(rig.stopAndWait());
    ASSERT_TRUE(rig.startAndWait());
    ASSERT_TRUE(rig.stopAndWait());
    EXPECT_EQ(rig.backend->snapshots, 1);
}

TEST(Recorder, LimitFiresOnceOnTheSixHundredthTick) {
    Rig rig;
    ASSERT_TRUE(rig.startAndWait(MicMode::off, false, 1));
    // Removed after the start, so lines written before this point do not disturb the count below.
    QFile::remove(Log::path());
    // 599 ticks are 59.9 s, one short of the limit of a minute.
    for (int i = 0; i < 599; ++i)
        rig.recorder.tick();
    EXPECT_TRUE(rig.recorder.isRecording());
    EXPECT_FALSE(rig.recorder.limitReached());
    rig.recorder.tick();
    EXPECT_TRUE(rig.recorder.limitReached());
    EXPECT_FALSE(rig.recorder.isRecording());
    EXPECT_EQ(rig.recorder.busyText(), "保存中…");
    EXPECT_EQ(rig.sound->plays, 1);
    // Ticks that arrive while the save runs must not sound the signal a second time.
    for (int i = 0; i < 50; ++i)
        rig.recorder.tick();
    EXPECT_EQ(rig.sound->plays, 1);
    ASSERT_TRUE(waitUntil([&] { return rig.recorder.busyText().isEmpty(); }));

    QFile log(Log::path());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    // Splitting at the line feed gives one more piece than there are lines.
    const QList<QByteArray> lines = log.readAll().split('\n');
    ASSERT_EQ(lines.size(), 2); // one line and the final line feed
    EXPECT_TRUE(lines[0].endsWith("  rec: 达到 1 分钟上限，自动停止")) << lines[0].toStdString();

    // The next start clears the flag.
    rig.start();
    EXPECT_FALSE(rig.recorder.limitReached());
    ASSERT_TRUE(waitUntil([&] { return rig.recorder.isRecording(); }));
    ASSERT_TRUE(rig.stopAndWait());
}

TEST(Recorder, PauseLongerThanTheLimitDoesNotEndTheRecording) {
    Rig rig;
    ASSERT_TRUE(rig.startAndWait(MicMode::off, false, 1));
    for (int i = 0; i < 300; ++i)
        rig.recorder.tick();
    rig.recorder.pause();
    // 1000 paused ticks are 100 s, far over the limit of 60 s, but only the 30 s recorded before
    // them count.
    for (int i = 0; i < 1000; ++i)
        rig.recorder.tick();
    EXPECT_TRUE(rig.recorder.isRecording());
    // Adding 0.1 three hundred times may leave a rounding error, hence the tolerance.
    EXPECT_NEAR(rig.recorder.elapsed(), 30.0, 1e-6);
    EXPECT_FALSE(rig.recorder.limitReached());
    ASSERT_TRUE(rig.stopAndWait());
}

TEST(Recorder, NoLimitWhenZeroOrNegative) {
    for (int limit : {0, -5}) {
        Rig rig;
        ASSERT_TRUE(rig.startAndWait(MicMode::off, false, limit));
        // 700 ticks are 70 s, more than the smallest limit of one minute.
        for (int i = 0; i < 700; ++i)
            rig.recorder.tick();
        EXPECT_TRUE(rig.recorder.isRecording());
        ASSERT_TRUE(rig.stopAndWait());
    }
}

// A main thread kept busy runs the 0.1 s ticker late and seldom: the clock
// and the take still follow the time that passed.
TEST(Recorder, ABusyMainThreadNeitherSlowsTheClockNorStretchesATake) {
    {
        Rig rig;
        rig.recorder.setTickerAutomatic(true);
        ASSERT_TRUE(rig.startAndWait());
        // The sleep blocks the event loop, so no tick can run for a second. The first one
        // afterwards must account for the whole time, not just for 0.1 s.
        std::this_thread::sleep_for(std::chrono::seconds(1));
        ASSERT_TRUE(waitUntil([&] { return rig.recorder.elapsed() > 0; }));
        EXPECT_GE(rig.recorder.elapsed(), 1.0);
        ASSERT_TRUE(rig.stopAndWait());
    }
    {
        Rig rig;
        rig.recorder.setTickerAutomatic(true);
        ASSERT_TRUE(rig.startAndWait());
        // The take runs out 0.3 s into the sleep, when no tick can notice it. Such an end is not a
        // limit, so neither the flag nor the sound may follow.
        rig.recorder.stopAfter(std::chrono::milliseconds(300));
        std::this_thread::sleep_for(std::chrono::seconds(1));
        ASSERT_TRUE(waitUntil([&] { return !rig.recorder.isRecording(); }));
        // Ended where the take ran out, not at the late tick; no limit hit.
        EXPECT_DOUBLE_EQ(rig.recorder.elapsed(), 0.3);
        EXPECT_FALSE(rig.recorder.limitReached());
        EXPECT_EQ(rig.sound->plays, 0);
        ASSERT_TRUE(waitUntil([&] { return rig.recorder.busyText().isEmpty(); }));
        EXPECT_EQ(rig.files().size(), 1);
    }
}

// The factor is 10^(dB / 20): 20 dB gives 10 and 6 dB gives 1.9953.
TEST(Recorder, GainIsAppliedInDecibels) {
    struct Case {
        double db, linear;
    };
    for (const Case c : {Case{0, 1.0}, Case{20, 10.0}, Case{6, 1.9953}, Case{-6, 0.5012}}) {
        Rig rig;
        rig.start(MicMode::off, false, 0, c.db);
        // The table holds exact factors for 0 and 20 dB and rounded ones for the rest. The gain
        // can be read straight after start(), before the capture runs.
        if (c.db == 0 || c.db == 20)
            EXPECT_EQ(rig.recorder.systemGain(), c.linear);
        else
            EXPECT_NEAR(rig.recorder.systemGain(), c.linear, 1e-4);
        ASSERT_TRUE(waitUntil([&] { return rig.recorder.isRecording(); }));
        ASSERT_TRUE(rig.stopAndWait());
    }
}

TEST(Recorder, MetersFollowEachFortyMilliseconds) {
    ChunkFormat loud;
    loud.signal = [](std::int64_t, std::uint32_t) { return 0.6f; };
    loud.framesPerChunk = 1920; // one meter entry per chunk
    Rig rig(loud);
    // At 6 dB the signal of 0.6 becomes about 1.197, above full scale.
    rig.start(MicMode::off, false, 0, 6.0);
    ASSERT_TRUE(waitUntil([&] { return rig.recorder.isRecording(); }));
    const Recorder& r = rig.recorder;
    rig.backend->system->deliver(1);
    ASSERT_TRUE(waitUntil([&] { return r.levels().last() > 0; }));
    // 20 × log10(1.197) is about 1.6 dB, shown as a whole number.
    EXPECT_EQ(r.peakText(), "2 dB");
    EXPECT_GT(r.systemPeak(), 1.0);
    EXPECT_DOUBLE_EQ(r.level(), 0.4); // 0.4 × 1 + 0.6 × 0
    EXPECT_EQ(r.levels().size(), 40);
    // The entry stops at 1.0 while systemPeak() keeps the overshoot.
    EXPECT_DOUBLE_EQ(r.levels().last(), 1.0);
    EXPECT_DOUBLE_EQ(r.levels()[38], 0.0);
    rig.backend->system->deliver(1);
    // New entries come in at the end, so the first one reaching index 38 tells that the second has
    // arrived.
    ASSERT_TRUE(waitUntil([&] { return r.levels()[38] > 0; }));
    // The old level keeps a weight of 0.6: 0.4 × 1 + 0.6 × 0.4 = 0.64.
    EXPECT_DOUBLE_EQ(r.level(), 0.4 + 0.6 * 0.4);

    rig.recorder.pause(); // zeroes the meters
    drainEvents();
    EXPECT_EQ(r.level(), 0.0);
    EXPECT_EQ(r.peakText(), "—");
    EXPECT_EQ(r.systemPeak(), 0.0);
    EXPECT_EQ(r.levels(), QList<double>(40, 0.0));
    ASSERT_TRUE(rig.stopAndWait());
    // Clipped at full scale: the gain pushed 0.6 past 1.
    const auto samples = asSamples(rig.encoded.begin()->second);
    EXPECT_EQ(samples.front(), 32767);
}

TEST(Recorder, SilentChunkShiftsAZeroIntoTheMeter) {
    ChunkFormat silent;
    silent.signal = [](std::int64_t, std::uint32_t) { return 0.0f; };
    Rig rig(silent);
    ASSERT_TRUE(rig.startAndWait());
    rig.backend->system->deliver(1);
    drainEvents();
    // Silence has no finite value in decibels, so the dash stands in for a number.
    EXPECT_EQ(rig.recorder.peakText(), "—");
    EXPECT_EQ(rig.recorder.levels().last(), 0.0);
    ASSERT_TRUE(rig.stopAndWait());
}

TEST(Recorder, PlanarAndInterleavedCapturesStoreTheSameInterleavedPcm) {
    std::vector<std::byte> results[2];
    for (bool planar : {false, true}) {
        ChunkFormat f;
        f.planar = planar;
        f.framesPerChunk = 1024;
        // The channel number shifts the phase, which makes left and right differ, so swapped or
        // wrongly woven channels would show.
        f.signal = [](std::int64_t frame, std::uint32_t ch) {
            return float(std::sin(frame * 0.01 + ch)) * 0.5f;
        };
        Rig rig(f);
        ASSERT_TRUE(rig.startAndWait());
        rig.backend->system->deliver(3);
        ASSERT_TRUE(rig.stopAndWait());
        // false and true serve as the indexes 0 and 1.
        results[planar] = rig.encoded.begin()->second;
    }
    // A chunk is 1024 frames of 4 bytes, and the tail comes to 12 chunks here, so 15 × 4096 =
    // 61,440 bytes are expected.
    EXPECT_EQ(results[0].size(), (3u + 12) * 4096); // with the stop's tail
    EXPECT_EQ(results[0], results[1]);
}

TEST(Recorder, InterruptedCaptureIsSavedAndGivesTheSpeakersAndMicrophoneBack) {
    Rig rig;
    ASSERT_TRUE(rig.startAndWait(MicMode::separate, true));
    EXPECT_EQ(rig.backend->routing.defaultOutput, FakeRoute::kVirtualId);
    EXPECT_TRUE(rig.backend->mic->running());
    rig.backend->system->deliver(4);
    rig.backend->mic->deliver(2);
    // The capture ends by itself and stop() is never called, so the recorder has to stop the
    // microphone, restore the output and save on its own.
    rig.backend->system->failWith({"murmelo", 7, "Connection terminated"});
    ASSERT_TRUE(waitUntil([&] { return !rig.recorder.isRecording(); }));
    ASSERT_TRUE(waitUntil([&] { return rig.recorder.busyText().isEmpty(); }));
    EXPECT_EQ(rig.recorder.errorMessage(), "采集中断：Connection terminated");
    EXPECT_FALSE(rig.backend->mic->running());
    EXPECT_EQ(rig.backend->routing.defaultOutput, 1u);
    EXPECT_EQ(rig.recorder.savedNote(), "3 个文件已保存（系统 / 合成 / 麦克风）");
    EXPECT_EQ(rig.files().size(), 3);
}

TEST(Recorder, InterruptionWhileIdleOnlySetsTheMessage) {
    Rig rig;
    // Called directly, because an idle rig has no running capture that could fail.
    rig.recorder.handleStop({"murmelo", 1, "gone"});
    drainEvents();
    EXPECT_EQ(rig.recorder.errorMessage(), "采集中断：gone");
    EXPECT_TRUE(rig.recorder.busyText().isEmpty());
    EXPECT_TRUE(rig.files().isEmpty());
}

TEST(Recorder, MutingSwitchesToTheSilentSinkAndBack) {
    Rig rig;
    ASSERT_TRUE(rig.startAndWait(MicMode::off, true));
    EXPECT_EQ(rig.backend->routing.defaultOutput, FakeRoute::kVirtualId);
    // Switching while recording is done in the background, so each change is followed by
    // waitForTasks() before the output is read.
    rig.recorder.setMuteSpeaker(false);
    rig.recorder.waitForTasks();
    EXPECT_EQ(rig.backend->routing.defaultOutput, 1u);
    rig.recorder.setMuteSpeaker(true);
    rig.recorder.waitForTasks();
    EXPECT_EQ(rig.backend->routing.defaultOutput, FakeRoute::kVirtualId);
    ASSERT_TRUE(rig.stopAndWait());
    // The output from before the recording comes back even though muting was turned off and on in
    // between.
    EXPECT_EQ(rig.backend->routing.defaultOutput, 1u);

    // Already on the silent sink: nothing to switch, nothing to restore.
    rig.backend->routing.defaultOutput = FakeRoute::kVirtualId;
    // Forgets the switches made so far, so any entry found later belongs to the next recording.
    rig.backend->routing.switches.clear();
    ASSERT_TRUE(rig.startAndWait(MicMode::off, true));
    ASSERT_TRUE(rig.stopAndWait());
    EXPECT_TRUE(rig.backend->routing.switches.empty());
}

TEST(Recorder, MissingSilentSinkIsReportedAndTheRecordingGoesOn) {
    Rig rig;
    rig.backend->routing.virtualSinkPossible = false;
    ASSERT_TRUE(rig.startAndWait(MicMode::off, true));
    // A mute that cannot be done is a warning: the message is set, the output stays as it was, and
    // recording continues.
    EXPECT_EQ(rig.recorder.errorMessage(), "无法创建静音虚拟输出，「不外放」未生效。");
    EXPECT_EQ(rig.backend->routing.defaultOutput, 1u);
    ASSERT_TRUE(rig.stopAndWait());
}

TEST(Recorder, MicrophonePermissionDecidesWhetherItIsRecorded) {
    {
        Rig rig;
        // A refused microphone does not stop the start; the system audio is recorded alone and the
        // hint says why.
        rig.backend->micAuth = MicAuthorization::Denied;
        ASSERT_TRUE(rig.startAndWait(MicMode::mix));
        EXPECT_TRUE(rig.recorder.micDenied());
        EXPECT_EQ(rig.recorder.errorMessage(), Recorder::micHint());
        EXPECT_FALSE(rig.backend->mic->running());
        ASSERT_TRUE(rig.stopAndWait());
    }
    {
        // Not yet decided: nothing more happens until the answer arrives.
        Rig rig;
        rig.backend->micAuth = MicAuthorization::NotDetermined;
        // startAndWait() would give up here, because the busy text is empty while the question is
        // open, and it takes that for a failed start.
        rig.start(MicMode::mix);
        drainEvents();
        EXPECT_TRUE(rig.recorder.busyText().isEmpty());
        EXPECT_FALSE(rig.recorder.isRecording());
        rig.recorder.waitForTasks(); // the question has reached the platform
        rig.backend->answerMicRequest(true);
        ASSERT_TRUE(waitUntil([&] { return rig.recorder.isRecording(); }));
        EXPECT_FALSE(rig.recorder.micDenied());
        EXPECT_TRUE(rig.backend->mic->running());
        ASSERT_TRUE(rig.stopAndWait());
    }
}

TEST(Recorder, MissingMicrophoneFallsBackToSystemOnly) {
    Rig rig;
    rig.backend->mics.clear();
    ASSERT_TRUE(rig.startAndWait(MicMode::separate));
    EXPECT_EQ(rig.recorder.errorMessage(), "找不到麦克风设备，本次只录系统声音。");
    rig.backend->system->deliver(2);
    ASSERT_TRUE(rig.stopAndWait());
    // Saved as a recording without microphone: one plain file.
    ASSERT_EQ(rig.files().size(), 1);
    // The track name would be there if the save still counted as a separate one.
    EXPECT_FALSE(rig.files().first().contains("-系统"));
}

TEST(Recorder, MixModeAddsTheMicrophoneToTheSystemAudio) {
    Rig rig; // system 0.25 (8191), microphone 0.5 as 16-bit (16383)
    ASSERT_TRUE(rig.startAndWait(MicMode::mix));
    rig.backend->system->deliver(100); // a second: far longer than the microphone's lag
    rig.backend->mic->deliver(4);      // 40 ms: one meter entry
    ASSERT_TRUE(waitUntil([&] { return rig.recorder.micLevels().last() > 0.0; }));
    // The peak is taken from the 16-bit value, so it is 0.49997 rather than 0.5.
    EXPECT_NEAR(rig.recorder.micPeak(), 16383 / 32768.0, 1e-9);
    ASSERT_TRUE(rig.stopAndWait());
    // The microphone starts a little later, so its samples land delayed by
    // that much; where both play, the sum is exact (no scaling).
    const auto samples = asSamples(rig.encoded.begin()->second);
    // The microphone ends before the system audio, which alone sets the length: 125 chunks of 960
    // samples are 120,000.
    ASSERT_EQ(samples.size(), (100u + 25) * 480 * 2); // with the stop's tail
    // The very first sample is system audio alone, because the microphone has not begun yet.
    EXPECT_EQ(samples.front(), 8191);
    // Full overlap gives 24,574, below the 16-bit maximum, so clipping cannot hide a wrong sum.
    EXPECT_NE(std::find(samples.begin(), samples.end(), 8191 + 16383), samples.end());
}

TEST(Recorder, ApplicationListIsDeduplicatedAndSortedByName) {
    // Sorted in the user's language: in English, "mpv" comes before "VLC".
    const QLocale before;
    // The default locale belongs to the whole process, so the old one is put back at the end.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    Rig rig;
    // An entry without an id is dropped, the first of two with the same id wins, and equal names
    // keep the order they came in: "b" stays ahead of "a".
    rig.backend->snapshot.applications = {{"vlc", "VLC"},     {"", "Nameless"},
                                          {"mpv", "mpv"},     {"vlc", "VLC second"},
                                          {"b", "Audacious"}, {"a", "Audacious"}};
    rig.recorder.refreshApps();
    ASSERT_TRUE(waitUntil([&] { return !rig.recorder.apps().isEmpty(); }));
    const QList<AppEntry> expected{
        {"b", "Audacious"}, {"a", "Audacious"}, {"mpv", "mpv"}, {"vlc", "VLC"}};
    EXPECT_EQ(rig.recorder.apps(), expected);

    // Losing the server empties the list instead of leaving stale applications in it.
    rig.backend->access = false;
    rig.recorder.refreshApps();
    ASSERT_TRUE(waitUntil([&] { return rig.recorder.apps().isEmpty(); }));
    QLocale::setDefault(before);
}

TEST(Recorder, PermissionFollowsTheServerConnection) {
    Rig rig;
    rig.backend->access = false;
    rig.recorder.refreshPermission();
    // Read without waiting, so refreshPermission() must have updated the property by the time it
    // returns.
    EXPECT_FALSE(rig.recorder.permissionGranted());
    // Makes the fake grant access once it is asked, as the request on the next line does.
    rig.backend->accessAfterRequest = true;
    EXPECT_TRUE(rig.recorder.requestScreenPermission());
    rig.recorder.refreshPermission();
    EXPECT_TRUE(rig.recorder.permissionGranted());
}

TEST(Recorder, MicrophoneStaysInStepWithTheSystemAudioAcrossAPause) {
    Rig rig; // system 0.25 (8191), microphone 0.5 as 16-bit (16383)
    ASSERT_TRUE(rig.startAndWait(MicMode::mix));
    rig.backend->system->deliver(20);
    rig.backend->mic->deliver(20);
    rig.recorder.pause();
    rig.recorder.waitForTasks();
    QThread::msleep(300); // paused time must not push the microphone back
    rig.recorder.resume();
    ASSERT_TRUE(waitUntil([&] { return rig.backend->mic->running(); }));
    rig.backend->system->deliver(20);
    rig.backend->mic->deliver(20);
    ASSERT_TRUE(rig.stopAndWait());

    const auto samples = asSamples(rig.encoded.begin()->second);
    // 40 delivered chunks and two tails of 25 are 90 chunks, or 86,400 samples.
    const std::size_t systemSamples = (40u + 2 * 25) * 480 * 2; // with both stops' tails
    // Both runs of the microphone overlap their system runs: the mixed track
    // is barely longer than the system audio, and the whole second run of the
    // microphone is summed with system audio late in it.
    EXPECT_LT(samples.size(), systemSamples + 2 * 4800u);
    std::size_t both = 0;
    // The first run and its tail fill 45 of the 90 chunks, so the second half starts exactly where
    // the second run does and sums from the first are not counted.
    for (std::size_t i = systemSamples / 2; i < samples.size(); ++i)
        both += samples[i] == 8191 + 16383;
    EXPECT_GE(both, 20u * 480 * 2);
}

TEST(Recorder, MetersStayZeroAfterPauseAndStopThoughTheCaptureDeliversItsTail) {
    // The capture hands over its last quarter second while it stops; none of
    // it may move the meters of a paused or stopped recording.
    ChunkFormat loud;
    // Loud enough that a single late chunk would visibly move the meters.
    loud.signal = [](std::int64_t, std::uint32_t) { return 0.7f; };
    loud.framesPerChunk = 1920;
    Rig rig(loud);
    Recorder& r = rig.recorder;
    ASSERT_TRUE(rig.startAndWait());
    // Waits in real time, because an update that slips through would arrive late, then checks each
    // meter value for zero.
    auto expectZeroed = [&](const char* after) {
        SCOPED_TRACE(after);
        runFor(150); // any late meter update has arrived
        EXPECT_EQ(r.level(), 0.0);
        EXPECT_EQ(r.peakText(), "—");
        EXPECT_EQ(r.systemPeak(), 0.0);
        EXPECT_EQ(r.levels(), QList<double>(40, 0.0));
    };

    rig.backend->system->deliver(2);
    // The meters must have moved first; zeros after the pause would otherwise prove nothing.
    ASSERT_TRUE(waitUntil([&] { return r.level() > 0; }));
    r.pause();
    r.waitForTasks();
    expectZeroed("pause");

    r.resume();
    // The capture has to be running again before more audio is delivered.
    r.waitForTasks();
    drainEvents();
    rig.backend->system->deliver(2);
    ASSERT_TRUE(waitUntil([&] { return r.level() > 0; }));
    ASSERT_TRUE(rig.stopAndWait());
    expectZeroed("stop and save");
}

TEST(Recorder, MetersTakeOneEntryPerFortyMillisecondsReachingTheWindowAtMostThirtyTimesASecond) {
    ChunkFormat system;
    system.framesPerChunk = 1920; // 40 ms chunks; the microphone's are 10 ms
    Rig rig(system);
    Recorder& r = rig.recorder;
    ASSERT_TRUE(rig.startAndWait(MicMode::mix));
    // The spies are attached once recording runs, so signals sent during the start are not
    // counted.
    QSignalSpy levels(&r, &Recorder::levelsChanged);
    QSignalSpy micLevels(&r, &Recorder::micLevelsChanged);
    QElapsedTimer clock;
    clock.start();
    // A second of both, delivered as the captures would.
    for (int i = 0; i < 25; ++i) {
        rig.backend->system->deliver(1);
        rig.backend->mic->deliver(4);
        // Holds round i until (i + 1) × 40 ms have passed, so 25 rounds take a real second. The
        // deadline is measured from the common start, so delays do not add up.
        waitUntil([&] { return clock.elapsed() >= (i + 1) * 40; }, 1000);
    }
    // Gives an update held back by the rate limit time to arrive before anything is counted.
    runFor(100);
    const double seconds = double(clock.elapsed()) / 1000;
    // Each signal sample is above zero, so the non-zero entries are those made from delivered
    // audio.
    auto entries = [](const QList<double>& history) {
        return std::count_if(history.begin(), history.end(), [](double v) { return v > 0; });
    };
    // The same length of audio gives both histories the same number of entries.
    EXPECT_EQ(entries(r.levels()), 25);
    EXPECT_EQ(entries(r.micLevels()), 25);
    // The bound follows the measured time: 1.1 s allows 35 signals, two of them spare for the
    // edges.
    EXPECT_LE(levels.count(), 30 * seconds + 2);
    EXPECT_LE(micLevels.count(), 30 * seconds + 2);
    ASSERT_TRUE(rig.stopAndWait());
}

TEST(Recorder, FailedRestartOnResumeIsReportedAndWhatWasRecordedSaved) {
    Rig rig;
    ASSERT_TRUE(rig.startAndWait());
    rig.backend->system->deliver(10);
    rig.recorder.pause();
    rig.recorder.waitForTasks();
    // Applies to the next start alone, which is the one resume() asks for.
    rig.backend->system->failNextStart({"murmelo", 7, "设备已被占用"});
    rig.recorder.resume();
    // No stop() is called: the failed restart itself must lead through the save back to idle.
    ASSERT_TRUE(waitUntil([&] { return rig.recorder.state() == RecorderState::idle; }));
    EXPECT_FALSE(rig.recorder.isRecording());
    EXPECT_EQ(rig.recorder.errorMessage(), "采集中断：设备已被占用");
    ASSERT_EQ(rig.files().size(), 1);
    EXPECT_EQ(rig.recorder.lastSaved(), QDir(rig.dir.path()).filePath(rig.files().first()));
    // The 10 chunks from before the pause and its tail of 25 make 67,200 bytes; the failed second
    // run adds nothing.
    EXPECT_EQ(rig.encoded.begin()->second.size(), (10u + 25) * 480 * 4);
}

// The state changes at once while captures start and stop in the background, so quick steps pile
// up work that is out of date before it runs. Whatever the order, both captures must end as the
// last step asked.
TEST(Recorder, QuickTransportStepsLeaveTheMicrophoneAsTheLastStepWants) {
    struct Case {
        const char* steps;
        std::function<void(Recorder&)> run;
        // The state in which the recorder must come to rest after the steps.
        RecorderState after;
    };
    const Case cases[] = {
        {"resume, stop",
         [](Recorder& r) {
             r.pause();
             // Lets the pause complete, so that stop() meets a resume which is still under way.
             r.waitForTasks();
             r.resume();
             r.stop();
         },
         RecorderState::idle},
        {"pause, resume, pause",
         [](Recorder& r) {
             r.pause();
             r.resume();
             r.pause();
         },
         RecorderState::paused},
        {"pause, resume, pause, resume",
         [](Recorder& r) {
             r.pause();
             r.resume();
             r.pause();
             r.resume();
         },
         RecorderState::recording},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.steps);
        Rig rig;
        ASSERT_TRUE(rig.startAndWait(MicMode::mix));
        c.run(rig.recorder);
        ASSERT_TRUE(waitUntil([&] {
            // Finished tasks report back through events, which can queue more work, so each round
            // waits for the tasks and lets waitUntil handle events in between.
            rig.recorder.waitForTasks();
            return rig.recorder.state() == c.after;
        }));
        // One more round, in case work that finished late would still start or stop a capture
        // after the state had settled.
        drainEvents();
        rig.recorder.waitForTasks();
        const bool running = c.after == RecorderState::recording;
        EXPECT_EQ(rig.backend->mic->running(), running);
        EXPECT_EQ(rig.backend->system->running(), running);
        // True for a paused recorder as well, so both unfinished cases are saved and the idle one
        // is skipped.
        if (rig.recorder.isRecording()) {
            ASSERT_TRUE(rig.stopAndWait());
        }
    }
}

TEST(Recorder, DestroyedWhileConnectingIsNeverCalledAgain) {
    // The captures' last chunks arrive while the recorder goes; they must land
    // in the intake, never in the dead recorder (AddressSanitizer checks).
    QTemporaryDir dir;
    // Even rounds destroy the recorder straight after start(), odd ones a few milliseconds later,
    // so destruction meets the start at different stages.
    for (int i = 0; i < 10; ++i) {
        // Held outside the inner block so that the captures can still be asked after the recorder
        // has gone.
        auto backend = std::make_shared<FakeBackend>();
        {
            Recorder recorder(backend);
            RecordingRequest request;
            request.folder = dir.path();
            request.mic = MicMode::mix;
            recorder.start(request);
            if (i % 2)
                QThread::msleep(5); // the start's follow-up waits in the queue
        }
        EXPECT_FALSE(backend->system->running());
        EXPECT_FALSE(backend->mic->running());
    }
}

TEST(Recorder, DestroyedWhileAProbeRunsWaitsForItAndDropsTheAnswer) {
    auto backend = std::make_shared<FakeBackend>();
    // Long enough that the probe is still running when the recorder is destroyed.
    backend->routing.probeDelay = std::chrono::milliseconds(300);
    bool answered = false;
    {
        Recorder recorder(backend);
        recorder.probeVirtualSink([&](bool) { answered = true; });
        // No events are handled here, so an answer could only be queued.
        QElapsedTimer t;
        t.start();
        // The time bound keeps a probe that never starts from hanging the test.
        while (backend->routing.probesStarted == 0 && t.elapsed() < 10000)
            QThread::yieldCurrentThread();
        ASSERT_EQ(backend->routing.probesStarted, 1) << "the probe is on its way to the server";
    }
    EXPECT_EQ(backend->routing.probesFinished, 1) << "the destructor returned before the probe";
    // Handles whatever is still queued, which gives a stray answer its chance to run before the
    // flag is checked.
    drainEvents();
    EXPECT_FALSE(answered) << "the answer of a recorder that is gone is dropped";
}

TEST(Recorder, LibraryVersionsListQtTheSoundServerLibraryAndTheCodecs) {
    // The recorder does not know this library by itself; it has to be registered before the list
    // is read.
    Recorder::registerSoundServerLibrary({"libpulse", "16.1.0", "LGPL 2.1+", {}});
    const auto libs = Recorder::libraryVersions();
    const auto codecs = codecLibraries();
    // Qt and the sound server library come first, then the codecs in the order of
    // codecLibraries(), hence the offset of two below.
    ASSERT_EQ(libs.size(), 2 + codecs.size());
    EXPECT_EQ(libs[0].name, "Qt");
    EXPECT_EQ(libs[0].version, qVersion());
    EXPECT_EQ(libs[1].label(), "libpulse 16.1.0（LGPL 2.1+）");
    for (std::size_t i = 0; i < codecs.size(); ++i)
        EXPECT_EQ(libs[2 + i].name, codecs[i].name);
}

TEST(Recorder, StateFollowsTheTransportAndSaveFinishedComesOnceWithEveryPropertySet) {
    Rig rig;
    Recorder& r = rig.recorder;
    QList<RecorderState> states;
    // Reads the state inside the signal, so it must already be the new one when stateChanged is
    // sent.
    QObject::connect(&r, &Recorder::stateChanged, [&] { states << r.state(); });
    int finished = 0;
    // The checks run inside the handler, so they fail if any property is set after the signal
    // instead of before it.
    QObject::connect(&r, &Recorder::saveFinished, [&](const SaveOutcome& out) {
        ++finished;
        EXPECT_EQ(r.state(), RecorderState::idle);
        EXPECT_TRUE(r.busyText().isEmpty());
        EXPECT_EQ(r.lastSaved(), out.file);
        EXPECT_EQ(r.savedFiles(), out.files);
        EXPECT_EQ(r.savedNote(), out.note);
        EXPECT_EQ(out.note, "已保存：" + QFileInfo(out.file).fileName());
    });
    rig.start();
    EXPECT_EQ(r.state(), RecorderState::connecting);
    rig.start(MicMode::mix); // refused while connecting
    ASSERT_TRUE(waitUntil([&] { return r.state() == RecorderState::recording; }));
    // The refused start reached neither the system capture nor the microphone.
    EXPECT_EQ(rig.backend->system->starts(), 1);
    EXPECT_FALSE(rig.backend->mic->running());
    rig.backend->system->deliver(3);
    r.pause();
    EXPECT_EQ(r.state(), RecorderState::paused);
    r.resume();
    EXPECT_EQ(r.state(), RecorderState::recording);
    r.stop();
    EXPECT_EQ(r.state(), RecorderState::saving);
    rig.start(); // refused while saving
    ASSERT_TRUE(waitUntil([&] { return r.state() == RecorderState::idle; }));
    // Lets a second saveFinished that might still be queued be delivered before the count is
    // checked.
    drainEvents();
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(rig.files().size(), 1);
    // Neither refused start leaves a trace: connecting and saving appear once each.
    EXPECT_EQ(states, (QList<RecorderState>{RecorderState::connecting, RecorderState::recording,
                                            RecorderState::paused, RecorderState::recording,
                                            RecorderState::saving, RecorderState::idle}));
}

TEST(Recorder, AsynchronousQueriesAnswerOnTheMainThread) {
    Rig rig;
    Recorder& r = rig.recorder;
    QThread* const main = QThread::currentThread();
    std::vector<std::string> answered;
    // Collects the answers by name and checks for each that it arrived on the thread that asked.
    auto note = [&](std::string what) {
        EXPECT_EQ(QThread::currentThread(), main) << what;
        answered.push_back(std::move(what));
    };
    r.listMics([&](QList<AppEntry> mics) {
        EXPECT_EQ(mics, (QList<AppEntry>{{"mic.builtin", "Built-in Microphone"}}));
        note("mics");
    });
    r.probeVirtualSink([&](bool ok) {
        EXPECT_TRUE(ok);
        note("sink");
    });
    r.requestScreenPermission([&](bool ok) {
        EXPECT_TRUE(ok);
        note("capture");
    });
    r.requestMicAccess([&](bool ok) {
        EXPECT_TRUE(ok);
        note("mic granted");
    });
    EXPECT_TRUE(answered.empty()); // nothing is answered inside the call
    ASSERT_TRUE(waitUntil([&] { return answered.size() == 4; }));

    // With permission undecided, the answer has to come from the platform, so it stays open until
    // the fake is told to reply.
    rig.backend->micAuth = MicAuthorization::NotDetermined;
    r.requestMicAccess([&](bool ok) {
        EXPECT_FALSE(ok);
        note("mic asked");
    });
    r.waitForTasks(); // the question has reached the platform
    rig.backend->answerMicRequest(false);
    ASSERT_TRUE(waitUntil([&] { return answered.size() == 5; }));
    EXPECT_EQ(answered.back(), "mic asked");
}

TEST(Recorder, MicrophoneLostAtResumeKeepsWhatItRecordedBeforeThePause) {
    Rig rig; // system 0.25 (8191), microphone 0.5 as 16-bit (16383)
    ASSERT_TRUE(rig.startAndWait(MicMode::mix));
    rig.backend->system->deliver(20);
    rig.backend->mic->deliver(20);
    rig.recorder.pause();
    rig.recorder.waitForTasks();
    rig.backend->mics.clear(); // unplugged while paused
    rig.recorder.resume();
    rig.recorder.waitForTasks();
    drainEvents();
    // Losing the microphone is reported like a missing one at the start, and the recording carries
    // on with system audio.
    EXPECT_EQ(rig.recorder.errorMessage(), "找不到麦克风设备，本次只录系统声音。");
    EXPECT_TRUE(rig.recorder.isRecording());
    rig.backend->system->deliver(20);
    ASSERT_TRUE(rig.stopAndWait());
    ASSERT_EQ(rig.files().size(), 1);
    const auto samples = asSamples(rig.encoded.begin()->second);
    // This sum can only stem from before the pause, since the microphone delivered nothing
    // afterwards; finding it shows that the first run was kept and mixed in.
    EXPECT_NE(std::find(samples.begin(), samples.end(), 8191 + 16383), samples.end());
}
