// Serving pastes: what answering ten paste requests for image/png from another
// X client (xclip) after one copy costs this process, against one PNG encode of
// the same letter, in the same run (goal: ten answers cost at most 1.2
// encodes). Both as CPU time of this process (all its threads): the requests
// come from a shell started before any clock runs, so neither xclip's start-up
// nor the start of a process is counted. For scale: the wall times (ten
// requests wait mostly for ten xclip start-ups: ten xclip runs that ask only
// for TARGETS show that part), and the CPU of one request when the clipboard
// holds the letter through QClipboard::setImage, which encodes it again for
// every request. Median of five rounds; needs an X display.
#include "bench/LetterWorld.h"
#include "platform/PngMimeData.h"

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <vector>

namespace {

using namespace qn;

constexpr int kRequests = 10;
constexpr int kRounds = 5;

struct Cost {
    double cpuMs = 0;   // this process, all threads
    double wallMs = 0;
};

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

Cost MedianCost(const std::function<void()>& work)
{
    std::vector<double> cpu;
    std::vector<double> wall;
    for (int r = 0; r < kRounds; ++r) {
        QElapsedTimer clock;
        const std::clock_t start = std::clock();
        clock.start();
        work();
        wall.push_back(double(clock.nsecsElapsed()) / 1e6);
        cpu.push_back(double(std::clock() - start) * 1000.0 / CLOCKS_PER_SEC);
    }
    return {Median(cpu), Median(wall)};
}

// The other X client: a shell that, for each line "TARGET COUNT" it reads, runs
// `xclip -o` COUNT times and prints the size of each answer, then "done". This
// process only answers the requests (and reads a few short lines).
class Requester {
public:
    Requester()
    {
        shell_.start(QStringLiteral("sh"), {QStringLiteral("-c"), QString::fromLatin1(kScript)});
        shell_.waitForStarted();
    }
    ~Requester()
    {
        shell_.closeWriteChannel();
        if (!shell_.waitForFinished(5000))
            shell_.kill();
    }

    // The sizes of the answers to `count` requests for `target`; they are
    // answered by this process's event loop while the shell waits.
    std::vector<qsizetype> Run(const char* target, int count)
    {
        std::vector<qsizetype> sizes;
        QEventLoop loop;
        bool finished = false;
        const auto readLines = [&] {
            while (shell_.canReadLine()) {
                const QByteArray line = shell_.readLine().trimmed();
                if (line == "done")
                    finished = true;
                else
                    sizes.push_back(line.toLongLong());
            }
            if (finished)
                loop.quit();
        };
        const auto output = QObject::connect(&shell_, &QProcess::readyReadStandardOutput, &loop, readLines);
        const auto ended = QObject::connect(&shell_, &QProcess::finished, &loop, &QEventLoop::quit);
        shell_.write(QByteArray(target) + ' ' + QByteArray::number(count) + '\n');
        loop.exec();
        QObject::disconnect(output);
        QObject::disconnect(ended);
        return sizes;
    }

private:
    static constexpr const char* kScript = R"(
while read target count; do
  i=0
  while [ "$i" -lt "$count" ]; do
    xclip -selection clipboard -t "$target" -o | wc -c
    i=$((i + 1))
  done
  echo done
done)";
    QProcess shell_;
};

bool AllOfSize(const std::vector<qsizetype>& sizes, qsizetype expected)
{
    return sizes.size() == size_t(kRequests) &&
           std::all_of(sizes.begin(), sizes.end(), [&](qsizetype s) { return s == expected; });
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
    Requester requester;

    for (int paper : bench::kPapers) {
        world.Select(paper);
        const QImage letter = world.preview->OpaqueLetterPicture();
        QByteArray png;
        const Cost encode = MedianCost([&] { png = PngMimeData::Encode(letter); });

        world.preview->CopyToClipboard();
        bool whole = true;
        const Cost served = MedianCost([&] { whole = AllOfSize(requester.Run("image/png", kRequests), png.size()) && whole; });
        const Cost targets = MedianCost([&] { requester.Run("TARGETS", kRequests); });

        clipboard->setImage(letter);
        const Cost setImage = MedianCost([&] { requester.Run("image/png", 1); });

        std::printf("paper %d (PNG %lld KiB): one PNG encode %7.2f ms CPU | answering %d paste requests %7.2f ms CPU "
                    "(ratio %.2f, goal <= 1.20)%s | through setImage: one request %7.2f ms CPU\n"
                    "    wall, for scale: encode %7.2f ms | %d paste requests %7.2f ms (ratio %.2f) | "
                    "%d xclip runs asking only TARGETS %7.2f ms (answering them %5.2f ms CPU)\n",
                    paper, static_cast<long long>(png.size() / 1024), encode.cpuMs, kRequests, served.cpuMs,
                    served.cpuMs / encode.cpuMs, whole ? "" : " INCOMPLETE DATA", setImage.cpuMs, encode.wallMs, kRequests,
                    served.wallMs, served.wallMs / encode.wallMs, kRequests, targets.wallMs, targets.cpuMs);
    }
    clipboard->clear();
    return 0;
}
