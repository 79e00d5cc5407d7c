/*
 * Keeps the state of a 72-cell letter: a cursor, per-cell stroke lists and glyph pictures, and a
 * cell layout for each direction. Each edit moves the cursor or changes cells and returns Change
 * bits telling the preview what to redo. Once the cursor reaches 72, Add, Advance and LineBreak do
 * nothing. CaretRect scales the cursor's cell into the 280 x 365 preview.
 */
#include "letter/LetterCells.h"

#include "letter/InkBrush.h"

#include <algorithm>

namespace qn {

LetterCells::LetterCells(const InkBrush* brush) : brush_(brush) { BuildTables(560); }

void LetterCells::BuildTables(int paperWidth)
{
    for (int i = 0; i < kCells; ++i) {
        // Horizontal: rows of 8 from the top, row pitch 66.
        const int row = i / kRowCells, column = i % kRowCells;
        // Example: i = 9 is row 1, column 1, giving {138, 140, 186, 188}; cell 71 gives {426, 602,
        // 474, 650}.
        const int left = 90 + 48 * column, top = 74 + 66 * row;
        horizontal_cells_[i] = {left, top, left + 48, top + 48};
        // Vertical: columns of 12 from the right, column pitch 69.
        const int vcolumn = i / kColumnCells, k = i % kColumnCells;
        // With width 560, i = 0 gives {428, 79, 476, 127} and i = 13 gives {359, 127, 407, 175},
        // so columns run right to left.
        const int right = paperWidth - 84 - 69 * vcolumn, vtop = 79 + 48 * k;
        vertical_cells_[i] = {right - 48, vtop, right, vtop + 48};
    }
}

CellRect LetterCells::CellRectangle(int i) const { return horizontal_ ? HorizontalCell(i) : VerticalCell(i); }

QImage LetterCells::Render(const InkStrokeList& strokes) const
{
    return (brush_ ? *brush_ : InkBrush::Instance()).RenderGlyph(strokes);
}

unsigned LetterCells::SetDirection(bool horizontal, bool force)
{
    // With force, the caret is re-created even when the direction is unchanged.
    if (!force && horizontal == horizontal_)
        return kNoChange;
    horizontal_ = horizontal;
    return kCaretRecreated | kCaretMoved | kRepaint;
}

unsigned LetterCells::PaperChanged(QSize paperSize)
{
    // A non-positive size is ignored, so CaretRect never divides by zero, but the preview still
    // redoes everything.
    if (paperSize.width() > 0 && paperSize.height() > 0)
        paper_size_ = paperSize;
    return kCaretRecreated | kCaretMoved | kRepaint;
}

unsigned LetterCells::Add(const InkStrokeList& strokes)
{
    if (Full())
        return kNoChange;
    glyphs_[cursor_] = Render(strokes); // stays null when rendering failed; a re-render may restore it
    strokes_[cursor_] = strokes;
    ++cursor_;
    return kRepaint | kCaretMoved;
}

unsigned LetterCells::Advance()
{
    if (Full())
        return kNoChange;
    ++cursor_;
    return kCaretMoved;
}

unsigned LetterCells::DeletePrevious()
{
    if (cursor_ == 0)
        return kNoChange;
    --cursor_;
    // A cell skipped by Advance or LineBreak has nothing to erase, so only the caret moves.
    if (strokes_[cursor_].empty())
        return kCaretMoved;
    glyphs_[cursor_] = QImage();
    strokes_[cursor_].clear();
    return kRepaint | kCaretMoved;
}

unsigned LetterCells::LineBreak()
{
    if (Full())
        return kNoChange;
    const int pitch = horizontal_ ? kRowCells : kColumnCells;
    // With pitch 8, cursor 10 goes to 16 and cursor 16 to 24; a vertical cursor at 70 would reach
    // 72 and fill the letter.
    cursor_ = std::min(kCells, (cursor_ / pitch + 1) * pitch);
    return kCaretMoved;
}

unsigned LetterCells::Clear()
{
    for (int i = 0; i < kCells; ++i) {
        glyphs_[i] = QImage();
        strokes_[i].clear();
    }
    cursor_ = 0;
    return kCaretMoved | kRepaint;
}

unsigned LetterCells::Restore(int cursor, const std::vector<InkStrokeList>& cells)
{
    Clear();
    // The cursor cannot pass the given cells: cursor 5 with three cells becomes 3, and a negative
    // cursor becomes 0.
    cursor_ = std::clamp(cursor, 0, std::min(kCells, static_cast<int>(cells.size())));
    for (int i = 0; i < cursor_; ++i) {
        strokes_[i] = cells[static_cast<size_t>(i)];
        if (!strokes_[i].empty())
            glyphs_[i] = Render(strokes_[i]);
    }
    return kCaretMoved | kRepaint;
}

unsigned LetterCells::ReRender()
{
    // A cell whose earlier render failed has strokes but no picture: it gets one now.
    for (int i = 0; i < cursor_; ++i) {
        if (!glyphs_[i].isNull() || !strokes_[i].empty())
            glyphs_[i] = Render(strokes_[i]);
    }
    return kRepaint;
}

QRect LetterCells::CaretRect() const
{
    const float w = float(paper_size_.width()), h = float(paper_size_.height());
    int x, y;
    if (cursor_ < kCells) {
        const CellRect r = CellRectangle(cursor_);
        // On 560 x 732 paper, cell 0 at (90, 74) maps to (45, 36).
        x = int(float(r.left) / w * float(kPreviewWidth));
        y = int(float(r.top) / h * float(kPreviewHeight));
    } else {
        // A full letter keeps the caret at the end of the last cell.
        const CellRect r = CellRectangle(kCells - 1);
        const int px = horizontal_ ? r.right : r.left;
        const int py = horizontal_ ? r.top : r.bottom;
        x = int(float(px) / w * float(kPreviewWidth));
        y = int(float(py) / h * float(kPreviewHeight));
    }
    if (horizontal_)
        return QRect(x, y, 1, int(48.0f / h * float(kPreviewHeight)));
    return QRect(x, y, int(48.0f / w * float(kPreviewWidth)), 1);
}

} // namespace qn
