// The letter's output cost: compose the full letter (paper, 72 glyphs, logo)
// and write it as PNG, as Save does, against QImage::save of an equal image
// alone (the PNG encoder's own cost), both in this run; the ratio is printed
// at the end for a flat and a textured paper.
#include "bench/CpuTimes.h"
#include "bench/LetterWorld.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <cstdio>
#include <string>

namespace {

using namespace qn;

using bench::kPapers;
using World = bench::LetterWorld;

World& TheWorld()
{
    static World world;
    return world;
}

void ComposeAndWritePng(benchmark::State& state)
{
    World& world = TheWorld();
    world.Select(int(state.range(0)));
    const QString path = world.dir.filePath("letter.png");
    for (auto _ : state)
        benchmark::DoNotOptimize(world.preview->WritePng(path));
}

void QImageSaveAlone(benchmark::State& state)
{
    World& world = TheWorld();
    world.Select(int(state.range(0)));
    const QImage letter = world.preview->LetterPicture().convertToFormat(QImage::Format_RGB32);
    const QString path = world.dir.filePath("plain.png");
    for (auto _ : state)
        benchmark::DoNotOptimize(letter.save(path, "PNG"));
}

// The composition on its own (paper, 72 glyphs, logo), for scale.
void ComposeAlone(benchmark::State& state)
{
    World& world = TheWorld();
    world.Select(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(world.preview->LetterPicture());
}

BENCHMARK(ComposeAlone)->Arg(kPapers[0])->Arg(kPapers[1])->Unit(benchmark::kMillisecond);
BENCHMARK(ComposeAndWritePng)->Arg(kPapers[0])->Arg(kPapers[1])->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(QImageSaveAlone)->Arg(kPapers[0])->Arg(kPapers[1])->Unit(benchmark::kMillisecond)->MinTime(1.0);

void PrintRatios(const bench::CpuTimes& times)
{
    for (int paper : kPapers) {
        double ours = 0, base = 0;
        if (!times.Pair("ComposeAndWritePng/" + std::to_string(paper), "QImageSaveAlone/" + std::to_string(paper),
                        ours, base))
            continue;
        std::printf("paper %d (CPU time): compose + PNG %7.2f ms   QImage::save alone %7.2f ms   ratio %.2f\n", paper,
                    ours / 1e6, base / 1e6, ours / base);
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    return bench::RunAndPrintRatios(argc, argv, PrintRatios);
}
