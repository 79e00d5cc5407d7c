/*
 * Each paper has three slots. A slot holds a resource id still to decode, a decoded image, or a
 * background decode under way. Decoded turns whichever of these is present into the image and
 * clears the id, so the work happens only once. Built-in papers fill their slots with ids through
 * SetResources. Custom papers get ready images through SetPictures, which LoadCustomPaper calls
 * after a size-checked decode.
 */
#include "paper/PaperInfo.h"

#include "host/Log.h"
#include "paper/LoadPngResource.h"
#include "platform/Utf16.h"

#include <QFile>
#include <QImageReader>
#include <QPainter>

namespace qn {

namespace {

// Custom papers are written at 560 x 732; anything far beyond that is not ours.
constexpr int kMaxCustomSide = 4096;

QImage MakeThumbnail(const QImage& picture)
{
    // The thumbnail uses the top-left square on the shorter side: a 560 x 732 paper gives its top
    // 560 x 560, shrunk to 30 x 30.
    const int side = std::min(picture.width(), picture.height());
    QImage thumbnail(30, 30, QImage::Format_ARGB32_Premultiplied);
    // Transparent parts of the picture come out black, as on an opaque bitmap.
    thumbnail.fill(Qt::black);
    QPainter painter(&thumbnail);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRect(0, 0, 30, 30), picture, QRect(0, 0, side, side));
    return thumbnail;
}

} // namespace

void PaperInfo::SetResources(int horizontalId, int verticalId, int thumbnailId)
{
    horizontal_ = {horizontalId, {}, {}};
    verticalIsHorizontal_ = verticalId == horizontalId;
    // With a shared id, the vertical slot stays empty, and PictureSlot sends layout 0 to the
    // horizontal slot.
    vertical_ = {verticalIsHorizontal_ ? 0 : verticalId, {}, {}};
    thumbnail_ = {thumbnailId, {}, {}};
}

void PaperInfo::SetPictures(const QImage& picture, const QImage& thumbnail)
{
    horizontal_ = {0, picture, {}};
    vertical_ = {};
    verticalIsHorizontal_ = true;
    thumbnail_ = {0, thumbnail, {}};
}

const QImage& PaperInfo::Decoded(Slot& slot)
{
    if (slot.pending.valid()) {
        // get() waits for the prefetch to finish and leaves the future invalid, so later calls
        // return the stored image.
        slot.image = slot.pending.get();
        slot.id = 0;
    } else if (slot.id) {
        LoadLetterPngResource(slot.image, slot.id);   // a failure is logged once and stays null
        slot.id = 0;
    }
    return slot.image;
}

const QImage& PaperInfo::Horizontal() const { return Decoded(horizontal_); }
const QImage& PaperInfo::Vertical() const { return Decoded(PictureSlot(0)); }

QSize PaperInfo::PictureSize(int layout) const
{
    const Slot& slot = PictureSlot(layout);
    // While the id is still set, even during a prefetch, the size comes from the PNG header and no
    // pixels are decoded.
    if (!slot.id)
        return slot.image.size();
    // This is the 1x resource name, the one LoadLetterPngResource reads.
    QFile file(QStringLiteral(":/png/%1.png").arg(slot.id));
    QImageReader reader(&file, "png");
    reader.setAutoDetectImageFormat(false);   // as LoadPngResource reads it
    return reader.size();
}

void PaperInfo::Prefetch(int layout)
{
    Slot& slot = PictureSlot(layout);
    // A slot that is already decoded or already being prefetched is left alone, so a running
    // decode is never replaced.
    if (!slot.id || slot.pending.valid())
        return;
    // The id is captured by value. The slot keeps its id until Decoded collects the result.
    slot.pending = std::async(std::launch::async, [id = slot.id] {
        QImage image;
        LoadLetterPngResource(image, id);
        return image;
    });
}
const QImage& PaperInfo::Thumbnail() const { return Decoded(thumbnail_); }

bool LoadCustomPaper(const std::string& path, PaperInfo& record)
{
    // These are reset first, so every failure path returns with valid 0.
    record.valid = 0;
    record.name = kCustomPaperName;
    const std::wstring widePath = Utf8ToWide(path);

    QImageReader reader(QString::fromStdString(path));
    const QSize size = reader.size();
    // When the header gives no size, read() alone decides whether the file loads.
    if (size.isValid() && (size.width() > kMaxCustomSide || size.height() > kMaxCustomSide)) {
        Log(48, kLogQuillnote, L"custom paper %s refused: %d x %d is too large", widePath.c_str(),
            size.width(), size.height());
        return false;
    }
    const QImage decoded = reader.read();
    if (decoded.isNull() || decoded.width() < 1 || decoded.height() < 1) {
        Log(48, kLogQuillnote, L"custom paper %s cannot be loaded: %s", widePath.c_str(),
            reader.errorString().toStdWString().c_str());
        return false;
    }
    // Both directions draw the same picture.
    const QImage picture = PremultiplyPicture(decoded);
    record.SetPictures(picture, MakeThumbnail(picture));
    record.path = path;
    record.valid = 1;
    return true;
}

} // namespace qn
