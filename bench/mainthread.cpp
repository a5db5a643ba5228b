// How long the engine holds the main thread: every call the window makes
// (start, pause, resume, stop, mute toggling, device listing, permission and
// sink probes) and every event the recorder handles there (its follow-ups,
// meter updates, the ticker), over several recordings on the sound server
// given by the environment. Goal: no hold longer than one frame (16 ms).
//
// Run under a server, e.g.:
//   scripts/sound-server pipewire -- build/dev/bench/bench_mainthread [rounds]

#include "capture/pulse/pulsebackend.h"
#include "recording/recorder.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <string>

using namespace murmelo;

namespace {

using Clock = std::chrono::steady_clock;

// Collects hold times under a label. Direct calls and delivered events end up in the same map, so
// the closing table and the worst case cover both.
struct Holds {
    struct Stat {
        double maxMs = 0;
        double totalMs = 0;
        int count = 0;
    };
    std::map<std::string, Stat> byWhat;

    void add(const std::string& what, Clock::duration d) {
        const double ms = std::chrono::duration<double, std::milli>(d).count();
        // The first use of a label creates a zeroed entry, and the count rises at once, so the
        // mean printed later never divides by zero. Holds of 3 and 5 ms give max 5, total 8, count
        // 2 and mean 4.
        Stat& s = byWhat[what];
        s.maxMs = std::max(s.maxMs, ms);
        s.totalMs += ms;
        ++s.count;
    }
};

Holds holds;
// Null means nothing is timed. It is set once the recorder exists and cleared before the recorder
// is destroyed, so notify() never compares against a dead object.
QObject* watched = nullptr;

// Times every event delivered to the recorder or its timers on this thread.
class TimingApp final : public QCoreApplication {
public:
    using QCoreApplication::QCoreApplication;
    bool notify(QObject* receiver, QEvent* event) override {
        // Matches the recorder and its direct children only; an object nested deeper is delivered
        // untimed.
        const bool ours = watched && (receiver == watched || receiver->parent() == watched);
        if (!ours)
            return QCoreApplication::notify(receiver, event);
        const auto t0 = Clock::now();
        const bool r = QCoreApplication::notify(receiver, event);
        holds.add(event->type() == QEvent::Timer ? "timer event" : "queued follow-up",
                  Clock::now() - t0);
        return r;
    }
};

// Measures only what f does before it returns. Work that f starts and that comes back later as an
// event to the recorder is counted in notify() instead.
template <typename F> void timed(const std::string& what, F&& f) {
    const auto t0 = Clock::now();
    f();
    holds.add(what, Clock::now() - t0);
}

// Keeps delivering events for the whole period instead of sleeping, because follow-ups and timer
// events can be timed only while they are being delivered.
void runFor(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// Blocks until the command ends, so it is kept to setup and teardown, outside timed(). For
// load-module the trimmed output is the module's index, which unload-module takes at the end.
QString pactl(const QStringList& args) {
    QProcess p;
    p.start(QStringLiteral("pactl"), args);
    p.waitForFinished();
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// The condition is tested before any event is processed, so one that already holds returns at
// once. False means the time ran out.
bool waitFor(const std::function<bool()>& done, int ms) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    TimingApp app(argc, argv);
    // Text that is not a number reads as 0 and is raised to 1, so at least one round runs and the
    // table has entries.
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 8;
    auto backend = pulse::PulseBackend::create();
    if (!backend) {
        std::fprintf(stderr, "no sound server: %s\n", backend.error().message.c_str());
        return 1;
    }
    QTemporaryDir dir;
    // A microphone: a null sink whose monitor is remapped into a source.
    const QString sinkModule =
        pactl({QStringLiteral("load-module"), QStringLiteral("module-null-sink"),
               QStringLiteral("sink_name=benchmic_in")});
    const QString sourceModule = pactl(
        {QStringLiteral("load-module"), QStringLiteral("module-remap-source"),
         QStringLiteral("source_name=benchmic"), QStringLiteral("master=benchmic_in.monitor")});
    // Something plays, as it would while recording (noise, so the meters move).
    QProcess player;
    player.start(QStringLiteral("paplay"),
                 {QStringLiteral("--raw"), QStringLiteral("--format=s16le"),
                  QStringLiteral("--rate=48000"), QStringLiteral("--channels=2"),
                  QStringLiteral("--volume=8000"), QStringLiteral("/dev/urandom")});
    // The backend moves into the recorder here; from now on it is reached only through the
    // recorder.
    Recorder recorder(std::shared_ptr<CaptureBackend>(std::move(*backend)));
    watched = &recorder;
    int saves = 0;
    QObject::connect(&recorder, &Recorder::saveFinished, [&] { ++saves; });

    // Read after the modules are loaded, so that the remapped source can be in the list. An empty
    // list turns the microphone off in each round.
    const auto mics = recorder.availableMics();
    for (int round = 0; round < rounds; ++round) {
        RecordingRequest request;
        request.folder = dir.path();
        // Format and muting alternate while the microphone mode has a period of three, so the
        // combinations repeat after six rounds. Round 0 is mp3, separate, muted; round 1 is m4a,
        // mix, not muted; round 3 is m4a, separate, not muted.
        request.format = round % 2 ? OutputFormat::m4a : OutputFormat::mp3;
        request.mic =
            mics.isEmpty() ? MicMode::off : (round % 3 ? MicMode::mix : MicMode::separate);
        request.muteSpeaker = round % 2 == 0;
        timed("start", [&] { recorder.start(request); });
        // Going idle ends the wait too, so a failed start does not sit out the 10 s. The second
        // test then tells failure from success.
        if (!waitFor(
                [&] {
                    return recorder.state() == RecorderState::recording ||
                           recorder.state() == RecorderState::idle;
                },
                10000) ||
            recorder.state() != RecorderState::recording) {
            std::fprintf(stderr, "start failed: %s\n",
                         recorder.errorMessage().toUtf8().constData());
            return 1;
        }
        runFor(1000);
        timed("pause", [&] { recorder.pause(); });
        runFor(300);
        timed("resume", [&] { recorder.resume(); });
        runFor(500);
        // Switches away from the requested setting and then back, so both directions are timed and
        // the round goes on as it was requested.
        timed("mute toggle", [&] { recorder.setMuteSpeaker(!request.muteSpeaker); });
        runFor(300);
        timed("mute toggle", [&] { recorder.setMuteSpeaker(request.muteSpeaker); });
        // Counts the callbacks of four requests. refreshApps() takes no callback, which is why
        // five calls are made but four answers awaited.
        int answers = 0;
        timed("device listing", [&] { recorder.listMics([&](QList<AppEntry>) { ++answers; }); });
        timed("device listing", [&] { recorder.refreshApps(); });
        timed("probes", [&] { recorder.probeVirtualSink([&](bool) { ++answers; }); });
        timed("probes", [&] { recorder.requestScreenPermission([&](bool) { ++answers; }); });
        timed("probes", [&] { recorder.requestMicAccess([&](bool) { ++answers; }); });
        waitFor([&] { return answers == 4; }, 10000);
        runFor(300);
        // Taken before stop(), so a save that finishes during the call still counts as this
        // round's.
        const int before = saves;
        timed("stop", [&] { recorder.stop(); });
        // Lets the save finish before the next round, so its follow-ups are delivered and timed as
        // well.
        waitFor([&] { return saves > before; }, 20000);
    }

    double worst = 0;
    std::string worstWhat;
    std::printf("%-18s %8s %10s %8s\n", "main thread held", "count", "mean ms", "max ms");
    for (const auto& [what, s] : holds.byWhat) {
        std::printf("%-18s %8d %10.3f %8.3f\n", what.c_str(), s.count, s.totalMs / s.count,
                    s.maxMs);
        // The verdict rests on the single longest hold, not on the mean. On a tie the label that
        // sorts first is kept.
        if (s.maxMs > worst) {
            worst = s.maxMs;
            worstWhat = what;
        }
    }
    std::printf("longest: %.3f ms (%s), goal < 16 ms: %s\n", worst, worstWhat.c_str(),
                worst < 16 ? "met" : "NOT met");
    std::printf("microphone: %s\n", mics.isEmpty() ? "none" : "benchmic");
    watched = nullptr;
    // Unloads in reverse order of loading: the source reads the sink's monitor, so it goes first.
    pactl({QStringLiteral("unload-module"), sourceModule});
    pactl({QStringLiteral("unload-module"), sinkModule});
    player.kill();
    player.waitForFinished();
    // 0 means the goal was met and 2 that it was missed; 1 is left for a missing server or a
    // failed start.
    return worst < 16 ? 0 : 2;
}
