#include "ui/controls/TitleDrag.h"

#include <QMouseEvent>
#include <QWidget>

namespace qn {

void TitleDrag::Press(const QWidget& window, const QMouseEvent& event, const QRect& strip)
{
    if (event.button() != Qt::LeftButton)
        return;
    dragging_ = strip.contains(event.position().toPoint());
    if (dragging_) {
        windowStart_ = window.pos();
        cursorStart_ = event.globalPosition().toPoint();
    }
}

bool TitleDrag::Move(QWidget& window, const QMouseEvent& event) const
{
    // The press holds the mouse for the window: moves count only while it is down.
    if (!dragging_ || !(event.buttons() & Qt::LeftButton))
        return false;
    window.move(windowStart_ + event.globalPosition().toPoint() - cursorStart_);
    return true;
}

void TitleDrag::Release(const QMouseEvent& event)
{
    if (event.button() == Qt::LeftButton)
        dragging_ = false;
}

} // namespace qn
