/*
 * Draws a picture over a target rectangle as a three-by-three grid: corners keep their pixel size,
 * edges stretch along their length and the centre stretches both ways. The int overload clamps the
 * corner to half the picture's smaller side, then defers to the QSize overload.
 */
#include "ui/dxui/NineSlice.h"

#include "paper/LoadPngResource.h"

#include <QPainter>

namespace qn::Dxui {

void DrawNineSlice(QPainter& painter, const QImage& picture, const QRect& target, int corner)
{
    const QSize size = PictureSize(picture);
    // For example, corner 20 on a 30×50 picture gives c = min(20, 15) = 15.
    const int c = qMin(corner, qMin(size.width(), size.height()) / 2);
    DrawNineSlice(painter, picture, target, QSize(c, c));
}

void DrawNineSlice(QPainter& painter, const QImage& picture, const QRect& target, QSize corner)
{
    if (picture.isNull() || target.isEmpty())
        return;
    // In window coordinates; the source rectangles go to the picture's pixels.
    const QSize size = PictureSize(picture);
    // Clamping keeps the left and right source slices from overlapping; a picture 30 wide with
    // corner 20 gives cx = 15 and a zero-width middle column.
    const int cx = qMin(corner.width(), size.width() / 2);
    const int cy = qMin(corner.height(), size.height() / 2);
    const int sw = size.width(), sh = size.height();
    const int tw = target.width(), th = target.height();
    const int xs[] = {0, cx, sw - cx, sw};
    const int ys[] = {0, cy, sh - cy, sh};
    const int xt[] = {target.left(), target.left() + cx, target.left() + tw - cx, target.left() + tw};
    const int yt[] = {target.top(), target.top() + cy, target.top() + th - cy, target.top() + th};
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col) {
            const QRect src(xs[col], ys[row], xs[col + 1] - xs[col], ys[row + 1] - ys[row]);
            const QRect dst(xt[col], yt[row], xt[col + 1] - xt[col], yt[row + 1] - yt[row]);
            // Pieces that come out empty are skipped, such as that zero-width column or a middle
            // column whose width goes negative when the target is narrower than two corners.
            if (!src.isEmpty() && !dst.isEmpty())
                painter.drawImage(dst, picture, PictureRect(picture, src));
        }
}

} // namespace qn::Dxui
