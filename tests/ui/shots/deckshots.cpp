// Renders the deck in its states to PNG files for looking at as a user
// would: idle, at progress 0, 0.5 and 1, paused, with the microphone meter,
// and with the record button disabled for want of an application, on a dark
// skin and two light ones:
//   deck_shots OUTPUT_DIR

#include "deckbackdrop.h"
#include "recording/recorder.h"
#include "storage/settings.h"
#include "support/eventloop.h"
#include "support/fakebackend.h"
#include "support/testhome.h"
#include "support/wholeencoder.h"
#include "ui/deck/deckview.h"
#include "ui/viewcontext.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QStyleFactory>
#include <QTemporaryDir>
#include <QTextStream>
#include <cmath>

using namespace murmelo;
using namespace murmelo::testing;

namespace {

// A level that swells and falls over a few seconds, so the bars differ.
ChunkFormat swellingSignal() {
    ChunkFormat f;
    f.framesPerChunk = 1600;
    f.signal = [](std::int64_t frame, std::uint32_t) {
        const double t = double(frame) / 48000.0;
        const double envelope = 0.08 + 0.6 * std::pow(std::abs(std::sin(t * 2.1)), 2.0);
        return float(envelope * std::sin(t * 2 * M_PI * 440));
    };
    return f;
}

struct Scene {
    const char* name;
    bool recording = false;
    int seconds = 0;
    bool paused = false;
    MicMode mic = MicMode::off;
    bool noApp = false;
};

bool render(const QString& folder, const QString& skin, const Scene& scene) {
    Settings::open()->clear();
    Settings::setSkinID(skin);
    Settings::setDurationLimit(scene.seconds > 0 ? 1 : 0);
    Settings::setMicMode(scene.mic);
    if (scene.noApp)
        Settings::setScopeMode(ScopeMode::app);

    QTemporaryDir out;
    auto backend = std::make_shared<FakeBackend>(swellingSignal());
    Recorder recorder(backend);
    recorder.setTickerAutomatic(false);
    recorder.setEncoders(murmelo::testing::markerEncoders());
    ui::ViewContext context(recorder);
    const SkinPalette palette = SkinPalette::derive(skin, QString(), 0.94);
    context.setPalette(palette);
    auto* deck = new ui::DeckView(context);
    DeckBackdrop window(palette, deck);
    // The deck's place in a window of the default size: 860 − 330 − 1 wide,
    // 568 − 34 high.
    window.resize(529, 534);
    window.show();

    if (scene.recording) {
        RecordingRequest request;
        request.folder = out.path();
        request.mic = scene.mic;
        recorder.start(request);
        if (!waitUntil([&] { return recorder.isRecording(); }))
            return false;
        backend->system->deliver(40);
        if (scene.mic != MicMode::off)
            backend->mic->deliver(160); // 10 ms chunks
        for (int i = 0; i < scene.seconds * 10; ++i)
            recorder.tick();
        if (scene.paused) {
            recorder.pause();
            waitUntil([&] { return recorder.isPaused(); });
        }
    }
    // Let the bars finish their glide.
    runFor(200);
    const QString file = QDir(folder).filePath(
        QStringLiteral("deck-%1-%2.png").arg(skin, QString::fromLatin1(scene.name)));
    const bool ok = window.grab().save(file);
    QTextStream(stdout) << file << (ok ? "" : " (failed)") << "\n";
    if (recorder.isRecording())
        recorder.stop();
    waitUntil([&] { return recorder.state() == RecorderState::idle; });
    return ok;
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    murmelo::testing::usePrivateHome(home.path().toUtf8());
    QApplication app(argc, argv);
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QApplication::setFont(QFont(QStringLiteral("Noto Sans CJK SC")));
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
    QDir().mkpath(folder);

    const Scene scenes[] = {
        {"idle"},
        {"progress-0", true, 0},
        {"progress-0.5", true, 30},
        {"progress-1", true, 60},
        {"paused", true, 42, true},
        {"microphone", true, 30, false, MicMode::mix},
        {"no-application", false, 0, false, MicMode::off, true},
    };
    bool ok = true;
    for (const char* skin : {"forest", "paper", "soda"})
        for (const Scene& s : scenes)
            ok = render(folder, QString::fromLatin1(skin), s) && ok;
    return ok ? 0 : 1;
}
