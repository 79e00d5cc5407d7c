#include "ui/controls/CColorButton.h"

#include <QPainter>

namespace qn {

void CColorButton::SetColor(COLORREF color)
{
    color_ = color;
    update();
}

void CColorButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    DrawButton(p);
    // 12 x 3 bar: from (left + 3, bottom - 6) to (left + 15, bottom - 3).
    p.fillRect(QRect(3, height() - 6, 12, 3), ToQColor(color_));
}

} // namespace qn
