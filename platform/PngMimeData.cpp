#include "platform/PngMimeData.h"

#include <QBuffer>
#include <QImageWriter>

namespace qn {

namespace {

const QString kPng = QStringLiteral("image/png");
const QString kBmp = QStringLiteral("image/bmp");
// What QClipboard::image() asks for inside the process.
const QString kQtImage = QStringLiteral("application/x-qt-image");

QByteArray EncodeAs(const QImage& picture, const char* format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    if (!writer.write(picture))
        return {};
    return bytes;
}

} // namespace

PngMimeData::PngMimeData(QImage picture, QByteArray png)
    : picture_(std::move(picture))
    , png_(std::move(png))
{
}

QByteArray PngMimeData::Encode(const QImage& picture)
{
    return picture.isNull() ? QByteArray() : EncodeAs(picture, "png");
}

// application/x-qt-image stays out of the list on purpose: with it, Qt's X11
// clipboard would encode the image again for every image type requested.
QStringList PngMimeData::formats() const
{
    return {kPng, kBmp};
}

bool PngMimeData::hasFormat(const QString& mimeType) const
{
    return mimeType == kPng || mimeType == kBmp;
}

QVariant PngMimeData::retrieveData(const QString& mimeType, QMetaType type) const
{
    if (mimeType == kPng)
        return png_;
    if (mimeType == kBmp) {
        // A bitmap has no alpha: the picture as it would show on an opaque page.
        if (bmp_.isEmpty())
            bmp_ = EncodeAs(picture_.convertToFormat(QImage::Format_RGB32), "bmp");
        return bmp_;
    }
    if (mimeType == kQtImage)
        return picture_;
    return QMimeData::retrieveData(mimeType, type);
}

} // namespace qn
