#pragma once
// Window events as a person's mouse makes them, through Qt's delivery.
#include <QApplication>
#include <QMouseEvent>
#include <QWidget>

namespace qn::test {

inline void Mouse(QWidget& w, QEvent::Type type, QPoint p, Qt::MouseButton button = Qt::NoButton)
{
    const Qt::MouseButtons held = (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick)
                                      ? Qt::MouseButtons(button)
                                      : Qt::MouseButtons();
    QMouseEvent e(type, QPointF(p), QPointF(w.mapToGlobal(p)), button, held, Qt::NoModifier);
    QApplication::sendEvent(&w, &e);
}
inline void Move(QWidget& w, QPoint p) { Mouse(w, QEvent::MouseMove, p); }
inline void Press(QWidget& w, QPoint p) { Mouse(w, QEvent::MouseButtonPress, p, Qt::LeftButton); }
inline void Release(QWidget& w, QPoint p) { Mouse(w, QEvent::MouseButtonRelease, p, Qt::LeftButton); }
// Move there, press and release the left button.
inline void Click(QWidget& w, QPoint p)
{
    Move(w, p);
    Press(w, p);
    Release(w, p);
}
inline void Leave(QWidget& w)
{
    QEvent e(QEvent::Leave);
    QApplication::sendEvent(&w, &e);
}

} // namespace qn::test
