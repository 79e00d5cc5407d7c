#pragma once
// The lord of a direct-UI tree, without the window class: it is the root item and the
// IUILord of its items, and turns the window's mouse, paint, size, scroll and timer
// events (client coordinates) into item messages (document coordinates). It alone
// holds the capturing item, the focused item and the hover list. CUILord mixes it
// into a widget class.
#include "ui/dxui/CBasicItem.h"
#include "ui/dxui/IUILord.h"

#include <QImage>
#include <memory>
#include <utility>
#include <vector>

class QScrollBar;
class QWidget;

namespace qn {
class FixedTimers;
}

namespace qn::Dxui {

class CUILordBase : public CBasicItem, public IUILord {
public:
    explicit CUILordBase(QWidget* window);
    ~CUILordBase() override;

    // IUILord
    void InvalidateRect(const QRect& docRect, bool erase) override;
    void RegisterHover(const QRect& docRect, CBasicItem* item) override;
    QPoint DocToClient(QPoint p) const override { return p - scroll_; }
    QRect DocToClient(const QRect& r) const override { return r.translated(-scroll_); }
    QPoint ClientToDoc(QPoint p) const override { return p + scroll_; }
    QRect ClientToDoc(const QRect& r) const override { return r.translated(scroll_); }
    void Relayout() override;
    void SetCaptureItem(CBasicItem* item) override;
    void ReleaseCaptureItem(CBasicItem* item) override;
    void ItemRemoved(CBasicItem* item) override;
    QWidget* Window() const override { return window_; }
    QPoint LastMousePos() const override { return lastMouse_; }

    // The root is the window: moving it moves the window.
    void MoveAndSize(int x, int y, int width, int height, unsigned flags = 0) override;
    CBasicItem* HitTest(QPoint p, bool onlyEnabled, bool onlyVisible) override;

    CBasicItem* CaptureItem() const { return capture_; }
    CBasicItem* FocusItem() const { return focus_; }
    int HoverCount() const { return static_cast<int>(hover_.size()); }
    bool IsHoverListed(const CBasicItem* item) const;

    // Tooltips: off until the owner switches them on.
    void EnableTooltips(bool on) { tooltips_ = on; }
    // The item whose tooltip the window offers now (the lord's one tool), or null.
    CBasicItem* TooltipItem() const { return tipItem_; }

    // Layered mode: every invalidation restarts a 10 ms timer whose expiry paints the
    // whole window once, with per-pixel alpha. The owner turns it on before showing.
    void SetLayered(bool on);
    bool IsLayered() const { return layered_; }
    const QImage& LayeredFrame() const { return layeredFrame_; }
    int LayeredPaintCount() const { return layeredPaints_; }

    // Scrolling (vertical).
    QPoint ScrollPos() const { return scroll_; }
    void ScrollTo(int y);
    void SetLineSize(int lineSize) { lineSize_ = lineSize > 0 ? lineSize : 1; }
    int LineSize() const { return lineSize_; }
    // Document height shown: the client and every child's rectangle.
    int DocumentHeight();

    // Event routing, client coordinates.
    void RouteCreate();
    void RoutePaint(QPainter& painter, const QRect& clientRect);
    void RouteSize(QSize clientSize);
    void RouteMouseMove(QPoint client, WPARAM buttons = 0);
    void RouteLButtonDown(QPoint client);
    void RouteLButtonDblClk(QPoint client);
    void RouteLButtonUp(QPoint client);
    void RouteMouseLeave();
    void RouteCaptureChanged();
    void RouteWheel(int delta);
    void RouteVScroll(int code, int position = 0);
    void RouteTimer(int id);
    void RouteDestroy();
    // Qt's delayed tooltip request; true when a tip was shown.
    bool RouteToolTip(QPoint client, QPoint global);

protected:
    IUILord* FindLord() override { return this; }

private:
    void UpdateTooltip(QPoint doc);
    CBasicItem* TooltipItemAt(CBasicItem* item, QPoint doc, bool isRoot);
    void UpdateScrollBars();
    void UpdateCursor(QPoint doc);
    void PaintLayeredFrame();
    void LayoutTree(CBasicItem* item);

    QWidget* window_;
    CBasicItem* capture_ = nullptr;
    CBasicItem* focus_ = nullptr;
    std::vector<std::pair<CBasicItem*, QRect>> hover_;
    QPoint lastMouse_ = kMouseOutside;
    QPoint scroll_{0, 0};
    int lineSize_ = 1;
    bool trackingLeave_ = false;
    bool tooltips_ = false;
    CBasicItem* tipItem_ = nullptr;
    bool layered_ = false;
    QImage layeredFrame_;
    int layeredPaints_ = 0;
    std::unique_ptr<FixedTimers> timers_;
    QScrollBar* scrollBar_ = nullptr;
};

} // namespace qn::Dxui
