// The paper catalogue: built-in papers and their pictures, custom papers
// (load, add, delete, the limit of seven), the premultiply rule.
#include "PaperTestSupport.h"

#include "paper/LoadPngResource.h"

#include <gtest/gtest.h>

namespace qn::test {
namespace {

TEST(PaperPictures, EveryPictureOfTheCatalogueExistsWithItsSize)
{
    // The table holds eleven 560 × 732 papers, ten 30 × 30 thumbnails and one 173 × 26 picture,
    // and each must load as premultiplied ARGB32.
    const struct {
        int id;
        int width, height;
    } pictures[] = {
        {123, 560, 732}, {124, 560, 732}, {125, 560, 732}, {126, 560, 732}, {127, 560, 732}, {128, 560, 732},
        {129, 560, 732}, {130, 560, 732}, {131, 560, 732}, {157, 560, 732}, {158, 560, 732},
        {132, 30, 30},   {133, 30, 30},   {134, 30, 30},   {135, 30, 30},   {136, 30, 30},   {137, 30, 30},
        {138, 30, 30},   {139, 30, 30},   {140, 30, 30},   {159, 173, 26},
    };
    for (const auto& p : pictures) {
        SCOPED_TRACE(p.id);
        QImage image;
        ASSERT_TRUE(LoadPngResource(image, p.id));
        EXPECT_EQ(image.size(), QSize(p.width, p.height));
        EXPECT_EQ(image.format(), QImage::Format_ARGB32_Premultiplied);
    }
    // An unknown id fails, and the target image, which held 10 × 10 pixels beforehand, is left
    // null.
    QImage none(10, 10, QImage::Format_RGB32);
    EXPECT_FALSE(LoadPngResource(none, 99999));
    EXPECT_TRUE(none.isNull());
}

TEST(PaperPictures, PapersAreOpaqueAndTheirCellsAreClear)
{
    // Every paper is fully opaque, and the writing area is light enough for ink.
    for (int id : {123, 124, 125, 126, 127, 128, 129, 130, 131, 157, 158}) {
        SCOPED_TRACE(id);
        QImage paper;
        ASSERT_TRUE(LoadPngResource(paper, id));
        long darkInCells = 0;
        for (int y = 0; y < paper.height(); ++y)
            for (int x = 0; x < paper.width(); ++x) {
                const QRgb p = paper.pixel(x, y);
                // The ASSERT stops at a paper's first pixel that is not opaque instead of
                // reporting every pixel.
                ASSERT_EQ(qAlpha(p), 255) << x << "," << y;
                if (x >= 90 && x < 474 && y >= 79 && y < 650 && qGray(p) < 150)
                    ++darkInCells;
            }
        // The writing area is 384 × 571 = 219264 pixels, so with integer division the limit is
        // 2192 pixels with a grey level under 150.
        EXPECT_LT(darkInCells, 384 * 571 / 100) << "over 1 % of the writing area is dark";
    }
}

TEST(PaperCatalogue, BuiltInPapersInListOrder)
{
    SettingsWorld world;
    CLetterConfig config(world.Where());
    // Built-in papers fill indices 0 to 8 with an empty path; the names are UTF-16 literals
    // converted for the comparison.
    const char16_t* names[] = {u"空白", u"格线", u"古籍", u"经典", u"浪漫", u"祝福", u"质感", u"邮戳", u"表白"};
    ASSERT_EQ(config.PaperCount(), 9);
    for (int i = 0; i < 9; ++i) {
        SCOPED_TRACE(i);
        const PaperInfo* paper = config.Paper(i);
        ASSERT_NE(paper, nullptr);
        EXPECT_EQ(paper->valid, 1);
        EXPECT_EQ(paper->name, QString::fromUtf16(names[i]));
        EXPECT_TRUE(paper->path.empty());
        EXPECT_EQ(paper->Horizontal().size(), QSize(560, 732));
        EXPECT_EQ(paper->Vertical().size(), QSize(560, 732));
        EXPECT_EQ(paper->Thumbnail().size(), QSize(30, 30));
        // Only the ruled papers have their own picture for vertical writing.
        EXPECT_EQ(paper->Horizontal() == paper->Vertical(), i != 1 && i != 2);
    }
    // With no custom papers, index 9 is past the end, and both it and −1 give nullptr instead of a
    // record.
    EXPECT_EQ(config.Paper(9), nullptr);
    EXPECT_EQ(config.Paper(-1), nullptr);
}

TEST(PaperCatalogue, PicturesDecodedOnFirstUseAreTheResourcesAndStay)
{
    SettingsWorld world;
    CLetterConfig config(world.Where());
    const struct {
        int horizontal, vertical, thumbnail;
    } ids[] = {
        {123, 123, 132}, {124, 157, 133}, {125, 158, 134}, {126, 126, 135}, {127, 127, 136},
        {128, 128, 137}, {129, 129, 138}, {130, 130, 139}, {131, 131, 140},
    };
    ASSERT_EQ(config.PaperCount(), 9);
    for (int i = 0; i < 9; ++i) {
        SCOPED_TRACE(i);
        const PaperInfo* paper = config.Paper(i);
        // A pointer to each accessor lets one loop check all three pictures of a paper the same
        // way.
        const struct {
            const QImage& (PaperInfo::*picture)() const;
            int id;
        } pictures[] = {
            // Vertical first: a shared picture must not depend on which direction asked first.
            {&PaperInfo::Vertical, ids[i].vertical},
            {&PaperInfo::Horizontal, ids[i].horizontal},
            {&PaperInfo::Thumbnail, ids[i].thumbnail},
        };
        for (const auto& slot : pictures) {
            SCOPED_TRACE(slot.id);
            QImage expected;
            ASSERT_TRUE(LoadPngResource(expected, slot.id));
            const QImage& first = (paper->*slot.picture)();
            EXPECT_EQ(first.format(), QImage::Format_ARGB32_Premultiplied);
            EXPECT_EQ(first, expected);
            // Decoded once and kept: the same pixels on every later use.
            const QImage& again = (paper->*slot.picture)();
            EXPECT_EQ(&again, &first);
            EXPECT_EQ(again.cacheKey(), first.cacheKey());
        }
        // Layout 1 gives the horizontal picture and layout 0 the vertical one, as the very same
        // objects.
        EXPECT_EQ(&paper->Picture(1), &paper->Horizontal());
        EXPECT_EQ(&paper->Picture(0), &paper->Vertical());
    }
}

TEST(PaperCatalogue, PrefetchedPictureIsTheResourceAndItsSizeIsKnownBefore)
{
    SettingsWorld world;
    const struct {
        int paper, layout, id;
    } cases[] = {{1, 0, 157}, {1, 1, 124}, {2, 0, 158}, {4, 0, 127}, {4, 1, 127}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.paper << "/" << c.layout);
        // A new config for each case, so a picture decoded for an earlier case cannot already be
        // in place.
        CLetterConfig fresh(world.Where());
        PaperInfo* paper = fresh.Paper(c.paper);
        // The size is known before any picture is requested, and it is the same after the two
        // prefetches.
        EXPECT_EQ(paper->PictureSize(c.layout), QSize(560, 732));
        paper->Prefetch(c.layout);
        paper->Prefetch(c.layout);   // a second request changes nothing
        EXPECT_EQ(paper->PictureSize(c.layout), QSize(560, 732));
        QImage expected;
        ASSERT_TRUE(LoadPngResource(expected, c.id));
        EXPECT_EQ(paper->Picture(c.layout), expected);
        EXPECT_EQ(paper->Picture(c.layout).cacheKey(), paper->Picture(c.layout).cacheKey());
    }
    // A custom paper knows its size from the start.
    const std::string path = world.Root() + "/small.png";
    QImage small(40, 20, QImage::Format_RGB32);
    small.fill(Qt::green);
    ASSERT_TRUE(small.save(QString::fromStdString(path), "PNG"));
    PaperInfo record;
    ASSERT_TRUE(LoadCustomPaper(path, record));
    record.Prefetch(0);
    // The custom picture serves both layouts, so both report its own 40 × 20 rather than 560 ×
    // 732.
    EXPECT_EQ(record.PictureSize(0), QSize(40, 20));
    EXPECT_EQ(record.PictureSize(1), QSize(40, 20));
}

TEST(PaperCatalogue, PremultiplyShiftsByEightBits)
{
    QImage straight(4, 1, QImage::Format_ARGB32);
    straight.setPixel(0, 0, qRgba(200, 100, 50, 0));
    straight.setPixel(1, 0, qRgba(255, 255, 255, 255));
    straight.setPixel(2, 0, qRgba(200, 100, 50, 128));
    straight.setPixel(3, 0, qRgba(1, 2, 3, 255));
    const QImage p = PremultiplyPicture(straight);
    ASSERT_EQ(p.format(), QImage::Format_ARGB32_Premultiplied);
    // raw reads the stored 32-bit words straight from the scanline, so the checks see the
    // premultiplied values themselves.
    auto raw = [&](int x) { return reinterpret_cast<const QRgb*>(p.constScanLine(0))[x]; };
    // Each channel becomes colour × alpha >> 8. Since 255 × 255 = 65025 and 65025 >> 8 = 254,
    // white darkens even at full alpha. Likewise 200 × 128 >> 8 = 100, and 1, 2, 3 at alpha 255
    // become 0, 1, 2.
    EXPECT_EQ(raw(0), qRgba(0, 0, 0, 0));
    EXPECT_EQ(raw(1), qRgba(254, 254, 254, 255));
    EXPECT_EQ(raw(2), qRgba(100, 50, 25, 128));
    EXPECT_EQ(raw(3), qRgba(0, 1, 2, 255));

    // A picture without alpha keeps its colours.
    QImage opaque(1, 1, QImage::Format_RGB32);
    opaque.setPixel(0, 0, qRgb(255, 128, 7));
    const QImage o = PremultiplyPicture(opaque);
    EXPECT_EQ(o.format(), QImage::Format_ARGB32_Premultiplied);
    // Unlike the ARGB32 white above, an RGB32 source keeps 255, 128 and 7 unchanged.
    EXPECT_EQ(reinterpret_cast<const QRgb*>(o.constScanLine(0))[0], qRgba(255, 128, 7, 255));
}

TEST(PaperCatalogue, CustomPaperThumbnailIsTheTopLeftSquare)
{
    SettingsWorld world;
    const struct {
        int width, height;
    } shapes[] = {{60, 200}, {200, 60}};
    for (const auto& s : shapes) {
        SCOPED_TRACE(testing::Message() << s.width << "x" << s.height);
        QImage picture(s.width, s.height, QImage::Format_RGB32);
        picture.fill(Qt::blue);
        // The red square has side min(width, height), 60 for both shapes. A thumbnail red at its
        // corners and centre comes from that square, since a thumbnail of the whole picture would
        // take in blue.
        const int side = std::min(s.width, s.height);
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x)
                picture.setPixel(x, y, qRgb(255, 0, 0));
        const std::string path = world.Root() + "/shape.png";
        ASSERT_TRUE(picture.save(QString::fromStdString(path), "PNG"));
        PaperInfo record;
        ASSERT_TRUE(LoadCustomPaper(path, record));
        EXPECT_EQ(record.valid, 1);
        EXPECT_EQ(record.name, kCustomPaperName);
        EXPECT_EQ(record.path, path);
        EXPECT_EQ(record.Horizontal().size(), QSize(s.width, s.height));
        // A custom paper has one picture for both directions, held as one object.
        EXPECT_EQ(&record.Vertical(), &record.Horizontal());
        ASSERT_EQ(record.Thumbnail().size(), QSize(30, 30));
        for (QPoint at : {QPoint(0, 0), QPoint(29, 29), QPoint(15, 15)})
            EXPECT_EQ(record.Thumbnail().pixel(at), qRgb(255, 0, 0));
    }
}

