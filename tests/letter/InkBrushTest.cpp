// Brush ink on real surfaces: pixel checks of the stamping rules, the glyph
// picture, the canvas paint and the composed letter.
#include "letter/CanvasInk.h"
#include "letter/InkBrush.h"
#include "letter/LetterCells.h"

#include <gtest/gtest.h>

#include <QPainter>
#include <random>

namespace qn {
namespace {

// Rows [first, last] of `image` with any alpha in column x; {-1, -1} when none.
std::pair<int, int> InkedRows(const QImage& image, int x)
{
    // Scans column x from top to bottom, keeping the first and last row with nonzero alpha.
    int first = -1, last = -1;
    for (int y = 0; y < image.height(); ++y) {
        if (qAlpha(image.pixel(x, y)) > 0) {
            if (first < 0)
                first = y;
            last = y;
        }
    }
    return {first, last};
}

// True only when every pixel is 0, which is transparent black, the value an untouched
// premultiplied surface holds.
bool IsTransparent(const QImage& image)
{
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) != 0)
                return false;
    return true;
}

QImage PaintCanvas(const CanvasInk& ink)
{
    // The magenta background makes any pixel that Paint leaves untouched stay magenta and show up
    // in comparisons.
    QImage out(304, 304, QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::magenta);
    QPainter painter(&out);
    ink.Paint(painter, QRect(0, 0, 304, 304), nullptr);
    return out;
}

InkStroke RandomStroke(std::mt19937& rng, int points)
{
    // Starts with a doubled point with time 1, as a press gives, then adds steps of up to 25 each
    // way with times 0 to 6; later points may drift outside 20 to 580.
    std::uniform_int_distribution<int> coord(20, 580), step(-25, 25), time(0, 6);
    InkStroke stroke{{coord(rng), coord(rng), 1}};
    stroke.push_back(stroke.back());
    for (int i = 0; i < points; ++i)
        stroke.push_back({stroke.back().x + step(rng), stroke.back().y + step(rng), time(rng)});
    return stroke;
}

TEST(InkBrush, StampsAreTintedPremultipliedAndSized)
{
    InkBrush brush;
    brush.SetColor(0x00FF8000); // COLORREF: blue 255, green 128, red 0
    for (int k = 1; k <= InkBrush::kStampSizes; ++k) {
        // Every stamp size from 1 to kStampSizes is a k x k premultiplied image.
        EXPECT_EQ(brush.Stamp(k).size(), QSize(k, k));
        EXPECT_EQ(brush.Stamp(k).format(), QImage::Format_ARGB32_Premultiplied);
    }
    // Pixel (17, 17) is the centre of the 34-pixel stamp and carries the full colour at alpha 255,
    // while the corner (0, 0) has alpha 0.
    const QRgb centre = brush.Stamp(34).pixel(17, 17);
    EXPECT_EQ(centre, qRgba(0, 128, 255, 255)); // opaque inside
    EXPECT_EQ(qAlpha(brush.Stamp(34).pixel(0, 0)), 0); // soft, round edge
}

TEST(InkBrush, ClickDrawsOne34PixelStampAtCornerMinus17)
{
    InkBrush brush;
    // A click at (300, 200) must give exactly one 34-pixel stamp whose top-left is 17 less in each
    // axis, at (283, 183), on an otherwise empty GLYPH_CELL square surface.
    const QImage drawn = brush.RenderFull({{{300, 200, 1}, {300, 200, 1}}});
    QImage expected = InkBrush::NewSurface(GLYPH_CELL, GLYPH_CELL);
    {
        QPainter painter(&expected);
        painter.drawImage(283, 183, brush.Stamp(34));
    }
    EXPECT_EQ(drawn, expected);
    EXPECT_EQ(drawn.format(), QImage::Format_ARGB32_Premultiplied);
}

