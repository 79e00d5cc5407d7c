// The 72-cell letter: cell tables, cursor arithmetic and the caret on the scaled paper.
#include "letter/InkBrush.h"
#include "letter/LetterCells.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace qn {
namespace {

InkBrush& Brush()
{
    static InkBrush brush; // own brush: other tests change the process-wide colour
    return brush;
}

const InkStrokeList kDot{{{300, 300, 1}, {300, 300, 1}}};

// Nine dots around the centre: the middle of the glyph is solid ink.
InkStrokeList Blob()
{
    InkStrokeList blob;
    for (int y = 292; y <= 316; y += 12)
        for (int x = 292; x <= 316; x += 12)
            blob.push_back({{x, y, 1}, {x, y, 1}});
    return blob;
}

TEST(LetterCells, CellTables)
{
    LetterCells cells(&Brush());
    const struct {
        int index;
        CellRect horizontal;
        CellRect vertical;
    } rows[] = {
        {0, {90, 74, 138, 122}, {428, 79, 476, 127}},
        {7, {426, 74, 474, 122}, {428, 415, 476, 463}},
        {8, {90, 140, 138, 188}, {428, 463, 476, 511}},
        {11, {234, 140, 282, 188}, {428, 607, 476, 655}},
        {12, {282, 140, 330, 188}, {359, 79, 407, 127}},
        {63, {426, 536, 474, 584}, {83, 223, 131, 271}},
        {64, {90, 602, 138, 650}, {83, 271, 131, 319}},
        {71, {426, 602, 474, 650}, {83, 607, 131, 655}},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(cells.HorizontalCell(r.index), r.horizontal) << r.index;
        EXPECT_EQ(cells.VerticalCell(r.index), r.vertical) << r.index;
    }
    // The vertical table follows the width of the paper it was built for.
    cells.BuildTables(600);
    EXPECT_EQ(cells.VerticalCell(0), (CellRect{468, 79, 516, 127}));
    EXPECT_EQ(cells.HorizontalCell(0), (CellRect{90, 74, 138, 122}));
}

// Operations: A add a character, S space (advance), D delete previous,
// L line break, C clear, H / V set the direction (not forced).
struct CursorCase {
    std::string name;
    bool horizontal;
    std::string ops;
    int cursor;
    std::set<int> written; // cells holding a character afterwards
    QRect caret;           // in preview coordinates (paper 560 x 732 shown at 280 x 365)
};

class CursorTable : public testing::TestWithParam<CursorCase> {};

TEST_P(CursorTable, CursorCellsAndCaret)
{
    const CursorCase& c = GetParam();
    LetterCells cells(&Brush());
    cells.SetDirection(c.horizontal, false);
    for (char op : c.ops) {
        switch (op) {
        case 'A': cells.Add(kDot); break;
        case 'S': cells.Advance(); break;
        case 'D': cells.DeletePrevious(); break;
        case 'L': cells.LineBreak(); break;
        case 'C': cells.Clear(); break;
        case 'H': cells.SetDirection(true, false); break;
        case 'V': cells.SetDirection(false, false); break;
        default: FAIL() << "unknown op " << op;
        }
    }
    EXPECT_EQ(cells.Cursor(), c.cursor);
    std::set<int> written;
    for (int i = 0; i < LetterCells::kCells; ++i) {
        if (!cells.Strokes(i).empty()) {
            written.insert(i);
            EXPECT_FALSE(cells.Glyph(i).isNull()) << "cell " << i << " has strokes but no picture";
        } else {
            EXPECT_TRUE(cells.Glyph(i).isNull()) << "cell " << i;
        }
    }
    EXPECT_EQ(written, c.written);
    EXPECT_EQ(cells.CaretRect(), c.caret);
}

std::string Repeat(const std::string& s, int n)
{
    std::string out;
    for (int i = 0; i < n; ++i)
        out += s;
    return out;
}

// Caret: horizontal bar 1 x int(48 / 732 x 365) = 23 at (int(left / 560 x 280), int(top / 732 x 365));
// vertical bar int(48 / 560 x 280) = 24 x 1.
INSTANTIATE_TEST_SUITE_P(
    Letter, CursorTable,
    testing::Values(
        CursorCase{"Empty", true, "", 0, {}, QRect(45, 36, 1, 23)},
        CursorCase{"ThreeThenBreakThenOne", true, "AAALA", 9, {0, 1, 2, 8}, QRect(69, 69, 1, 23)},
        CursorCase{"BreakAtStartLeavesRowEmpty", true, "L", 8, {}, QRect(45, 69, 1, 23)},
        CursorCase{"BreakMidRow", true, "SSSSSL", 8, {}, QRect(45, 69, 1, 23)},
        CursorCase{"BreakAtRowStart", true, "LL", 16, {}, QRect(45, 102, 1, 23)},
        CursorCase{"BreakNearEndClampsTo72", true, Repeat("S", 70) + "L", 72, {}, QRect(237, 300, 1, 23)},
        CursorCase{"VerticalBreakAtStart", false, "L", 12, {}, QRect(179, 39, 24, 1)},
        CursorCase{"VerticalBreakAt11", false, Repeat("S", 11) + "L", 12, {}, QRect(179, 39, 24, 1)},
        CursorCase{"VerticalBreakAt12", false, Repeat("S", 12) + "L", 24, {}, QRect(145, 39, 24, 1)},
        CursorCase{"VerticalBreakAt66", false, Repeat("S", 66) + "L", 72, {}, QRect(41, 326, 24, 1)},
        CursorCase{"VerticalFirstCell", false, "A", 1, {0}, QRect(214, 63, 24, 1)},
        CursorCase{"VerticalThirteenth", false, Repeat("A", 13), 13, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12},
                   QRect(179, 63, 24, 1)},
        // Delete walks back through the skipped cells one by one.
        CursorCase{"FiveDeletesAfterBreak", true, "AAALDDDDD", 3, {0, 1, 2}, QRect(117, 36, 1, 23)},
        CursorCase{"SixthDeleteRemovesCharacter", true, "AAALDDDDDD", 2, {0, 1}, QRect(93, 36, 1, 23)},
        CursorCase{"DeleteAtZeroIgnored", true, "D", 0, {}, QRect(45, 36, 1, 23)},
        CursorCase{"ClearThenAdd", true, "AAAACA", 1, {0}, QRect(69, 36, 1, 23)},
        CursorCase{"SpaceSkipsCell", true, "ASA", 3, {0, 2}, QRect(117, 36, 1, 23)},
        // Full: the 73rd add, a space and a break change nothing; the caret
        // sits at the end of cell 71.
        CursorCase{"SeventyTwoFill", true, Repeat("A", 72), 72, [] {
                       std::set<int> all;
                       for (int i = 0; i < 72; ++i)
                           all.insert(i);
                       return all;
                   }(),
                   QRect(237, 300, 1, 23)},
        CursorCase{"FullIgnoresMore", true, Repeat("S", 72) + "ASL", 72, {}, QRect(237, 300, 1, 23)},
        CursorCase{"FullVerticalCaretAtCellBottom", false, Repeat("S", 72), 72, {}, QRect(41, 326, 24, 1)},
        // Switching direction keeps the cells and the cursor.
        CursorCase{"SwitchKeepsCells", true, "AAV", 2, {0, 1}, QRect(214, 87, 24, 1)}),
    [](const testing::TestParamInfo<CursorCase>& row) { return row.param.name; });