TEST(PaperCatalogue, UnloadableCustomPapersAreRefused)
{
    SettingsWorld world;
    CLetterConfig config(world.Where());
    // This file sits in the data folder but holds text; AddCustomPaper refuses it and leaves it on
    // disk.
    const std::string notPicture = world.DataFolder() + "/20240101000000000.png";
    WriteBytes(notPicture, "this is not a PNG");
    EXPECT_FALSE(config.AddCustomPaper(notPicture));
    EXPECT_TRUE(Exists(notPicture)) << "a refused import keeps its file";
    EXPECT_FALSE(config.AddCustomPaper(world.DataFolder() + "/missing.png"));
    EXPECT_FALSE(config.AddCustomPaper(""));
    // None of the three refusals adds a paper or moves the selection off the first built-in.
    EXPECT_EQ(config.PaperCount(), 9);
    EXPECT_EQ(config.select, 0);

    PaperInfo record;
    EXPECT_FALSE(LoadCustomPaper(notPicture, record));
    EXPECT_EQ(record.valid, 0);
}

TEST(PaperCatalogue, EighthCustomPaperPushesOutTheOldestWithItsFile)
{
    SettingsWorld world;
    CLetterConfig config(world.Where());
    std::vector<std::string> files;
    // Each add selects the new paper, the last in the list. The eighth add drops the oldest custom
    // paper and deletes its file, leaving seven papers at indices 9 to 15.
    for (int i = 0; i < 8; ++i) {
        files.push_back(world.MakePaperFile("2024010100000" + std::to_string(i) + "000.png", QColor(i * 30, 0, 0)));
        ASSERT_TRUE(config.AddCustomPaper(files.back()));
        EXPECT_EQ(config.select, config.PaperCount() - 1);
    }
    EXPECT_EQ(config.CustomPaperCount(), 7);
    EXPECT_EQ(config.PaperCount(), 16);
    EXPECT_EQ(config.select, 15);
    EXPECT_FALSE(Exists(files[0]));
    for (int i = 1; i < 8; ++i) {
        EXPECT_TRUE(Exists(files[size_t(i)]));
        // files[i] sits at index 8 + i, so the survivors keep the order they were added in:
        // files[1] at 9 and files[7] at 15.
        EXPECT_EQ(config.Paper(8 + i)->path, files[size_t(i)]);
    }
    // The settings file lists the seven that remain, oldest first.
    const std::string xml = ReadBytes(world.XmlPath());
    EXPECT_EQ(xml.find("20240101000000000.png"), std::string::npos);
    // The second name coming before the last one in the text shows the order written to the
    // settings file.
    EXPECT_LT(xml.find("20240101000001000.png"), xml.find("20240101000007000.png"));
}

