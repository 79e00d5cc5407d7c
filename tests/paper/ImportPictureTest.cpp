// Pictures chosen for import: the formats that open, upright photos, and the
// files that are refused before or while decoding.
#include "PaperTestSupport.h"
#include "support/ExifJpeg.h"

#include "paper/ImportPicture.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

namespace qn::test {
namespace {

// Saves the bytes under name inside the temporary folder and returns the full path, so a case
// table can create its file and keep the path in one expression.
QString Write(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes)
{
    const QString path = dir.filePath(name);
    WriteBytes(path.toStdString(), bytes.toStdString());
    return path;
}

// For an odd width the middle column is blue, since w / 2 rounds down; with 80 columns, 0 to 39
// are red and 40 to 79 blue.
QImage TwoColours(int w, int h)
{
    // Left half red, right half blue.
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(Qt::blue);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w / 2; ++x)
            image.setPixel(x, y, qRgb(255, 0, 0));
    return image;
}

// No reduction limit is passed, so Size and Working are both the full 64 × 48. An RGB32 source
// gives no alpha, and a successful load has an empty message. The ASSERT ends the test at the
// first format that fails to open.
TEST(ImportPictureTest, EveryOfferedFormatOpens)
{
    QTemporaryDir dir;
    const QImage picture = TwoColours(64, 48);
    for (const char* format : {"png", "jpeg", "bmp", "tiff", "webp"}) {
        SCOPED_TRACE(format);
        const QString path = Write(dir, QStringLiteral("p.") + format, Encode(picture, format));
        const ImportPicture loaded = ImportPicture::Load(path);
        ASSERT_TRUE(loaded.Ok()) << loaded.Message().toStdString();
        EXPECT_EQ(loaded.Size(), QSize(64, 48));
        EXPECT_EQ(loaded.Working().size(), QSize(64, 48));
        EXPECT_FALSE(loaded.HasAlpha());
        EXPECT_TRUE(loaded.Message().isEmpty());
    }
}

TEST(ImportPictureTest, PhotoWithExifOrientationComesInUpright)
{
    QTemporaryDir dir;
    // Stored 80 x 40 (red left); orientation 6 shows it turned clockwise: 40 x 80, red on top.
    const QString path = Write(dir, QStringLiteral("photo.jpg"), JpegWithOrientation(TwoColours(80, 40), 6));
    const ImportPicture loaded = ImportPicture::Load(path);
    ASSERT_TRUE(loaded.Ok());
    EXPECT_EQ(loaded.Size(), QSize(40, 80));
    EXPECT_EQ(loaded.Working().size(), QSize(40, 80));
    // In the upright 40 × 80 picture, row 10 lies in the red top half and row 70 in the blue
    // bottom half.
    EXPECT_GT(qRed(loaded.Working().pixel(20, 10)), 200);
    EXPECT_GT(qBlue(loaded.Working().pixel(20, 70)), 200);

    // Reduced for the view and decoded again at another size: still upright.
    const ImportPicture reduced = ImportPicture::Load(path, 20);
    ASSERT_TRUE(reduced.Ok());
    EXPECT_EQ(reduced.Size(), QSize(40, 80));
    EXPECT_EQ(reduced.Working().size(), QSize(10, 20));
    // Asking for the full size decodes the file again, and the red pixel at (20, 10) shows that
    // this decode is upright too.
    const QImage full = reduced.At(QSize(40, 80));
    EXPECT_EQ(full.size(), QSize(40, 80));
    EXPECT_GT(qRed(full.pixel(20, 10)), 200);
}

TEST(ImportPictureTest, BigPictureIsDecodedReducedAndAgainWhenTheSaveNeedsMore)
{
    QTemporaryDir dir;
    const QString path = Write(dir, QStringLiteral("wide.png"), Encode(TwoColours(3000, 1000), "png"));
    // With a limit of 300, halving 3000 gives 1500, 750, 375 and then 188. Since 375 is still over
    // 300, a fourth halving follows, and 1000 / 16 = 62.5 rounds up to 63.
    const ImportPicture loaded = ImportPicture::Load(path, 300);
    ASSERT_TRUE(loaded.Ok());
    EXPECT_EQ(loaded.Size(), QSize(3000, 1000));
    EXPECT_EQ(loaded.Working().size(), QSize(188, 63));   // halved four times, rounded up
    EXPECT_EQ(loaded.At(QSize(150, 50)).size(), QSize(150, 50));     // from the copy
    EXPECT_EQ(loaded.At(QSize(1200, 400)).size(), QSize(1200, 400)); // from the file
    EXPECT_EQ(loaded.At(QSize(9000, 3000)).size(), QSize(3000, 1000)); // never beyond the picture

    // The file vanished after the dialog opened: the copy stands in.
    QFile::remove(path);
    // With the file gone, At returns the 188 × 63 working copy instead of the requested size, so a
    // caller can get a smaller picture than it asked for.
    EXPECT_EQ(loaded.At(QSize(1200, 400)).size(), QSize(188, 63));
}

TEST(ImportPictureTest, BadFilesAreRefusedWithAMessage)
{
    QTemporaryDir dir;
    const QByteArray png = Encode(TwoColours(200, 200), "png");
    const QByteArray jpeg = Encode(TwoColours(200, 200), "jpeg");
    // A folder is reported as Missing, like a path that does not exist. The PngClaiming cases
    // split the size check from decoding: 20000 on either side is TooLarge, and the message can
    // quote both sides. 19999 × 19999 passes that check and is refused as NotPicture.
    const struct {
        const char* name;
        QString path;
        ImportPicture::Status status;
        const char* says;
    } cases[] = {
        {"missing", dir.filePath(QStringLiteral("gone.png")), ImportPicture::Status::Missing, "找不到"},
        {"a folder", dir.path(), ImportPicture::Status::Missing, "找不到"},
        {"text", Write(dir, QStringLiteral("notes.png"), "not a picture at all\n"), ImportPicture::Status::NotPicture,
         "无法读取"},
        {"empty file", Write(dir, QStringLiteral("empty.jpg"), {}), ImportPicture::Status::NotPicture, "无法读取"},
        {"truncated png", Write(dir, QStringLiteral("cut.png"), png.left(png.size() / 2)),
         ImportPicture::Status::NotPicture, "无法读取"},
        {"truncated jpeg", Write(dir, QStringLiteral("cut.jpg"), jpeg.left(jpeg.size() / 2)),
         ImportPicture::Status::NotPicture, "无法读取"},
        {"0 x 0", Write(dir, QStringLiteral("zero.png"), PngClaiming(0, 0)), ImportPicture::Status::NotPicture,
         "无法读取"},
        {"20000 x 20000", Write(dir, QStringLiteral("huge.png"), PngClaiming(20000, 20000)),
         ImportPicture::Status::TooLarge, "20000 × 20000"},
        {"20000 wide", Write(dir, QStringLiteral("long.png"), PngClaiming(20000, 10)), ImportPicture::Status::TooLarge,
         "太大"},
        {"19999 x 19999, more than the decoder may use", Write(dir, QStringLiteral("big.png"), PngClaiming(19999, 19999)),
         ImportPicture::Status::NotPicture, "无法读取"},
    };
    // Every refused load, whatever its status, has a null working copy, and the whole message is
    // printed when the fragment is absent.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ImportPicture loaded = ImportPicture::Load(c.path);
        EXPECT_FALSE(loaded.Ok());
        EXPECT_EQ(loaded.status(), c.status);
        EXPECT_TRUE(loaded.Working().isNull());
        EXPECT_TRUE(loaded.Message().contains(QString::fromUtf8(c.says))) << loaded.Message().toStdString();
    }
}

} // namespace
} // namespace qn::test
