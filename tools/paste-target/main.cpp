// paste-target OUT.png: a focused window that prints "focus-in", "focus-out",
// "key <text>" for every key press and, on Ctrl+V, saves the clipboard picture
// to OUT.png and prints "pasted <width>x<height>" (or "pasted none").
#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QWidget>
#include <cstdio>

namespace {

void Say(const QByteArray& line)
{
    std::printf("%s\n", line.constData());
    std::fflush(stdout);
}

class Target : public QWidget {
public:
    explicit Target(QString out) : out_(std::move(out))
    {
        setWindowTitle(QStringLiteral("paste-target"));
        setFocusPolicy(Qt::StrongFocus);
        resize(300, 200);
    }

protected:
    void focusInEvent(QFocusEvent*) override { Say("focus-in"); }
    void focusOutEvent(QFocusEvent*) override { Say("focus-out"); }
    void keyPressEvent(QKeyEvent* event) override
    {
        Say("key " + QKeySequence(event->keyCombination()).toString().toUtf8());
        if (event->key() == Qt::Key_V && (event->modifiers() & Qt::ControlModifier)) {
            const QImage image = QApplication::clipboard()->image();
            if (image.isNull() || !image.save(out_, "png"))
                Say("pasted none");
            else
                Say("pasted " + QByteArray::number(image.width()) + "x" + QByteArray::number(image.height()));
        }
    }

private:
    QString out_;
};

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: paste-target OUT.png\n");
        return 2;
    }
    Target target(QString::fromLocal8Bit(argv[1]));
    target.move(50, 50);
    target.show();
    target.activateWindow();
    target.raise();
    return app.exec();
}