TEST(InkBrush, OnePointStrokeDrawsNothing)
{
    InkBrush brush;
    // A stroke with one point, or with no points, leaves the surface transparent.
    EXPECT_TRUE(IsTransparent(brush.RenderFull({{{300, 300, 3}}})));
    EXPECT_TRUE(IsTransparent(brush.RenderFull({{}})));
}

TEST(InkBrush, FastStrokeNarrowsToItsTarget)
{
    InkBrush brush;
    // Two points 400 apart, both with time 1, make a fast stroke; the brush fills the gap between
    // them with stamps that shrink.
    const QImage drawn = brush.RenderFull({{{100, 300, 1}, {500, 300, 1}}});
    // The band never widens along the stroke.
    int previous = GLYPH_CELL;
    for (int x = 100; x <= 480; x += 10) {
        const auto [first, last] = InkedRows(drawn, x);
        ASSERT_GE(first, 0) << x;
        EXPECT_LE(last - first, previous) << x;
        previous = last - first;
    }
    // Once the size has reached 12 (after 110 stamps), every stamp is the same
    // 12-pixel stamp at y 294: the band is that stamp's own extent.
    const auto [first, last] = InkedRows(drawn, 450);
    int stampFirst = -1, stampLast = -1;
    for (int y = 0; y < 12; ++y) {
        for (int x = 0; x < 12; ++x) {
            if (qAlpha(brush.Stamp(12).pixel(x, y)) > 0) {
                if (stampFirst < 0)
                    stampFirst = y;
                stampLast = y;
            }
        }
    }
    // At x 450 the band must match the inked rows of the 12-pixel stamp placed at y 294, which is
    // 300 - 6.
    EXPECT_EQ(first, 294 + stampFirst);
    EXPECT_EQ(last, 294 + stampLast);
    // Near the start the band is a 34-pixel stamp's.
    const auto [startFirst, startLast] = InkedRows(drawn, 100);
    // At x 100 the band spans at least 28 rows, close to the 34-pixel stamp the stroke starts
    // with.
    EXPECT_GE(startLast - startFirst, 28);
}

TEST(InkBrush, GlyphIsTheCharacterAt48)
{
    InkBrush brush;
    // A slow vertical stroke in small steps: full width, 34 units = 2.7 pixels at 48.
    InkStroke slow;
    // 101 points 4 apart on x 304, from y 100 to 500, each with time 5, make a slow stroke that
    // keeps its full width. In the 48-pixel glyph, x 304 falls between columns 23 and 24, so the
    // larger alpha of the two is checked.
    for (int y = 100; y <= 500; y += 4)
        slow.push_back({304, y, 5});
    const QImage glyph = brush.RenderGlyph({slow});
    ASSERT_EQ(glyph.size(), QSize(48, 48));
    EXPECT_EQ(glyph.format(), QImage::Format_ARGB32_Premultiplied);
    EXPECT_GT(std::max(qAlpha(glyph.pixel(23, 24)), qAlpha(glyph.pixel(24, 24))), 200); // on the stroke
    EXPECT_EQ(qAlpha(glyph.pixel(5, 24)), 0);    // beside it
    // An empty character renders as a transparent glyph.
    EXPECT_TRUE(IsTransparent(brush.RenderGlyph({})));
}

TEST(CanvasInk, GridLook)
{
    InkBrush brush;
    CanvasInk ink(brush);
    const QImage canvas = PaintCanvas(ink);
    // The corners show the border colour and (40, 20) the ground. Along row 152 the dash colour
    // must cover between 100 and 200 of the 302 inner pixels, so the line is dashed, and the
    // diagonal colour must appear on more than 100 pixels of the line x = y.
    EXPECT_EQ(canvas.pixel(0, 0), qRgb(0xBF, 0xA2, 0x85));     // border
    EXPECT_EQ(canvas.pixel(303, 303), qRgb(0xBF, 0xA2, 0x85)); // border
    EXPECT_EQ(canvas.pixel(40, 20), qRgb(0xFF, 0xFB, 0xF5));   // ground
    int dashes = 0, diagonal = 0;
    for (int x = 1; x < 303; ++x) {
        dashes += canvas.pixel(x, 152) == qRgb(0xDD, 0xC0, 0xA0);
        diagonal += canvas.pixel(x, x) == qRgb(0xF2, 0xE5, 0xD6);
    }
    EXPECT_GT(dashes, 100); // dashed, not solid
    EXPECT_LT(dashes, 200);
    EXPECT_GT(diagonal, 100);
}

