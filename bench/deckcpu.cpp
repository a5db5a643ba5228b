// CPU cost of the deck: the process's CPU time over a stretch of wall time
// with the deck shown offscreen on a recorder fed by the fake backend at 30
// meter updates a second (1600-frame chunks at 48 kHz), compared with the
// same recording while the deck is hidden, and with the deck idle.
//
//   bench_deckcpu [SECONDS]   (default 10 per phase)

#include "deckbackdrop.h"
#include "recording/recorder.h"
#include "storage/settings.h"
#include "support/eventloop.h"
#include "support/fakebackend.h"
#include "support/wholeencoder.h"
#include "ui/deck/cassetteview.h"
#include "ui/deck/deckview.h"
#include "ui/deck/meterrow.h"
#include "ui/viewcontext.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QStyleFactory>
#include <QTemporaryDir>
#include <QTimer>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <thread>

using namespace murmelo;
using namespace murmelo::testing;

namespace {

double processCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// Counts the paint events a widget receives.
class PaintCounter final : public QObject {
public:
    explicit PaintCounter(QObject* target) { target->installEventFilter(this); }
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

struct Phase {
    double cpuPercent = 0;
    double cassetteFps = 0;
    double meterFps = 0;
};

Phase measure(double seconds, PaintCounter& cassette, PaintCounter& meter) {
    cassette.paints = 0;
    meter.paints = 0;
    const double cpu0 = processCpuSeconds();
    QElapsedTimer wall;
    wall.start();
    QEventLoop loop;
    QTimer::singleShot(int(seconds * 1000), &loop, &QEventLoop::quit);
    loop.exec();
    const double elapsed = wall.elapsed() / 1000.0;
    const double cpu = processCpuSeconds() - cpu0;
    return {100.0 * cpu / elapsed, cassette.paints / elapsed, meter.paints / elapsed};
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + "/config").toUtf8());
    qputenv("XDG_STATE_HOME", (home.path() + "/state").toUtf8());
    QApplication app(argc, argv);
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    const double seconds = argc > 1 ? std::atof(argv[1]) : 10.0;

    ChunkFormat format;
    format.framesPerChunk = 1600;
    // A sawtooth under a slow triangle envelope: varied levels for the
    // meters, and cheap, so the fake capture's own cost stays out of the way.
    format.signal = [](std::int64_t frame, std::uint32_t) {
        const float envelope = 0.1f + 0.05f * float(std::abs(frame / 4800 % 20 - 10));
        const float saw = float(frame % 109) / 54.5f - 1.0f;
        return envelope * saw;
    };
    auto backend = std::make_shared<FakeBackend>(format);
    Recorder recorder(backend);
    recorder.setEncoders(murmelo::testing::markerEncoders());
    ui::ViewContext context(recorder);
    const SkinPalette palette = SkinPalette::derive(QStringLiteral("forest"), QString(), 0.94);
    context.setPalette(palette);
    auto* deck = new ui::DeckView(context);
    DeckBackdrop window(palette, deck);
    window.resize(529, 534);
    window.show();
    drainEvents();
    PaintCounter cassettePaints(deck->cassette());
    PaintCounter meterPaints(deck->systemMeter());

    const Phase idle = measure(seconds, cassettePaints, meterPaints);

    QTemporaryDir out;
    RecordingRequest request;
    request.folder = out.path();
    recorder.start(request);
    if (!waitUntil([&] { return recorder.isRecording(); })) {
        std::fprintf(stderr, "the recording did not start\n");
        return 1;
    }
    // The capture side: one chunk every 1/30 s, as a sound server would.
    std::atomic<bool> feeding = true;
    std::thread feeder([&] {
        auto next = std::chrono::steady_clock::now();
        while (feeding) {
            backend->system->deliver(1);
            next += std::chrono::microseconds(33333);
            std::this_thread::sleep_until(next);
        }
    });

    const Phase recording = measure(seconds, cassettePaints, meterPaints);
    window.hide();
    drainEvents();
    const Phase hidden = measure(seconds, cassettePaints, meterPaints);

    feeding = false;
    feeder.join();
    recorder.stop();
    waitUntil([&] { return recorder.state() == RecorderState::idle; });

    std::printf("phase                          CPU (%% of one core)  cassette fps  meter fps\n");
    std::printf("deck idle                      %8.2f            %6.1f        %6.1f\n",
                idle.cpuPercent, idle.cassetteFps, idle.meterFps);
    std::printf("recording, deck shown          %8.2f            %6.1f        %6.1f\n",
                recording.cpuPercent, recording.cassetteFps, recording.meterFps);
    std::printf("recording, deck hidden         %8.2f            %6.1f        %6.1f\n",
                hidden.cpuPercent, hidden.cassetteFps, hidden.meterFps);
    std::printf("deck's own share while recording: %.2f %% of one core\n",
                recording.cpuPercent - hidden.cpuPercent);
    return 0;
}
