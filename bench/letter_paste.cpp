// Serving pastes: ten paste requests for image/png from another X client
// (xclip) after one copy, against one PNG encode of the same letter, in the
// same run (goal: ten requests cost at most 1.2 encodes). For scale, the same
// ten requests when the clipboard holds the letter through QClipboard::setImage,
// which encodes it again for every request, and ten xclip runs that ask only for
// TARGETS (xclip's own cost). Wall time (the requests are answered
// by another process), median of five rounds; needs an X display.
#include "bench/LetterWorld.h"
#include "platform/PngMimeData.h"

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

using namespace qn;

constexpr int kRequests = 10;
constexpr int kRounds = 5;

double MedianMs(const std::function<void()>& work)
{
    std::vector<double> ms;
    for (int r = 0; r < kRounds; ++r) {
        QElapsedTimer clock;
        clock.start();
        work();
        ms.push_back(double(clock.nsecsElapsed()) / 1e6);
    }
    std::sort(ms.begin(), ms.end());
    return ms[ms.size() / 2];
}

// One request, answered by this process's event loop while xclip waits.
qsizetype PasteRequest(const char* target = "image/png")
{
    QProcess xclip;
    QEventLoop loop;
    QObject::connect(&xclip, &QProcess::finished, &loop, &QEventLoop::quit);
    QObject::connect(&xclip, &QProcess::errorOccurred, &loop, &QEventLoop::quit);
    xclip.start(QStringLiteral("xclip"), {"-selection", "clipboard", "-t", QString::fromLatin1(target), "-o"});
    loop.exec();
    return xclip.readAllStandardOutput().size();
}

bool TenRequests(qsizetype expected)
{
    bool whole = true;
    for (int i = 0; i < kRequests; ++i)
        whole = PasteRequest() == expected && whole;
    return whole;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::fprintf(stderr, "bench_letter_paste needs an X display\n");
        return 0;
    }
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    bench::LetterWorld world;
    QClipboard* clipboard = QGuiApplication::clipboard();

    for (int paper : bench::kPapers) {
        world.Select(paper);
        const QImage letter = world.preview->OpaqueLetterPicture();
        QByteArray png;
        const double encodeMs = MedianMs([&] { png = PngMimeData::Encode(letter); });

        world.preview->CopyToClipboard();
        bool whole = true;
        const double servedMs = MedianMs([&] { whole = TenRequests(png.size()) && whole; });
        // What ten xclip runs cost without a picture: its start and the X round trips.
        const double xclipMs = MedianMs([&] {
            for (int i = 0; i < kRequests; ++i)
                PasteRequest("TARGETS");
        });

        clipboard->setImage(letter);
        const double setImageMs = MedianMs([&] { PasteRequest(); });

        std::printf("paper %d (PNG %lld KiB): one PNG encode %7.2f ms | %d paste requests %7.2f ms (ratio %.2f, goal <= 1.20)%s"
                    " | %d xclip runs asking only TARGETS %7.2f ms | through setImage: one request %7.2f ms\n",
                    paper, static_cast<long long>(png.size() / 1024), encodeMs, kRequests, servedMs, servedMs / encodeMs,
                    whole ? "" : " INCOMPLETE DATA", kRequests, xclipMs, setImageMs);
    }
    clipboard->clear();
    return 0;
}
