/*
 * Loads a picture the user chose in two stages. A header read refuses missing, unreadable or
 * oversized files before anything is decoded. A decode at a power-of-two reduction then gives a
 * normalised working copy. At reuses Decode to read the file again at the exact size a saved paper
 * needs. Each decode installs a Qt message handler while a global mutex is held, so a JPEG
 * decoder's "premature end" warning marks the result as truncated, and it is then refused like a
 * failed decode.
 */
#include "paper/ImportPicture.h"

#include "host/Log.h"

#include <QFileInfo>
#include <QImageReader>
#include <QMutex>
#include <cstdio>

namespace qn {

namespace {

// libjpeg reports a truncated file only as a warning and hands back grey rows;
// the warning is what tells a cut-off photo from a whole one.
QMutex g_warningMutex;
// The handler that was installed before the watch. Warnings are forwarded to it, and the watch's
// destructor puts it back.
QtMessageHandler g_previousHandler = nullptr;
bool g_truncated = false;

void WatchDecoderWarnings(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    // "Premature end of JPEG file" or "Corrupt JPEG data: premature end of data segment".
    if (message.contains(QLatin1String("premature end"), Qt::CaseInsensitive))
        g_truncated = true;
    // Forwarding keeps the warning visible to the earlier handler. With no earlier handler, it is
    // printed to stderr in Qt's format.
    if (g_previousHandler)
        g_previousHandler(type, context, message);
    else
        std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
}

class TruncationWatch {
public:
    // The handler and the flag are process-wide, so the mutex is held for the whole watch. The
    // flag is cleared first so that a warning from an earlier decode does not carry over.
    TruncationWatch() : lock_(&g_warningMutex)
    {
        g_truncated = false;
        g_previousHandler = qInstallMessageHandler(WatchDecoderWarnings);
    }
    ~TruncationWatch() { qInstallMessageHandler(g_previousHandler); }
    bool Truncated() const { return g_truncated; }

private:
    QMutexLocker<QMutex> lock_;
};

QSize Upright(QSize size, QImageIOHandler::Transformations t)
{
    // Any transformation that includes the 90-degree bit swaps the sides: a photo stored as 4000 x
    // 3000 with such an orientation is 3000 x 4000 upright.
    return (t & QImageIOHandler::TransformationRotate90) ? size.transposed() : size;
}

// Reads at `scaled` (in upright pixels; empty: full size). Null on failure.
QImage Decode(const QString& path, QSize scaled, QString& error, bool& truncated)
{
    QImageReader reader(path);
    reader.setAutoTransform(true);
    reader.setAllocationLimit(ImportPicture::kDecoderMegabytes);
    if (scaled.isValid()) {
        // The reader scales before it rotates.
        reader.setScaledSize(Upright(scaled, reader.transformation()));
    }
    TruncationWatch watch;
    QImage image = reader.read();
    // The flag is read while the watch is still alive, before its destructor restores the previous
    // handler.
    truncated = watch.Truncated();
    if (image.isNull())
        error = reader.errorString();
    return image;
}

QImage Normalised(const QImage& image)
{
    return image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied
                                                          : QImage::Format_RGB32);
}

} // namespace