TEST(LetterCells, WhatEachOperationAsksOfThePreview)
{
    LetterCells cells(&Brush());
    EXPECT_EQ(cells.SetDirection(true, false), LetterCells::kNoChange);
    EXPECT_EQ(cells.SetDirection(true, true), LetterCells::kCaretRecreated | LetterCells::kCaretMoved | LetterCells::kRepaint);
    EXPECT_EQ(cells.Add(kDot), LetterCells::kRepaint | LetterCells::kCaretMoved);
    EXPECT_EQ(cells.Advance(), unsigned(LetterCells::kCaretMoved));
    EXPECT_EQ(cells.DeletePrevious(), unsigned(LetterCells::kCaretMoved)); // the skipped cell: nothing visible
    EXPECT_EQ(cells.DeletePrevious(), LetterCells::kRepaint | LetterCells::kCaretMoved);
    EXPECT_EQ(cells.DeletePrevious(), unsigned(LetterCells::kNoChange));
    EXPECT_EQ(cells.LineBreak(), unsigned(LetterCells::kCaretMoved));
    EXPECT_EQ(cells.PaperChanged(QSize(560, 732)), LetterCells::kCaretRecreated | LetterCells::kCaretMoved | LetterCells::kRepaint);
    EXPECT_EQ(cells.Clear(), LetterCells::kRepaint | LetterCells::kCaretMoved);
}

TEST(LetterCells, CaretFollowsThePaperScale)
{
    LetterCells cells(&Brush());
    cells.PaperChanged(QSize(1120, 1464)); // twice the size: half the scale
    EXPECT_EQ(cells.CaretRect(), QRect(22, 18, 1, 11));
    cells.PaperChanged(QSize(0, 0)); // nonsense is ignored
    EXPECT_EQ(cells.CaretRect(), QRect(22, 18, 1, 11));
}

TEST(LetterCells, AddKeepsACopyAndRendersTheGlyph)
{
    LetterCells cells(&Brush());
    InkStrokeList strokes{{{100, 100, 1}, {500, 500, 2}}};
    cells.Add(strokes);
    strokes.clear();
    ASSERT_EQ(cells.Strokes(0).size(), 1u);
    const QImage& glyph = cells.Glyph(0);
    ASSERT_EQ(glyph.size(), QSize(48, 48));
    EXPECT_EQ(glyph.format(), QImage::Format_ARGB32_Premultiplied);
    EXPECT_GT(qAlpha(glyph.pixel(24, 24)), 0);   // on the diagonal
    EXPECT_EQ(qAlpha(glyph.pixel(44, 4)), 0);    // far from it
    // An empty character still takes a cell and advances the cursor.
    cells.Add({});
    EXPECT_EQ(cells.Cursor(), 2);
}

TEST(LetterCells, ReRenderUsesTheNewInkColour)
{
    InkBrush brush;
    LetterCells cells(&brush);
    cells.Add(Blob());
    cells.Advance();
    EXPECT_EQ(qRed(cells.Glyph(0).pixel(24, 24)), 0);
    brush.SetColor(0x000000FF); // COLORREF red
    EXPECT_EQ(cells.ReRender(), unsigned(LetterCells::kRepaint));
    const QRgb p = cells.Glyph(0).pixel(24, 24);
    EXPECT_EQ(qAlpha(p), 255);
    EXPECT_EQ(qRed(p), 255);
    EXPECT_EQ(qBlue(p), 0);
    EXPECT_TRUE(cells.Glyph(1).isNull()); // the skipped cell stays without a picture
}

} // namespace
} // namespace qn
