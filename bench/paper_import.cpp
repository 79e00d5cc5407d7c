// The import dialog's cost on a 12-megapixel photo.
//  - Opening: checking and decoding the picture, building the dialog and its
//    first paint, against QImageReader decoding the same file alone.
//  - Dragging: one drag step (a mouse move and the view's repaint) with the
//    12-megapixel photo against the same step with a 0.5-megapixel one.
// Both baselines are measured in this run; the ratios are printed at the end.
#include "bench/CpuTimes.h"
#include "paper/ImportPicture.h"
#include "paper/ui/CImportDialog.h"
#include "paper/ui/CImportStage.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImageReader>
#include <QMouseEvent>
#include <QPainter>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <cstdio>
#include <memory>
#include <string>

namespace {

using namespace qn;

// A photo-like JPEG: soft gradients with fine noise (quality 90).
QString MakePhoto(const QTemporaryDir& dir, int width, int height)
{
    QImage photo(width, height, QImage::Format_RGB32);
    QRandomGenerator rng(7);
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(photo.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const int n = int(rng.bounded(24));
            line[x] = qRgb((x * 255 / width + n) & 0xFF, (y * 255 / height + n) & 0xFF, ((x + y) * 97 / (width + height) + 2 * n) & 0xFF);
        }
    }
    const QString path = dir.filePath(QStringLiteral("photo-%1x%2.jpg").arg(width).arg(height));
    photo.save(path, "JPEG", 90);
    return path;
}

struct World {
    QTemporaryDir dir;
    QString big = MakePhoto(dir, 4000, 3000);     // 12 megapixels
    QString small = MakePhoto(dir, 816, 612);     // 0.5 megapixels
    std::string data = dir.path().toStdString();
};

World& TheWorld()
{
    static World world;
    return world;
}

void DecodeAlone(benchmark::State& state)
{
    const QString path = TheWorld().big;
    for (auto _ : state) {
        QImageReader reader(path);
        benchmark::DoNotOptimize(reader.read());
    }
}

void OpenImportDialog(benchmark::State& state)
{
    World& world = TheWorld();
    QImage canvas(CImportStage::kWidth, CImportStage::kHeight, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        CImportDialog dialog(nullptr, ImportPicture::Load(world.big), world.data, true);
        dialog.Stage()->render(&canvas);   // the first paint of the view
        benchmark::DoNotOptimize(canvas.bits());
    }
}

// One drag step on a view that already shows the picture; range(0): 1 the
// 12-megapixel photo, 0 the 0.5-megapixel one; range(1): the zoom.
void DragStep(benchmark::State& state)
{
    World& world = TheWorld();
    CImportStage stage(nullptr);
    stage.SetPicture(ImportPicture::Load(state.range(0) ? world.big : world.small), world.data + "/out.png");
    stage.SetZoom(int(state.range(1)));
    QImage canvas(CImportStage::kWidth, CImportStage::kHeight, QImage::Format_ARGB32_Premultiplied);
    stage.render(&canvas);
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(140, 180), QPointF(140, 180), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(&stage, &press);
    int step = 0;
    for (auto _ : state) {
        const QPointF at(140 + (step++ & 1), 180);
        QMouseEvent move(QEvent::MouseMove, at, at, Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&stage, &move);
        stage.render(&canvas);
        benchmark::DoNotOptimize(canvas.bits());
    }
}

BENCHMARK(DecodeAlone)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(OpenImportDialog)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(DragStep)->Args({1, 100})->Args({0, 100})->Args({1, 15})->Args({0, 70})->Unit(benchmark::kMicrosecond);

void PrintRatios(const bench::CpuTimes& times)
{
    auto ratio = [&](const char* what, const std::string& ours, const std::string& base, double unit,
                     const char* unitName) {
        double o = 0, b = 0;
        if (!times.Pair(ours, base, o, b))
            return;
        std::printf("%s (CPU time): %.2f %s against %.2f %s   ratio %.2f\n", what, o / unit, unitName, b / unit,
                    unitName, o / b);
    };
    ratio("opening the import dialog on 12 MP vs decoding it alone", "OpenImportDialog", "DecodeAlone", 1e6, "ms");
    ratio("drag step 12 MP vs 0.5 MP at zoom 100", "DragStep/1/100", "DragStep/0/100", 1e3, "us");
    ratio("drag step 12 MP vs 0.5 MP, each fitted to the paper", "DragStep/1/15", "DragStep/0/70", 1e3, "us");
}

} // namespace

int main(int argc, char** argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    return bench::RunAndPrintRatios(argc, argv, PrintRatios);
}
