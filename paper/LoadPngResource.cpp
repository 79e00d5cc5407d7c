#include "paper/LoadPngResource.h"

#include "host/Log.h"

#include <QFile>
#include <QGuiApplication>
#include <QImageReader>

namespace qn {

QImage PremultiplyPicture(const QImage& picture)
{
    if (picture.isNull())
        return {};
    if (!picture.hasAlphaChannel())
        return picture.convertToFormat(QImage::Format_ARGB32_Premultiplied);

    // The shift by 8 (not a division by 255) is the rule every picture of the
    // program was drawn with; Qt's own conversion would round differently.
    QImage straight = picture.convertToFormat(QImage::Format_ARGB32);
    const int width = straight.width();
    for (int y = 0; y < straight.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(straight.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const QRgb p = line[x];
            const unsigned a = qAlpha(p);
            line[x] = qRgba(int(qRed(p) * a >> 8), int(qGreen(p) * a >> 8), int(qBlue(p) * a >> 8), int(a));
        }
    }
    // Same bits, now declared premultiplied (no conversion happens).
    straight.reinterpretAsFormat(QImage::Format_ARGB32_Premultiplied);
    return straight;
}

namespace {

bool LoadAtScale(QImage& target, int id, int scale)
{
    target = QImage();
    const QString name = scale > 1 ? QStringLiteral(":/png/%1@%2x.png").arg(id).arg(scale) : QStringLiteral(":/png/%1.png").arg(id);
    QFile file(name);
    if (!file.exists()) {
        if (scale > 1)
            return LoadAtScale(target, id, 1);
        Log(48, kLogQuillnote, L"picture resource %d is missing", id);
        return false;
    }
    QImageReader reader(&file, "png");
    // Our resources are PNG: without this the first read loads every image
    // format plugin (and their libraries) to ask it about the file.
    reader.setAutoDetectImageFormat(false);
    QImage decoded = reader.read();
    if (decoded.isNull()) {
        Log(48, kLogQuillnote, L"picture resource %d cannot be decoded: %s", id,
            reader.errorString().toStdWString().c_str());
        return true;
    }
    target = PremultiplyPicture(decoded);
    target.setDevicePixelRatio(scale);
    return true;
}

} // namespace

int ScreenPictureScale()
{
    const auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    return app && app->devicePixelRatio() > 1.0 ? 2 : 1;
}

bool LoadPngResource(QImage& target, int id)
{
    return LoadAtScale(target, id, ScreenPictureScale());
}

bool LoadLetterPngResource(QImage& target, int id)
{
    return LoadAtScale(target, id, 1);
}

QSize PictureSize(const QImage& picture)
{
    return picture.deviceIndependentSize().toSize();
}

QRect PictureRect(const QImage& picture, const QRect& logical)
{
    const qreal ratio = picture.devicePixelRatio();
    if (ratio == 1.0)
        return logical;
    return QRectF(logical.x() * ratio, logical.y() * ratio, logical.width() * ratio, logical.height() * ratio).toRect();
}

} // namespace qn
