#pragma once
// The 72-cell letter: a cursor, a direction, the stroke list and the 48 x 48
// glyph picture of every cell, and where the caret of the preview goes.
// Coordinates are paper pixels (the full-size 560 x 732 paper) unless a name
// says "preview". Operations return what the preview has to do afterwards.
#include "letter/InkStroke.h"

#include <QImage>
#include <QRect>
#include <QSize>
#include <array>

namespace qn {

class InkBrush;

// Cell rectangle in paper pixels; right and bottom are exclusive.
struct CellRect {
    int left;
    int top;
    int right;
    int bottom;
    bool operator==(const CellRect&) const = default;
};

class LetterCells {
public:
    static constexpr int kCells = 72;
    static constexpr int kRowCells = 8;     // horizontal: 8 columns x 9 rows
    static constexpr int kColumnCells = 12; // vertical: 6 columns x 12 cells
    static constexpr int kPreviewWidth = 280;
    static constexpr int kPreviewHeight = 365;

    // What an operation asks of the preview (bit set).
    enum Change : unsigned {
        kNoChange = 0,
        kCaretMoved = 1,     // place the caret at CaretRect()
        kRepaint = 2,        // repaint the letter
        kCaretRecreated = 4, // the caret changed size: re-create, place and show it
    };

    // Glyph pictures are rendered with `brush` (the process-wide one by default).
    explicit LetterCells(const InkBrush* brush = nullptr);

    // Both cell tables; the vertical one depends on the width of the current
    // paper's horizontal picture. Done once, when the preview is created.
    void BuildTables(int paperWidth);

    int Cursor() const { return cursor_; }
    bool Full() const { return cursor_ >= kCells; }
    bool Horizontal() const { return horizontal_; }

    unsigned SetDirection(bool horizontal, bool force);
    // The current paper changed; its horizontal picture has `paperSize`.
    unsigned PaperChanged(QSize paperSize);
    unsigned Add(const InkStrokeList& strokes);
    unsigned Advance();
    unsigned DeletePrevious();
    unsigned LineBreak();
    unsigned Clear();
    // The letter as it was saved: `cells[i]` for every i below `cursor` (0..72).
    unsigned Restore(int cursor, const std::vector<InkStrokeList>& cells);
    // Renders every glyph below the cursor again (after the ink colour changed).
    unsigned ReRender();

    // Rectangle of cell i in the current direction.
    CellRect CellRectangle(int i) const;
    const CellRect& HorizontalCell(int i) const { return horizontal_cells_.at(i); }
    const CellRect& VerticalCell(int i) const { return vertical_cells_.at(i); }
    const InkStrokeList& Strokes(int i) const { return strokes_.at(i); }
    // Null when the cell has no glyph picture.
    const QImage& Glyph(int i) const { return glyphs_.at(i); }

    // The caret in preview coordinates (the paper scaled to 280 x 365): a bar
    // one pixel wide (horizontal letter) or high (vertical letter).
    QRect CaretRect() const;
    QSize PaperSize() const { return paper_size_; }

private:
    QImage Render(const InkStrokeList& strokes) const;

    const InkBrush* brush_;
    int cursor_ = 0;
    bool horizontal_ = true;
    QSize paper_size_{560, 732};
    std::array<CellRect, kCells> horizontal_cells_{};
    std::array<CellRect, kCells> vertical_cells_{};
    std::array<InkStrokeList, kCells> strokes_;
    std::array<QImage, kCells> glyphs_;
};

} // namespace qn
