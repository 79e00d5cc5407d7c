#pragma once
// Moving a frameless window by its title strip: a left press inside the strip
// starts the drag, moves with the left button down carry the window along,
// the release ends it. The window forwards its mouse events.
#include <QPoint>

class QMouseEvent;
class QRect;
class QWidget;

namespace qn {

class TitleDrag {
public:
    // A left press inside `strip` (window coordinates) starts a drag; a left
    // press anywhere else ends one left over from a release that never came.
    void Press(const QWidget& window, const QMouseEvent& event, const QRect& strip);
    // Moves `window` with the pointer while dragging; false when not dragging.
    bool Move(QWidget& window, const QMouseEvent& event) const;
    void Release(const QMouseEvent& event);

private:
    bool dragging_ = false;
    QPoint windowStart_;
    QPoint cursorStart_;
};

} // namespace qn