TEST(CanvasInk, FullPictureIsCentredAndHidesTheInk)
{
    InkBrush brush;
    CanvasInk ink(brush);
    // The dot at stroke point (152, 152) falls at canvas pixel (76, 76), at half scale.
    ink.DrawFinished({{152, 152, 1}, {152, 152, 1}});
    QImage full(144, 103, QImage::Format_ARGB32_Premultiplied);
    full.fill(qRgb(0x22, 0x8E, 0xE5));
    QImage canvas(304, 304, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&canvas);
    // Given a full picture, Paint centres it: (304 - 144) / 2 = 80 puts its first column at x 80,
    // with ground at x 79, and the ink dot under it is not drawn.
    ink.Paint(painter, QRect(0, 0, 304, 304), &full);
    EXPECT_EQ(canvas.pixel(80, 100), qRgb(0x22, 0x8E, 0xE5));
    EXPECT_EQ(canvas.pixel(79, 100), qRgb(0xFF, 0xFB, 0xF5));
    EXPECT_EQ(canvas.pixel(76, 76), qRgb(0xFF, 0xFB, 0xF5)); // the dot is not shown
}

// The canvas stamps the current stroke incrementally; the picture must be the
// one a full render of the stroke gives, pixel for pixel.
TEST(CanvasInk, IncrementalStrokeEqualsFullRender)
{
    InkBrush brush;
    std::mt19937 rng(1234);
    for (int round = 0; round < 4; ++round) {
        // Each round uses new strokes from the seeded generator, so the rounds are repeatable.
        const InkStroke earlier = RandomStroke(rng, 30);
        const InkStroke stroke = RandomStroke(rng, 200);

        CanvasInk live(brush);
        live.DrawFinished(earlier);
        InkStroke growing;
        for (const InkPoint& p : stroke) {
            growing.push_back(p);
            live.UpdateCurrent(growing);
            // Painting at every 17th point checks that painting does not disturb the incremental
            // layer.
            if (growing.size() % 17 == 0)
                (void)PaintCanvas(live); // painting in between changes nothing
        }
        // After the stroke is fed in point by point, the current layer must equal a full render of
        // the whole stroke.
        ASSERT_EQ(live.CurrentLayer(), brush.RenderFull({stroke})) << "round " << round;

        // A canvas given the whole stroke at once must paint the same picture as the live one.
        CanvasInk fresh(brush);
        fresh.DrawFinished(earlier);
        fresh.UpdateCurrent(stroke);
        EXPECT_EQ(PaintCanvas(live), PaintCanvas(fresh)) << "round " << round;
    }
}

TEST(CanvasInk, NewColourRestampsTheCurrentStroke)
{
    InkBrush brush;
    std::mt19937 rng(99);
    const InkStroke stroke = RandomStroke(rng, 40);
    CanvasInk live(brush);
    InkStroke growing;
    for (std::size_t i = 0; i < stroke.size(); ++i) {
        // The colour changes halfway through; the final layer must equal a full render in the new
        // colour, so the stamps drawn earlier are drawn again.
        if (i == stroke.size() / 2)
            brush.SetColor(0x000000FF);
        growing.push_back(stroke[i]);
        live.UpdateCurrent(growing);
    }
    EXPECT_EQ(live.CurrentLayer(), brush.RenderFull({stroke}));
    // ClearCurrent empties both the current stroke and its layer.
    live.ClearCurrent();
    EXPECT_FALSE(live.HasCurrent());
    EXPECT_TRUE(IsTransparent(live.CurrentLayer()));
}