ImportPicture ImportPicture::Load(const QString& path, int workingSide)
{
    ImportPicture picture;
    picture.path_ = path;
    const std::wstring widePath = path.toStdWString();
    if (!QFileInfo(path).isFile()) {
        picture.status_ = Status::Missing;
        Log(48, kLogQuillnote, L"import: %s is gone", widePath.c_str());
        return picture;
    }

    QSize full;
    {
        QImageReader header(path);
        header.setAutoTransform(true);
        full = Upright(header.size(), header.transformation());
        // canRead fails on an unknown format. A header that gives no size, or an empty one, counts
        // as not a picture.
        if (!header.canRead() || !full.isValid() || full.isEmpty()) {
            picture.status_ = Status::NotPicture;
            picture.detail_ = header.errorString();
            Log(48, kLogQuillnote, L"import: %s is not a readable picture (%s)", widePath.c_str(),
                picture.detail_.toStdWString().c_str());
            return picture;
        }
    }
    picture.size_ = full;
    // The test is >=, so a side of exactly 20000 is refused too.
    if (full.width() >= kMaxSide || full.height() >= kMaxSide) {
        picture.status_ = Status::TooLarge;
        Log(48, kLogQuillnote, L"import: %s refused, %d x %d is too large", widePath.c_str(), full.width(),
            full.height());
        return picture;
    }

    // Halved until it fits: a JPEG then decodes straight at that size (the
    // decoder's own 1/2, 1/4, 1/8 scaling), with no resampling after it.
    QSize scaled;
    int divisor = 1;
    // For example, 5000 x 3000 with workingSide 2048: 5000 > 2048 gives 2, 5000 > 4096 gives 4,
    // and 5000 <= 8192 stops there, so the request is 1250 x 750.
    while (std::max(full.width(), full.height()) > workingSide * divisor)
        divisor *= 2;
    if (divisor > 1)
        scaled = QSize((full.width() + divisor - 1) / divisor, (full.height() + divisor - 1) / divisor);
    bool truncated = false;
    const QImage decoded = Decode(path, scaled, picture.detail_, truncated);
    // A truncated decode may still return an image, padded with grey rows, so it is refused even
    // when the image is not null.
    if (decoded.isNull() || truncated) {
        picture.status_ = Status::NotPicture;
        if (truncated)
            picture.detail_ = QStringLiteral("truncated");
        Log(48, kLogQuillnote, L"import: %s cannot be decoded (%s)", widePath.c_str(),
            picture.detail_.toStdWString().c_str());
        return picture;
    }
    picture.working_ = Normalised(decoded);
    picture.hasAlpha_ = picture.working_.hasAlphaChannel();
    picture.status_ = Status::Ok;
    return picture;
}

QImage ImportPicture::At(QSize size) const
{
    if (working_.isNull())
        return {};
    // The request is never larger than the original and never smaller than 1 x 1.
    size = size.boundedTo(size_).expandedTo(QSize(1, 1));
    // The working copy has enough pixels, so it is scaled down smoothly with no file access.
    if (working_.width() >= size.width() && working_.height() >= size.height())
        return working_.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // More pixels than the view's copy has: decode the file again, unless that
    // would pass the decoder's bound (the caller then stretches the copy).
    if (qint64(size.width()) * size.height() * 4 > qint64(kDecoderMegabytes) * 1024 * 1024)
        return working_;
    QString error;
    bool truncated = false;
    // For the full size, an invalid QSize is passed, so the decoder reads at its native size with
    // no scaling request.
    const QImage decoded = Decode(path_, size == size_ ? QSize() : size, error, truncated);
    if (decoded.isNull() || truncated) {
        Log(48, kLogQuillnote, L"import: %s no longer decodes (%s), using the view's copy",
            path_.toStdWString().c_str(), error.toStdWString().c_str());
        return working_;
    }
    return Normalised(decoded);
}

QString ImportPicture::Message() const
{
    switch (status_) {
    case Status::Ok:
        return {};
    case Status::Missing:
        return QStringLiteral("找不到图片文件“%1”，它可能已被移动或删除。").arg(QFileInfo(path_).fileName());
    case Status::NotPicture:
        return QStringLiteral("无法读取图片文件“%1”：文件已损坏，或者不是支持的图片格式（PNG、JPEG、BMP、TIFF、WebP）。")
            .arg(QFileInfo(path_).fileName());
    case Status::TooLarge:
        return QStringLiteral("图片太大（%1 × %2 像素）。请选择长和宽都小于 %3 像素的图片。")
            .arg(size_.width())
            .arg(size_.height())
            .arg(kMaxSide);
    }
    return {};
}

} // namespace qn
