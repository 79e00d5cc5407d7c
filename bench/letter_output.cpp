// The letter's output cost: compose the full letter (paper, 72 glyphs, logo)
// and write it as PNG, as Save does, against QImage::save of an equal image
// alone (the PNG encoder's own cost), both in this run; the ratio is printed
// at the end for a flat and a textured paper.
#include "bench/LetterWorld.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <cstdio>
#include <map>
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

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Iteration && run.iterations > 0 && !run.error_occurred)
                // CPU time: the machine is shared, wall time carries other load.
                nanoseconds_[run.benchmark_name().substr(0, run.benchmark_name().find("/min_time"))] =
                    run.cpu_accumulated_time * 1e9 / double(run.iterations);
        ConsoleReporter::ReportRuns(runs);
    }

    void PrintRatios() const
    {
        for (int paper : kPapers) {
            const auto ours = nanoseconds_.find("ComposeAndWritePng/" + std::to_string(paper));
            const auto base = nanoseconds_.find("QImageSaveAlone/" + std::to_string(paper));
            if (ours == nanoseconds_.end() || base == nanoseconds_.end() || base->second <= 0)
                continue;
            std::printf("paper %d (CPU time): compose + PNG %7.2f ms   QImage::save alone %7.2f ms   ratio %.2f\n", paper,
                        ours->second / 1e6, base->second / 1e6, ours->second / base->second);
        }
    }

private:
    std::map<std::string, double> nanoseconds_;
};

} // namespace

int main(int argc, char** argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios();
    benchmark::Shutdown();
    return 0;
}
