// Build tool: renders one SVG picture source to a PNG at the size the source
// declares, or at that size times --scale S, or at exactly --size WxH.
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <cstdio>

int main(int argc, char** argv)
{
    // Either the two paths alone, or the two paths plus one option and its value.
    if (argc != 3 && argc != 5) {
        std::fprintf(stderr, "usage: %s IN.svg OUT.png [--scale S | --size WxH]\n", argv[0]);
        return 2;
    }
    QGuiApplication app(argc, argv); // fonts for captions drawn as SVG text
    // SVG text that asks for the Song face under either of its names is drawn with the substitute
    // font instead.
    QFont::insertSubstitution(QStringLiteral("SimSun"), QStringLiteral("AR PL UMing CN"));
    QFont::insertSubstitution(QStringLiteral("宋体"), QStringLiteral("AR PL UMing CN"));
    QSvgRenderer renderer(QString::fromLocal8Bit(argv[1]));
    if (!renderer.isValid()) {
        std::fprintf(stderr, "%s: not a valid SVG\n", argv[1]);
        return 1;
    }
    // Taken from the svg element's width and height; empty when they are not declared.
    QSize size = renderer.defaultSize();
    if (size.isEmpty()) {
        std::fprintf(stderr, "%s: the <svg> element must declare width and height\n", argv[1]);
        return 1;
    }
    if (argc == 5) {
        const QString option = QString::fromLatin1(argv[3]), value = QString::fromLatin1(argv[4]);
        bool ok = false;
        if (option == QLatin1String("--scale")) {
            const double scale = value.toDouble(&ok);
            // Scale must be above zero and at most 16; a 24x24 source at 1.5 gives 36x36.
            ok = ok && scale > 0 && scale <= 16;
            size = QSize(qRound(size.width() * scale), qRound(size.height() * scale));
        } else if (option == QLatin1String("--size")) {
            const QStringList wh = value.split(u'x');
            bool okHeight = false;
            if (wh.size() == 2)
                size = QSize(wh[0].toInt(&ok), wh[1].toInt(&okHeight));
            // Both parts must be integers, neither side empty or over 4096; an unknown option
            // leaves ok false.
            ok = ok && okHeight && !size.isEmpty() && size.width() <= 4096 && size.height() <= 4096;
        }
        if (!ok) {
            std::fprintf(stderr, "%s: bad size option %s %s\n", argv[1], argv[3], argv[4]);
            return 2;
        }
    }
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    // Starts transparent so areas the SVG leaves undrawn stay clear.
    image.fill(Qt::transparent);
    {
        // Scoped so the painter ends before the image is converted and saved.
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        renderer.render(&p, QRectF(QPointF(0, 0), QSizeF(size)));
    }
    // Converted from premultiplied to straight alpha before it is written as PNG.
    if (!image.convertToFormat(QImage::Format_ARGB32).save(QString::fromLocal8Bit(argv[2]), "PNG")) {
        std::fprintf(stderr, "%s: cannot write\n", argv[2]);
        return 1;
    }
    return 0;
}
