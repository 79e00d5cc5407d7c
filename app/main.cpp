#include <QApplication>
#include <QWidget>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QWidget w;
    w.setWindowTitle(QStringLiteral("Quillnote"));
    w.resize(671, 479);
    w.show();
    return app.exec();
}
