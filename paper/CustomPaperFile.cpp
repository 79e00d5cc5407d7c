/*
 * Names a custom paper's file from a time, renders the placed import picture onto a fresh 560 x
 * 732 image, and writes that image as PNG. RenderCustomPaper reads only the placement's OutputRect
 * and the picture's At, so the placement must be final before the paper is rendered.
 */
#include "paper/CustomPaperFile.h"

#include "host/AtomicFile.h"
#include "host/Log.h"
#include "paper/ImportPicture.h"
#include "paper/ImportPlacement.h"

#include <QBuffer>
#include <QImageWriter>
#include <QPainter>
#include <cstdio>

namespace qn {

std::string CustomPaperFileName(const SystemTime& t)
{
    char name[64];
    // Fixed-width, zero-padded fields in year-to-millisecond order give every name the same
    // length, so sorting the names by text also sorts them by time.
    std::snprintf(name, sizeof name, "%04d%02d%02d%02d%02d%02d%03d.png", t.year, t.month, t.day, t.hour, t.minute,
                  t.second, t.milliseconds);
    return name;
}

QImage RenderCustomPaper(const ImportPicture& picture, const ImportPlacement& placement)
{
    const QSize paper(ImportPlacement::kPaperWidth, ImportPlacement::kPaperHeight);
    const bool alpha = picture.HasAlpha();
    QImage out(paper, alpha ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
    out.fill(alpha ? Qt::transparent : Qt::white);
    const QRect target = placement.OutputRect();
    // Only the overlap with the paper matters: a picture dragged wholly off the paper leaves just
    // the filled background.
    const QRect visible = target.intersected(QRect(QPoint(0, 0), paper));
    if (visible.isEmpty() || picture.Working().isNull())
        return out;
    // The source at exactly the drawn size: drawn 1:1, decoded from the file
    // again when the view's copy is too small for it.
    const QImage source = picture.At(target.size());
    QPainter painter(&out);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // drawImage scales the source to the target, and the parts of the target outside the paper are
    // clipped.
    painter.drawImage(target, source);
    return out;
}

bool WritePngFile(const QImage& image, const std::string& path)
{
    // The PNG is encoded into memory first, so an encoder failure returns before any file is
    // touched.
    QByteArray bytes;
    {
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "png");
        if (!writer.write(image)) {
            Log(48, kLogQuillnote, L"cannot encode %S: %s", path.c_str(), writer.errorString().toStdWString().c_str());
            return false;
        }
    }
    return WriteFileAtomically(path, [&](std::FILE* stream) {
        // A short write makes the callback fail, so a partial PNG is never renamed into place.
        return std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream) == size_t(bytes.size());
    });
}

} // namespace qn
