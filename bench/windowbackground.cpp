// The window's background: what rendering it costs (once per size, skin or
// image change) against what a repaint from the cache costs.

#include "appearance/skins.h"
#include "ui/style/backgroundpicture.h"

#include <QGuiApplication>
#include <QPainter>
#include <benchmark/benchmark.h>

using murmelo::Skins;
using murmelo::ui::BackgroundPicture;

namespace {

// Shared by the three benchmarks, so they all render for the same 860 by 568 area that
// RepaintFromCache also uses for its target image.
BackgroundPicture::Inputs inputs(const char* skin) {
    BackgroundPicture::Inputs in;
    in.size = QSize(860, 568);
    in.skin = Skins::skin(QString::fromLatin1(skin));
    return in;
}

// A source about 3.5 times the window in each direction (3000 / 860 and 2000 / 568). The gradient
// fill writes every pixel, which matters because a new QImage starts with uninitialised memory.
QImage photo() {
    QImage img(3000, 2000, QImage::Format_RGB32);
    QPainter p(&img);
    QLinearGradient g(0, 0, 3000, 2000);
    g.setColorAt(0, Qt::darkCyan);
    g.setColorAt(1, Qt::darkYellow);
    p.fillRect(img.rect(), g);
    return img;
}

void RenderSkin(benchmark::State& state, const char* skin) {
    // Built outside the loop, so the skin lookup is not timed.
    const auto in = inputs(skin);
    for (auto _ : state)
        benchmark::DoNotOptimize(BackgroundPicture::render(in, std::nullopt));
}
BENCHMARK_CAPTURE(RenderSkin, forest, "forest")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(RenderSkin, soda_bubbles, "soda")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(RenderSkin, star, "star")->Unit(benchmark::kMillisecond);

void RenderCustomImage(benchmark::State& state) {
    auto in = inputs("forest");
    in.imagePath = QStringLiteral("photo");
    // The registered arguments 0, 6 and 30 arrive here, giving one result per blur value.
    in.blur = static_cast<double>(state.range(0));
    in.scrim = 0.4;
    const QImage image = photo();
    for (auto _ : state)
        benchmark::DoNotOptimize(BackgroundPicture::render(in, image));
}
BENCHMARK(RenderCustomImage)->Arg(0)->Arg(6)->Arg(30)->Unit(benchmark::kMillisecond);

// A repaint while recording: the cached picture drawn into the window.
void RepaintFromCache(benchmark::State& state) {
    // Rendered once before timing starts; the loop measures the drawing alone.
    const QImage picture = BackgroundPicture::render(inputs("soda"), std::nullopt);
    QImage window(860, 568, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        // The painter begins and ends within each iteration, so its setup counts as part of a
        // repaint.
        QPainter p(&window);
        p.drawImage(QPointF(0, 0), picture);
    }
}
BENCHMARK(RepaintFromCache)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    // Must come before the application object, which loads its platform plugin while being
    // constructed. With "offscreen" no display is needed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
