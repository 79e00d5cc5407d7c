#include "ui/dxui/NineSlice.h"

#include <QPainter>

namespace qn::Dxui {

void DrawNineSlice(QPainter& painter, const QImage& picture, const QRect& target, int corner)
{
    if (picture.isNull() || target.isEmpty())
        return;
    const int c = qMin(corner, qMin(picture.width(), picture.height()) / 2);
    const int sw = picture.width(), sh = picture.height();
    const int tw = target.width(), th = target.height();
    const int xs[] = {0, c, sw - c, sw};
    const int ys[] = {0, c, sh - c, sh};
    const int xt[] = {target.left(), target.left() + c, target.left() + tw - c, target.left() + tw};
    const int yt[] = {target.top(), target.top() + c, target.top() + th - c, target.top() + th};
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col) {
            const QRect src(xs[col], ys[row], xs[col + 1] - xs[col], ys[row + 1] - ys[row]);
            const QRect dst(xt[col], yt[row], xt[col + 1] - xt[col], yt[row + 1] - yt[row]);
            if (!src.isEmpty() && !dst.isEmpty())
                painter.drawImage(dst, picture, src);
        }
}

} // namespace qn::Dxui
