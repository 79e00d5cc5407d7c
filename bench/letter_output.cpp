// The letter's output cost: compose the full letter (paper, 72 glyphs, logo)
// and write it as PNG, as Save does, against QImage::save of an equal image
// alone (the PNG encoder's own cost), both in this run; the ratio is printed
// at the end for a flat and a textured paper.
#include "letter/CPreview.h"
#include "paper/CLetterConfig.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTemporaryDir>
#include <cstdio>
#include <map>
#include <memory>
#include <string>

namespace {

using namespace qn;

InkStrokeList Character(int seed)
{
    InkStrokeList strokes;
    for (int s = 0; s < 10; ++s) {
        InkStroke stroke;
        for (int i = 0; i < 16; ++i)
            stroke.push_back({80 + 26 * i + (seed * 7 + s * 13) % 40, 60 + 50 * s + ((i * seed) % 9), 1 + (i % 4)});
        strokes.push_back(stroke);
    }
    return strokes;
}

struct World {
    QTemporaryDir dir;
    std::unique_ptr<CLetterConfig> config;
    std::unique_ptr<CPreview> preview;

    World()
    {
        qputenv("XDG_DATA_HOME", dir.filePath("data").toUtf8());
        qputenv("XDG_CONFIG_HOME", dir.filePath("config").toUtf8());
        CLetterConfig::Locations where = CLetterConfig::DefaultLocations();
        where.executablePath = dir.filePath("bin/Quillnote").toStdString();
        config = std::make_unique<CLetterConfig>(where);
        preview = std::make_unique<CPreview>(nullptr, config.get());
        for (int i = 0; i < LetterCells::kCells; ++i)
            preview->Add(Character(i));
    }
    void Select(int paper)
    {
        config->select = paper;
        preview->PaperChanged();
    }
};

World& TheWorld()
{
    static World world;
    return world;
}

// Paper 0 is the blank paper, 6 the textured one.
constexpr int kPapers[] = {0, 6};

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
