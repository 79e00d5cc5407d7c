#pragma once
// Picture files for the tests: a plain PNG, and files as cameras and damaged
// disks make them (a JPEG carrying an EXIF orientation, a PNG whose header
// claims any size).
#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageWriter>
#include <string>

namespace qn::test {

inline QByteArray Encode(const QImage& image, const char* format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.write(image);
    return bytes;
}

// A width x height PNG of one colour, as bytes.
inline std::string PlainPng(int width, int height, QColor fill = QColor(250, 240, 220))
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(fill);
    return Encode(image, "png").toStdString();
}

// `image` stored as it is, with an EXIF APP1 segment naming `orientation`
// (6: the viewer turns it 90 degrees clockwise).
inline QByteArray JpegWithOrientation(const QImage& image, int orientation)
{
    QByteArray jpeg = Encode(image, "jpeg");
    const unsigned char app1[] = {
        0xFF, 0xE1, 0x00, 0x22, 'E', 'x', 'i', 'f', 0, 0,         // APP1, length 34, "Exif\0\0"
        'M', 'M', 0x00, 0x2A, 0x00, 0x00, 0x00, 0x08,             // big-endian TIFF header, IFD at 8
        0x00, 0x01,                                               // one entry
        0x01, 0x12, 0x00, 0x03, 0x00, 0x00, 0x00, 0x01,           // Orientation, SHORT, count 1
        0x00, static_cast<unsigned char>(orientation), 0x00, 0x00,
        0x00, 0x00, 0x00, 0x00,                                   // no next IFD
    };
    jpeg.insert(2, reinterpret_cast<const char*>(app1), sizeof app1);
    return jpeg;
}

inline quint32 Crc32(const char* data, int size)
{
    quint32 crc = 0xFFFFFFFFu;
    for (int i = 0; i < size; ++i) {
        crc ^= static_cast<unsigned char>(data[i]);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// A valid PNG of one pixel whose header then claims width x height.
inline QByteArray PngClaiming(int width, int height)
{
    QImage one(1, 1, QImage::Format_RGB32);
    one.fill(Qt::white);
    QByteArray png = Encode(one, "png");
    // IHDR data starts at 16: width, height (big endian); its CRC follows the 13 data bytes.
    auto put32 = [&](int at, quint32 v) {
        for (int i = 0; i < 4; ++i)
            png[at + i] = char((v >> (24 - 8 * i)) & 0xFF);
    };
    put32(16, quint32(width));
    put32(20, quint32(height));
    const quint32 crc = Crc32(png.constData() + 12, 17);
    put32(29, crc);
    return png;
}

} // namespace qn::test
