// Brush ink costs, as ratios against baselines measured in the same run:
//  - one glyph (a typical character of 12 strokes) against a plain scalar loop
//    that blends the same stamps onto the same surface (the memory-bound floor);
//  - one accepted sample on the writing canvas (stroke render + paint) at point
//    1000 of a stroke against point 10.
#include "letter/CStage.h"
#include "letter/InkBrush.h"
#include "letter/StrokeStamps.h"
#include "platform/MessagePort.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QWindow>
#include <QMouseEvent>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>

namespace {

using namespace qn;

// A character of 12 strokes as a mouse writes it: a sample every 12 to 24
// units, faster in the middle of a stroke than at its ends.
InkStrokeList TypicalCharacter()
{
    const std::vector<std::vector<QPoint>> outline = {
        {{150, 110}, {200, 150}},                         // dot
        {{110, 200}, {210, 190}},                         // short horizontal
        {{180, 200}, {175, 330}, {120, 420}},             // bent down stroke
        {{300, 90}, {340, 140}},                          // dot
        {{420, 80}, {390, 140}},                          // dot
        {{260, 180}, {500, 170}},                         // long horizontal
        {{380, 180}, {380, 240}},                         // short vertical
        {{280, 250}, {280, 480}},                         // left vertical
        {{280, 250}, {470, 245}, {470, 480}},             // hook
        {{290, 320}, {460, 315}},                         // inner horizontal
        {{290, 400}, {460, 395}},                         // inner horizontal
        {{90, 470}, {200, 540}, {560, 545}},              // long sweep
    };
    InkStrokeList character;
    for (const auto& poly : outline) {
        InkStroke stroke{{poly[0].x(), poly[0].y(), 1}, {poly[0].x(), poly[0].y(), 1}};
        for (std::size_t k = 1; k < poly.size(); ++k) {
            const QPoint a = poly[k - 1], b = poly[k];
            const double length = std::hypot(b.x() - a.x(), b.y() - a.y());
            const int samples = std::max(1, int(length / 18.0));
            for (int i = 1; i <= samples; ++i) {
                const double f = double(i) / samples;
                const int t = (i == 1 || i == samples) ? 3 : 1;
                stroke.push_back({int(a.x() + (b.x() - a.x()) * f), int(a.y() + (b.y() - a.y()) * f), t});
            }
        }
        character.push_back(stroke);
    }
    return character;
}

InkBrush& Brush()
{
    static InkBrush brush;
    return brush;
}

void BM_RenderGlyph(benchmark::State& state)
{
    const InkStrokeList character = TypicalCharacter();
    std::size_t stamps = 0;
    for (const InkStroke& s : character)
        stamps += StrokeStamps::Plan(s).size();
    for (auto _ : state) {
        QImage glyph = Brush().RenderGlyph(character);
        benchmark::DoNotOptimize(glyph.constBits());
    }
    state.counters["stamps"] = double(stamps);
}
BENCHMARK(BM_RenderGlyph)->Unit(benchmark::kMicrosecond);

// The floor: the same stamps blended source-over pixel by pixel onto a cleared
// 608 x 608 premultiplied surface, nothing else.
void BM_ScalarBlendSameStamps(benchmark::State& state)
{
    std::vector<InkStamp> stamps;
    for (const InkStroke& s : TypicalCharacter()) {
        const auto planned = StrokeStamps::Plan(s);
        stamps.insert(stamps.end(), planned.begin(), planned.end());
    }
    std::vector<std::uint32_t> surface(std::size_t(GLYPH_CELL) * GLYPH_CELL);
    // x * a / 255 on the two channel pairs of a pixel at once, the usual way.
    auto byteMul = [](std::uint32_t x, std::uint32_t a) {
        std::uint32_t t = (x & 0xFF00FF) * a;
        t = ((t + ((t >> 8) & 0xFF00FF) + 0x800080) >> 8) & 0xFF00FF;
        x = ((x >> 8) & 0xFF00FF) * a;
        x = (x + ((x >> 8) & 0xFF00FF) + 0x800080) & 0xFF00FF00;
        return x | t;
    };
    for (auto _ : state) {
        std::fill(surface.begin(), surface.end(), 0u);
        for (const InkStamp& s : stamps) {
            const QImage& stamp = Brush().Stamp(s.size);
            const int x0 = std::max(0, -s.x), x1 = std::min(s.size, GLYPH_CELL - s.x);
            for (int y = std::max(0, -s.y); y < std::min(s.size, GLYPH_CELL - s.y); ++y) {
                const auto* src = reinterpret_cast<const std::uint32_t*>(stamp.constScanLine(y));
                std::uint32_t* dst = surface.data() + std::size_t(s.y + y) * GLYPH_CELL + s.x;
                for (int x = x0; x < x1; ++x)
                    dst[x] = src[x] + byteMul(dst[x], 255 - (src[x] >> 24));
            }
        }
        benchmark::DoNotOptimize(surface.data());
    }
    state.counters["stamps"] = double(stamps.size());
}
BENCHMARK(BM_ScalarBlendSameStamps)->Unit(benchmark::kMicrosecond);

// Counts the paint events a widget really gets.
class PaintCounter : public QObject {
public:
    bool eventFilter(QObject*, QEvent* e) override
    {
        count += e->type() == QEvent::Paint;
        return false;
    }
    long count = 0;
};

// One accepted mouse sample on the real canvas widget: the move event (sample,
// incremental stamping) and a synchronous repaint, with the stroke at about
// `range(0)` points.
void BM_CanvasSample(benchmark::State& state)
{
    const int points = int(state.range(0));
    MessagePort port(nullptr);
    CStage stage(&port, nullptr, &Brush());
    stage.show();
    QElapsedTimer exposing;
    exposing.start();
    while (!(stage.windowHandle() && stage.windowHandle()->isExposed()) && exposing.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    PaintCounter paints;
    stage.installEventFilter(&paints);
    auto send = [&](QEvent::Type type, QPoint at, Qt::MouseButton button) {
        QMouseEvent e(type, QPointF(at), QPointF(stage.mapToGlobal(at)), button, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&stage, &e);
    };
    // Round and round a circle of 8 samples: every step (about 30 pixels) is far
    // beyond the 10-unit threshold, and the inked area is the same at point 10
    // and at point 1000, so only the stroke's length differs.
    auto at = [](int i) {
        const double a = i * 2.0 * 3.14159265358979 / 8.0;
        return QPoint(152 + int(80.0 * std::cos(a)), 152 + int(80.0 * std::sin(a)));
    };
    int i = 0;
    auto restart = [&] {
        stage.Reset();
        send(QEvent::MouseButtonPress, at(0), Qt::LeftButton);
        for (i = 1; i < points; ++i)
            send(QEvent::MouseMove, at(i), Qt::NoButton);
        stage.repaint();
    };
    restart();
    for (auto _ : state) {
        if (i >= points + std::max(8, points / 5)) { // restart rarely: it chills the caches
            state.PauseTiming();
            restart();
            state.ResumeTiming();
        }
        send(QEvent::MouseMove, at(i++), Qt::NoButton);
        stage.repaint();
    }
    state.counters["points"] = double(stage.CurrentStroke().size());
    state.counters["paints"] = benchmark::Counter(double(paints.count), benchmark::Counter::kAvgIterations);
    send(QEvent::MouseButtonRelease, at(i), Qt::LeftButton);
}
BENCHMARK(BM_CanvasSample)->Arg(10)->Arg(1000)->Unit(benchmark::kMicrosecond);

// For comparison only: re-rendering the whole current stroke, as a canvas
// without incremental stamping would at every sample.
void BM_FullStrokeRender(benchmark::State& state)
{
    InkStroke stroke{{40, 40, 1}, {40, 40, 1}};
    for (int i = 1; i < state.range(0); ++i)
        stroke.push_back({(20 + (i * 13) % 264) * 2, (20 + (i * 5) % 264) * 2, 1});
    for (auto _ : state) {
        QImage full = Brush().RenderFull({stroke});
        benchmark::DoNotOptimize(full.constBits());
    }
}
BENCHMARK(BM_FullStrokeRender)->Arg(10)->Arg(1000)->Unit(benchmark::kMicrosecond);

// Keeps every run's CPU time per iteration so the ratios can be printed at the
// end; CPU time, because the wall clock of a shared machine says more about the
// other processes than about this code.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& r : runs)
            if (r.run_type == Run::RT_Iteration || r.aggregate_name == "median")
                times[r.run_name.str()] = r.GetAdjustedCPUTime();
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times;
};

void PrintRatio(const RatioReporter& r, const char* what, const std::string& a, const std::string& b, double goal)
{
    const auto ia = r.times.find(a), ib = r.times.find(b);
    if (ia == r.times.end() || ib == r.times.end() || ib->second <= 0)
        return;
    const double ratio = ia->second / ib->second;
    std::printf("%-44s %6.2f  (goal <= %.1f) %s\n", what, ratio, goal, ratio <= goal ? "ok" : "MISSED");
}

} // namespace

int main(int argc, char** argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\n");
    PrintRatio(reporter, "glyph render / scalar blend of same stamps", "BM_RenderGlyph", "BM_ScalarBlendSameStamps", 2.0);
    PrintRatio(reporter, "canvas sample at point 1000 / at point 10", "BM_CanvasSample/1000", "BM_CanvasSample/10", 2.0);
    PrintRatio(reporter, "(full stroke re-render 1000 / 10)", "BM_FullStrokeRender/1000", "BM_FullStrokeRender/10", 1e9);
    benchmark::Shutdown();
    return 0;
}