TEST(PaperCatalogue, SettingsNamingNinePapersKeepTheSevenNewest)
{
    SettingsWorld world;
    std::vector<std::string> names;
    for (int i = 0; i < 9; ++i) {
        names.push_back("2024010100000" + std::to_string(i) + "000.png");
        world.MakePaperFile(names.back());
    }
    // These settings hold nine custom papers, with the selection at 17, the last of 18 papers.
    // Loading keeps the last seven, deletes the first two files and ends the selection at 15, the
    // last of 16.
    WriteBytes(world.XmlPath(), world.XmlWithPapers(names, 17));
    CLetterConfig config(world.Where());
    EXPECT_EQ(config.PaperCount(), 16);
    EXPECT_EQ(config.select, 15);
    EXPECT_FALSE(Exists(world.DataFolder() + "/" + names[0]));
    EXPECT_FALSE(Exists(world.DataFolder() + "/" + names[1]));
    EXPECT_EQ(config.Paper(9)->path, world.DataFolder() + "/" + names[2]);
    const std::string xml = ReadBytes(world.XmlPath());
    EXPECT_EQ(xml.find(names[1]), std::string::npos) << "saved again during start-up";
    EXPECT_NE(xml.find(names[8]), std::string::npos);
}

TEST(PaperCatalogue, MissingAndUnsafePaperEntriesAreDropped)
{
    SettingsWorld world;
    world.MakePaperFile("good.png");
    // A picture outside the data folder that a crafted entry could reach.
    QImage outside(560, 732, QImage::Format_RGB32);
    outside.fill(Qt::white);
    outside.save(QString::fromStdString(world.Root() + "/data/Vantor/outside.png"), "PNG");
    // Of the five entries, the empty name, the missing file, the relative path leading out of the
    // data folder and the absolute path are all dropped. Only good.png remains, at index 9.
    WriteBytes(world.XmlPath(), world.XmlWithPapers({"", "gone.png", "../outside.png", "/etc/passwd", "good.png"}));
    CLetterConfig config(world.Where());
    ASSERT_EQ(config.CustomPaperCount(), 1);
    EXPECT_EQ(config.Paper(9)->path, world.DataFolder() + "/good.png");
    ASSERT_TRUE(config.Save());
    const std::string xml = ReadBytes(world.XmlPath());
    EXPECT_EQ(xml.find("gone.png"), std::string::npos);
    EXPECT_EQ(xml.find("outside"), std::string::npos);
    // Dropping an entry leaves the file it named on disk, unlike the trimming to seven, which
    // deletes files.
    EXPECT_TRUE(Exists(world.Root() + "/data/Vantor/outside.png"));
}

