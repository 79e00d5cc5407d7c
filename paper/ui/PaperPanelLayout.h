#pragma once
// Geometry of the paper panel: a 4 x 4 grid of 32 x 32 cells, the delete
// corners of the custom cells, the "+" cell after the last paper, the import
// button under the last used row, and the hit test over all of them.
#include <QRect>
#include <QSize>
#include <array>

namespace qn {

class PaperPanelLayout {
public:
    static constexpr int kWidth = 166;
    static constexpr int kCells = 16;
    static constexpr int kFirstCustom = 9;
    static constexpr int kNoHit = -1;

    // `papers`: entries of the paper list (at most 16 count).
    explicit PaperPanelLayout(int papers = 9);

    int Papers() const { return papers_; }
    // Cell k (0..15), in client coordinates.
    static QRect Cell(int k);
    // The 12 x 12 delete corner of cell k (9..15); empty for other cells.
    static QRect DeleteCorner(int k);
    // The "+" cell, or -1 when all sixteen cells hold papers.
    int ImportCell() const { return papers_ < kCells ? papers_ : -1; }
    // The cell whose bottom the import button hangs under.
    int LastUsedCell() const { return papers_ < kCells - 1 ? papers_ : kCells - 1; }
    // Where the import button of `button` size goes, and the panel's size.
    QPoint ButtonPosition(QSize button) const;
    QSize PanelSize(QSize button) const;

    // 0..15 a cell, 16 + k the delete corner of cell k, -1 nothing.
    // `deletable(k)` is asked for custom cells only.
    template <typename Deletable>
    int HitTest(QPoint p, Deletable deletable) const
    {
        for (int k = kFirstCustom; k < papers_; ++k) {
            if (DeleteCorner(k).contains(p) && deletable(k))
                return kCells + k;
        }
        const int cells = papers_ + 1 < kCells ? papers_ + 1 : kCells;
        for (int k = 0; k < cells; ++k) {
            if (Cell(k).contains(p))
                return k;
        }
        return kNoHit;
    }
    int HitTest(QPoint p) const { return HitTest(p, [](int) { return true; }); }

private:
    int papers_;
};

} // namespace qn
