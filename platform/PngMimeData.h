#pragma once
// Clipboard contents for a picture that is encoded once. QClipboard::setImage
// encodes the picture again for every paste request; this serves "image/png"
// as the stored bytes each time, and "image/bmp" (for applications that ask
// for a bitmap) encoded on its first request and kept. Inside the process the
// picture reads back as a QImage without any decoding.
#include <QByteArray>
#include <QImage>
#include <QMimeData>

namespace qn {

class PngMimeData : public QMimeData {
public:
    // `png` must be `picture` encoded as PNG (see Encode).
    PngMimeData(QImage picture, QByteArray png);

    // The PNG encoding of `picture`; empty when it cannot be encoded.
    static QByteArray Encode(const QImage& picture);

    const QByteArray& Png() const { return png_; }
    const QImage& Picture() const { return picture_; }

    QStringList formats() const override;
    bool hasFormat(const QString& mimeType) const override;

protected:
    QVariant retrieveData(const QString& mimeType, QMetaType type) const override;

private:
    QImage picture_;
    QByteArray png_;
    mutable QByteArray bmp_;
};

} // namespace qn