TEST(PaperCatalogue, DeletingMovesTheSelectionAsExpected)
{
    // Each case sets the selection through the settings file, deletes one index and checks the new
    // selection. With 7 custom papers the list runs 0 to 15, so 8 is built-in and 16 is past the
    // end.
    const struct {
        int select;
        int deleted;
        int customs;
        int selectAfter;
        bool deletes;
    } cases[] = {
        {14, 12, 7, 13, true},  // an earlier paper goes: the selection follows its paper
        {12, 12, 7, 12, true},  // the current paper goes: the next one becomes current
        {15, 15, 7, 14, true},  // the last paper goes while current: the new last one
        {10, 14, 7, 10, true},  // a later paper goes: nothing moves
        {3, 8, 7, 3, false},    // built-in papers cannot be deleted
        {3, 16, 7, 3, false},   // beyond the list
        {9, 9, 1, 8, true},     // the only custom paper goes
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "select " << c.select << ", delete " << c.deleted);
        // A new world for each case, because a delete removes files and rewrites the settings.
        SettingsWorld world;
        std::vector<std::string> names;
        for (int i = 0; i < c.customs; ++i) {
            names.push_back("2024010100000" + std::to_string(i) + "000.png");
            world.MakePaperFile(names.back());
        }
        WriteBytes(world.XmlPath(), world.XmlWithPapers(names, c.select));
        CLetterConfig config(world.Where());
        ASSERT_EQ(config.select, c.select);
        // The path is read before the delete, since afterwards that index holds another paper or
        // nothing.
        const std::string file = c.deletes ? config.Paper(c.deleted)->path : "";
        EXPECT_EQ(config.DeleteCustomPaper(c.deleted), c.deletes);
        EXPECT_EQ(config.select, c.selectAfter);
        EXPECT_EQ(config.PaperCount(), 9 + c.customs - (c.deletes ? 1 : 0));
        if (c.deletes) {
            EXPECT_FALSE(Exists(file));
            // Only the file name, the part after the last '/', is searched for in the settings
            // text.
            EXPECT_EQ(ReadBytes(world.XmlPath()).find(file.substr(file.rfind('/') + 1)), std::string::npos);
        }
    }
}

TEST(PaperCatalogue, NonAsciiPaperNamesRoundTrip)
{
    SettingsWorld world;
    // The name mixes Chinese, Latin letters in guillemets and an emoji that takes four bytes in
    // UTF-8.
    const std::string name = "信纸 «été» 🌸.png";
    world.MakePaperFile(name);
    WriteBytes(world.XmlPath(), world.XmlWithPapers({name}, 9));
    {
        CLetterConfig config(world.Where());
        ASSERT_EQ(config.CustomPaperCount(), 1);
        EXPECT_EQ(config.Paper(9)->path, world.DataFolder() + "/" + name);
        config.color = 7;
        ASSERT_TRUE(config.Save());
    }
    EXPECT_NE(ReadBytes(world.XmlPath()).find("<paper>" + name + "</paper>"), std::string::npos)
        << "stored as UTF-8 text";
    CLetterConfig again(world.Where());
    ASSERT_EQ(again.CustomPaperCount(), 1);
    EXPECT_EQ(again.Paper(9)->path, world.DataFolder() + "/" + name);
    // The selection 9 and the colour 7 both survive the save and the reload.
    EXPECT_EQ(again.select, 9);
    EXPECT_EQ(again.color, 7);
}

} // namespace
} // namespace qn::test
