// Share latency on loopback: from the menu pick (the preview's share command)
// to what the user sees, through the upload dialog and the worker:
//   ShareToBrowser  新浪微博: the share page address handed to the browser
//   ShareToPhone    发送到手机: the WeChat dialog with its QR code painted
// against the same work done by hand in the same run, PlainUpload: writing
// the letter PNG plus one `curl` command-line upload of that file to the same
// service (goal: ratio at most 1.3). Wall time, since the waiting is the
// point; every side talks to one in-process upload service. Runs offscreen.
#include "CpuTimes.h"
#include "letter/CPreview.h"
#include "paper/CLetterConfig.h"
#include "platform/MessageRegistry.h"
#include "relay/RelayLog.h"
#include "relay/RelayServer.h"
#include "relay/UploadService.h"
#include "share/CUploadDialog.h"
#include "share/CWeixinDialog.h"
#include "share/PictureUploader.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <functional>
#include <memory>

namespace {

constexpr int kSinaCommand = 178;
constexpr int kPhoneCommand = 181;

bool WaitFor(const std::function<bool()>& condition, int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// The upload service and a preview wired to it, shared by the benchmarks.
struct World {
    QTemporaryDir dir;
    std::unique_ptr<qn::relay::RelayServer> service;
    std::string host;
    std::unique_ptr<qn::CLetterConfig> config;
    std::unique_ptr<qn::CPreview> preview;
    std::unique_ptr<qn::MessagePort> mainWindow;
    QElapsedTimer clock;
    qint64 doneAt = -1;   // when the browser was asked or the WeChat dialog painted

    bool Start()
    {
        qn::relay::RelayLog::SetQuiet(true);
        qputenv("XDG_DATA_HOME", dir.filePath("data").toUtf8());
        qputenv("XDG_CONFIG_HOME", dir.filePath("config").toUtf8());
        qn::relay::RelayServer::Options options;
        options.upload.storeFolder = dir.filePath("store").toStdString();
        options.upload.rate.burst = 1e9;
        options.upload.store.quotaBytes = 1ull << 30;
        service = std::make_unique<qn::relay::RelayServer>(options);
        if (!service->Start("127.0.0.1", 0))
            return false;
        host = "127.0.0.1:" + std::to_string(service->Port());

        qn::CLetterConfig::Locations where = qn::CLetterConfig::DefaultLocations();
        where.executablePath = dir.filePath("bin/Quillnote").toStdString();
        config = std::make_unique<qn::CLetterConfig>(where);
        preview = std::make_unique<qn::CPreview>(nullptr, config.get());
        preview->Uploader().SetHosts([this] { return qn::PictureUploader::Hosts{host, host}; });
        preview->Uploader().SetUrlOpener([this](const std::string&) { doneAt = clock.nsecsElapsed(); });
        // The main window's part: end the upload dialog, show the WeChat dialog.
        mainWindow = std::make_unique<qn::MessagePort>([this](std::uint32_t m, qn::WPARAM w, qn::LPARAM) {
            if (m == qn::UM_UPLOAD_FINISHED && preview->UploadDialog()) {
                preview->UploadDialog()->done(qn::CUploadDialog::kFinished);
            } else if (m == qn::UM_SHOW_WEIXIN) {
                qn::CWeixinDialog dialog(nullptr, qn::WParamOf(qn::UM_SHOW_WEIXIN, w));
                dialog.show();
                benchmark::DoNotOptimize(dialog.grab());
                doneAt = clock.nsecsElapsed();
            }
            return qn::LRESULT(0);
        });
        preview->SetNotifyPort(mainWindow.get());
        return true;
    }
    ~World() { qn::relay::RelayLog::SetQuiet(false); }
};

World* g_world = nullptr;

// One share from the menu pick until the user sees its end; false when it never comes.
bool ShareOnce(World& w, int command, double* seconds)
{
    w.doneAt = -1;
    w.clock.start();
    w.preview->Share(command);
    if (!WaitFor([&] { return w.doneAt >= 0; }, 30000))
        return false;
    *seconds = double(w.doneAt) / 1e9;
    return true;
}

// Writing the letter PNG and uploading it with the curl program; false when the upload fails.
bool PlainUploadOnce(World& w, double* seconds)
{
    const QString path = w.dir.filePath("manual.png");
    const QString url = QString::fromStdString("http://" + w.host) + QString::fromUtf8(qn::relay::UploadService::kUploadPath);
    const QString checkcode = QString::fromStdString(qn::relay::UploadService::CheckCode("manual.png"));
    QElapsedTimer clock;
    clock.start();
    w.preview->WritePng(path);
    QProcess curl;
    curl.start("curl", {"-s", "--noproxy", "*", "-H", "Expect:", "-F", "apid=qnpict", "-F", "checkcode=" + checkcode,
                        "-F", "type=image", "-F", "file=@" + path, url});
    curl.waitForFinished(30000);
    *seconds = double(clock.nsecsElapsed()) / 1e9;
    return curl.readAllStandardOutput().contains("\"code\":0");
}

void Share(benchmark::State& state, int command)
{
    double seconds = 0;
    for (auto _ : state) {
        if (!ShareOnce(*g_world, command, &seconds)) {
            state.SkipWithError("the share did not reach the user");
            return;
        }
        state.SetIterationTime(seconds);
    }
}

void ShareToBrowser(benchmark::State& state) { Share(state, kSinaCommand); }
void ShareToPhone(benchmark::State& state) { Share(state, kPhoneCommand); }

void PlainUpload(benchmark::State& state)
{
    double seconds = 0;
    for (auto _ : state) {
        if (!PlainUploadOnce(*g_world, &seconds)) {
            state.SkipWithError("the curl upload failed");
            return;
        }
        state.SetIterationTime(seconds);
    }
}

BENCHMARK(PlainUpload)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(ShareToBrowser)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(ShareToPhone)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

void PrintRatios(const qn::bench::CpuTimes& times)
{
    for (const char* ours : {"ShareToBrowser", "ShareToPhone"}) {
        double o = 0, b = 0;
        if (times.Pair(ours, "PlainUpload", o, b, qn::bench::CpuTimes::Clock::Real))
            std::printf("%s vs writing the PNG + one curl upload (wall time): %.1f ms against %.1f ms   ratio %.2f (goal <= 1.3)\n",
                        ours, o / 1e6, b / 1e6, o / b);
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (QStandardPaths::findExecutable("curl").isEmpty()) {
        std::fprintf(stderr, "bench_share_latency needs curl\n");
        return 1;
    }
    World world;
    if (!world.Start()) {
        std::fprintf(stderr, "the upload service did not start\n");
        return 1;
    }
    g_world = &world;
    // First use of the dialogs, fonts and pictures is not what is measured.
    double ignored = 0;
    if (!ShareOnce(world, kSinaCommand, &ignored) || !ShareOnce(world, kPhoneCommand, &ignored) || !PlainUploadOnce(world, &ignored)) {
        std::fprintf(stderr, "a share or the curl upload failed\n");
        return 1;
    }
    return qn::bench::RunAndPrintRatios(argc, argv, PrintRatios);
}
