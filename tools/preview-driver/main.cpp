// preview-driver: the letter preview alone, in a borderless always-on-top
// window that never takes the keyboard focus, with three sample characters.
// Commands on standard input, one per line, each answered on standard output:
//   where         -> "at X Y" (the preview's top-left corner on the screen)
//   copy | send   -> "copied" | "sent <result>"   (copy-and-send pastes)
//   save PATH     -> "saved 1|0"
//   quit          -> leaves; the clipboard goes to the keeper: "kept <pid>"
#include "letter/CPreview.h"

#include <QApplication>
#include <QSocketNotifier>
#include <QTextStream>
#include <cstdio>
#include <unistd.h>

namespace {

InkStrokeList SampleCharacter(int seed)
{
    InkStrokeList strokes;
    for (int s = 0; s < 3; ++s) {
        InkStroke stroke;
        for (int i = 0; i < 20; ++i)
            stroke.push_back({100 + 20 * i + 10 * seed, 150 + 120 * s + 3 * i, 2});
        strokes.push_back(stroke);
    }
    return strokes;
}

void Say(const QString& line)
{
    std::printf("%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    auto* preview = new qn::CPreview;
    preview->setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                            Qt::WindowDoesNotAcceptFocus);
    preview->setAttribute(Qt::WA_ShowWithoutActivating);
    for (int c = 0; c < 3; ++c)
        preview->Add(SampleCharacter(c));
    preview->move(600, 100);
    preview->show();

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[1024];
        const ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer - 1);
        if (n <= 0) {
            app.quit();
            return;
        }
        const QStringList lines = QString::fromUtf8(buffer, int(n)).split('\n', Qt::SkipEmptyParts);
        for (const QString& line : lines) {
            if (line == QLatin1String("where")) {
                const QPoint p = preview->mapToGlobal(QPoint(0, 0));
                Say(QStringLiteral("at %1 %2").arg(p.x()).arg(p.y()));
            } else if (line == QLatin1String("copy")) {
                preview->CopyToClipboard();
                Say(QStringLiteral("copied"));
            } else if (line == QLatin1String("send")) {
                Say(QStringLiteral("sent %1").arg(qn::PasteSender::Describe(preview->CopyAndSend())));
            } else if (line.startsWith(QLatin1String("save "))) {
                Say(QStringLiteral("saved %1").arg(preview->WritePng(line.mid(5)) ? 1 : 0));
            } else if (line == QLatin1String("quit")) {
                app.quit();
            }
        }
    });
    Say(QStringLiteral("ready"));
    const int code = app.exec();
    const qn::ClipboardKeeper::Result kept = preview->KeepClipboardAfterExit();
    Say(QStringLiteral("kept %1 %2").arg(preview->ClipboardKeeperPid()).arg(qn::ClipboardKeeper::Describe(kept)));
    delete preview;
    return code;
}