TEST(ComposeLetter, PaperGlyphsAndLogo)
{
    InkBrush brush;
    LetterCells cells(&brush);
    InkStrokeList blob;
    // Click dots on a 5 x 5 grid from 280 to 328 in steps of 12 form an inked blob around the
    // middle of the stroke area.
    for (int y = 280; y <= 328; y += 12)
        for (int x = 280; x <= 328; x += 12)
            blob.push_back({{x, y, 1}, {x, y, 1}});
    // Two characters go into cells 0 and 1, and then the second is deleted.
    cells.Add(blob);
    cells.Add(blob);
    cells.DeletePrevious(); // cell 1 is gone again

    QImage paper(560, 732, QImage::Format_ARGB32_Premultiplied);
    paper.fill(qRgb(0xF4, 0xEE, 0xE7));
    QImage logo(173, 26, QImage::Format_ARGB32_Premultiplied);
    logo.fill(qRgb(0x22, 0x8E, 0xE5));

    const QImage with = InkBrush::ComposeLetter(paper, cells, &logo);
    ASSERT_EQ(with.size(), QSize(560, 732));
    // Cell 0 is at (90, 74) and 48 pixels square, so (114, 98) is its centre; cell 1 starts 48
    // further right, at x 138.
    EXPECT_EQ(with.pixel(90 + 24, 74 + 24), qRgb(0, 0, 0));               // glyph in cell 0
    EXPECT_EQ(with.pixel(138 + 24, 74 + 24), qRgb(0xF4, 0xEE, 0xE7));     // cell 1 deleted
    // The 173 x 26 logo covers x 33 to 205 and y 680 to 705, and the pixels just left of it and
    // just above it show the paper.
    EXPECT_EQ(with.pixel(33, 680), qRgb(0x22, 0x8E, 0xE5));               // logo corner
    EXPECT_EQ(with.pixel(33 + 172, 680 + 25), qRgb(0x22, 0x8E, 0xE5));
    EXPECT_EQ(with.pixel(32, 680), qRgb(0xF4, 0xEE, 0xE7));
    EXPECT_EQ(with.pixel(33, 679), qRgb(0xF4, 0xEE, 0xE7));

    const QImage without = InkBrush::ComposeLetter(paper, cells, nullptr);
    EXPECT_EQ(without.pixel(33, 680), qRgb(0xF4, 0xEE, 0xE7));
    EXPECT_EQ(without.pixel(90 + 24, 74 + 24), qRgb(0, 0, 0));

    // Vertical: the same glyph moves to the vertical table's cell 0.
    cells.SetDirection(false, false);
    // In the vertical direction, cell 0 of the vertical table is at (428, 79), and the horizontal
    // cell 0 shows only paper.
    const QImage vertical = InkBrush::ComposeLetter(paper, cells, nullptr);
    EXPECT_EQ(vertical.pixel(428 + 24, 79 + 24), qRgb(0, 0, 0));
    EXPECT_EQ(vertical.pixel(90 + 24, 74 + 24), qRgb(0xF4, 0xEE, 0xE7));
}

TEST(ComposeLetter, PaperWithHolesIsOpaque)
{
    InkBrush brush;
    LetterCells cells(&brush);
    QImage paper(560, 732, QImage::Format_ARGB32_Premultiplied);
    paper.fill(Qt::transparent);
    // A fully transparent paper still yields opaque pixels, black where nothing is drawn, and a
    // null paper still yields the 560 x 732 size.
    const QImage letter = InkBrush::ComposeLetter(paper, cells, nullptr);
    EXPECT_EQ(letter.pixel(10, 10), qRgb(0, 0, 0));
    EXPECT_EQ(InkBrush::ComposeLetter(QImage(), cells, nullptr).size(), QSize(560, 732));
}

} // namespace
} // namespace qn
