/*
 * Computes the paper panel's pixel geometry from fixed constants: cells sit on a 38-pixel pitch
 * from a 10-pixel margin, and the button place and panel height follow from the last used cell's
 * row.
 */
#include "paper/ui/PaperPanelLayout.h"

#include <algorithm>

namespace qn {

PaperPanelLayout::PaperPanelLayout(int papers) : papers_(std::clamp(papers, 0, kCells)) {}

QRect PaperPanelLayout::Cell(int k)
{
    if (k < 0 || k >= kCells)
        return {};
    // Example: k = 6 is column 2, row 1, so the cell starts at (86, 48).
    const int left = 10 + 38 * (k % 4);
    const int top = 10 + 38 * (k / 4);
    return QRect(left, top, 32, 32);
}

QRect PaperPanelLayout::DeleteCorner(int k)
{
    if (k < kFirstCustom || k >= kCells)
        return {};
    const QRect cell = Cell(k);
    const int right = cell.left() + 32;   // exclusive edge
    return QRect(right - 13, cell.top() + 1, 12, 12);
}

QPoint PaperPanelLayout::ButtonPosition(QSize button) const
{
    const QRect last = Cell(LastUsedCell());
    return QPoint((kWidth - button.width()) / 2, last.top() + 32 + 10);
}

QSize PaperPanelLayout::PanelSize(QSize button) const
{
    return QSize(kWidth, ButtonPosition(button).y() + button.height() + 10);
}

} // namespace qn
