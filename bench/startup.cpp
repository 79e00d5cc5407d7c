// Start-up to the first painted main window, against a minimal Qt window
// program started the same way in the same run (goal: at most 2x).
// Both print "painted" at their first paint (Quillnote when QN_STARTUP_PROBE
// is set) and are timed from the spawn to that line. Needs an X display.
#include <QApplication>
#include <QElapsedTimer>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstring>

namespace {

class MinimalWindow : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter(this).fillRect(rect(), Qt::white);
        if (!reported_) {
            reported_ = true;
            std::fputs("painted\n", stdout);
            std::fflush(stdout);
            QTimer::singleShot(0, qApp, &QApplication::quit);
        }
    }

private:
    bool reported_ = false;
};

int RunMinimalWindow(int argc, char** argv)
{
    QApplication app(argc, argv);
    MinimalWindow w;
    w.resize(671, 479);
    w.show();
    return app.exec();
}

QString g_self;
QString g_quillnote;

// Milliseconds from the spawn to the "painted" line; negative on failure.
double TimeToFirstPaint(const QString& program, const QStringList& args, const QProcessEnvironment& env)
{
    QProcess p;
    p.setProcessEnvironment(env);
    QElapsedTimer clock;
    clock.start();
    p.start(program, args);
    double ms = -1;
    while (p.waitForReadyRead(20000)) {
        if (p.readAllStandardOutput().contains("painted")) {
            ms = clock.nsecsElapsed() / 1e6;
            break;
        }
    }
    if (!p.waitForFinished(20000))
        p.kill();
    p.waitForFinished(5000);
    return ms;
}

void BM_StartupToFirstPaint(benchmark::State& state)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        state.SkipWithError("needs an X display");
        return;
    }
    QTemporaryDir dir;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_DATA_HOME", dir.filePath("data"));
    env.insert("XDG_CONFIG_HOME", dir.filePath("config"));
    env.insert("XDG_RUNTIME_DIR", dir.path());
    env.insert("QN_STARTUP_PROBE", "1");
    env.remove("QT_QPA_PLATFORM");
    double minimal = 0, quillnote = 0;
    int n = 0;
    for (auto _ : state) {
        const double m = TimeToFirstPaint(g_self, {"--minimal-window"}, env);
        const double q = TimeToFirstPaint(g_quillnote, {}, env);
        if (m < 0 || q < 0) {
            state.SkipWithError("a program did not paint");
            return;
        }
        minimal += m;
        quillnote += q;
        ++n;
        state.SetIterationTime(q / 1000.0);
    }
    state.counters["minimal_ms"] = minimal / n;
    state.counters["quillnote_ms"] = quillnote / n;
    state.counters["ratio"] = quillnote / minimal;
}
BENCHMARK(BM_StartupToFirstPaint)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && std::strcmp(argv[1], "--minimal-window") == 0)
        return RunMinimalWindow(argc, argv);
    QCoreApplication app(argc, argv);
    g_self = QCoreApplication::applicationFilePath();
    g_quillnote = QCoreApplication::applicationDirPath() + "/../app/Quillnote";
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
