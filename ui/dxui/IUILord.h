#pragma once
// What an item asks of the window that owns its tree (the lord). Rectangles and
// points are in document coordinates unless the name says client.
#include <QPoint>
#include <QRect>

class QWidget;

namespace qn::Dxui {

class CBasicItem;

class IUILord {
public:
    virtual ~IUILord() = default;

    virtual void InvalidateRect(const QRect& docRect, bool erase) = 0;
    virtual void RegisterHover(const QRect& docRect, CBasicItem* item) = 0;
    virtual int Reserved2() { return 1; }
    virtual QPoint DocToClient(QPoint p) const = 0;
    virtual QRect DocToClient(const QRect& r) const = 0;
    virtual QPoint ClientToDoc(QPoint p) const = 0;
    virtual QRect ClientToDoc(const QRect& r) const = 0;
    virtual void Relayout() = 0;
    virtual int SetFocusItem(CBasicItem* /*item*/) { return 1; }
    virtual void SetCaptureItem(CBasicItem* item) = 0;
    virtual void ReleaseCaptureItem(CBasicItem* item) = 0;
    virtual int Reserved11() { return 1; }
    virtual int Reserved12() { return 0; }
    virtual void ItemRemoved(CBasicItem* item) = 0;
    virtual QWidget* Window() const = 0;
    // (-65535, -65535) while the mouse is outside the window.
    virtual QPoint LastMousePos() const = 0;
};

} // namespace qn::Dxui
