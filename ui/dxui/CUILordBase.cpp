#include "ui/dxui/CUILordBase.h"

#include "platform/FixedTimers.h"
#include "platform/MessageRegistry.h"
#include "ui/dxui/PainterSave.h"

#include <QPainter>
#include <QScrollBar>
#include <QToolTip>
#include <QWidget>
#include <algorithm>

namespace qn::Dxui {

CUILordBase::CUILordBase(QWidget* window)
    : window_(window), timers_(std::make_unique<FixedTimers>([this](int id) { RouteTimer(id); }))
{
}

CUILordBase::~CUILordBase() = default;

void CUILordBase::InvalidateRect(const QRect& docRect, bool)
{
    if (layered_) {
        timers_->Set(TIMER_LAYERED_PAINT, TIMER_LAYERED_PAINT_MS);
        return;
    }
    if (window_)
        window_->update(DocToClient(docRect));
}

void CUILordBase::RegisterHover(const QRect& docRect, CBasicItem* item)
{
    for (auto& entry : hover_) {
        if (entry.first == item) {
            entry.second = docRect;
            return;
        }
    }
    hover_.emplace_back(item, docRect);
}

bool CUILordBase::IsHoverListed(const CBasicItem* item) const
{
    return std::any_of(hover_.begin(), hover_.end(), [&](const auto& e) { return e.first == item; });
}

void CUILordBase::LayoutTree(CBasicItem* item)
{
    item->LayoutChildren();
    for (int i = 0; i < item->ChildCount(); ++i)
        LayoutTree(item->Child(i));
}

void CUILordBase::Relayout()
{
    // A hidden window gets its resize event only when shown: take the size now.
    if (window_)
        SetRectDirect(QRect(QPoint(0, 0), window_->size()));
    LayoutTree(this);
    UpdateScrollBars();
    if (window_)
        window_->update();
    if (layered_)
        timers_->Set(TIMER_LAYERED_PAINT, TIMER_LAYERED_PAINT_MS);
}

void CUILordBase::SetCaptureItem(CBasicItem* item)
{
    // Qt grabs the mouse for the window on a press; the lord only names the item.
    capture_ = item;
}

void CUILordBase::ReleaseCaptureItem(CBasicItem* item)
{
    if (capture_ == item)
        capture_ = nullptr;
}

void CUILordBase::ItemRemoved(CBasicItem* item)
{
    if (capture_ == item)
        capture_ = nullptr;
    if (focus_ == item)
        focus_ = nullptr;
    if (tipItem_ == item) {
        tipItem_ = nullptr;
        QToolTip::hideText();
    }
    hover_.erase(std::remove_if(hover_.begin(), hover_.end(), [&](const auto& e) { return e.first == item; }),
                 hover_.end());
}

void CUILordBase::MoveAndSize(int x, int y, int width, int height, unsigned flags)
{
    if (!window_)
        return;
    if (!(flags & SWP_NOMOVE))
        window_->move(x, y);
    if (!(flags & SWP_NOSIZE))
        window_->resize(width, height);
}

CBasicItem* CUILordBase::HitTest(QPoint p, bool onlyEnabled, bool onlyVisible)
{
    // The window bounds the root, wherever the document is scrolled.
    if ((Style() & STYLE_NOHITTEST) || (window_ && !window_->rect().contains(DocToClient(p))))
        return nullptr;
    for (int i = 0; i < ChildCount(); ++i) {
        CBasicItem* hit = Child(i)->HitTest(p, onlyEnabled, onlyVisible);
        if (hit && (!onlyVisible || hit->IsEffectivelyVisible()) && (!onlyEnabled || hit->IsEnabled()))
            return hit;
    }
    return this;
}

void CUILordBase::SetLayered(bool on)
{
    layered_ = on;
    if (window_)
        window_->setAttribute(Qt::WA_TranslucentBackground, on);
    if (on)
        timers_->Set(TIMER_LAYERED_PAINT, TIMER_LAYERED_PAINT_MS);
    else
        timers_->Kill(TIMER_LAYERED_PAINT);
}

int CUILordBase::DocumentHeight()
{
    int bottom = window_ ? window_->height() : Rect().height();
    for (int i = 0; i < ChildCount(); ++i)
        bottom = std::max(bottom, Child(i)->Rect().y() + Child(i)->Rect().height());
    return bottom;
}

void CUILordBase::ScrollTo(int y)
{
    const int clientHeight = window_ ? window_->height() : 0;
    const int limit = std::max(0, DocumentHeight() - clientHeight);
    y = std::clamp(y, 0, limit);
    const int dy = scroll_.y() - y;
    if (dy == 0)
        return;
    scroll_.setY(y);
    if (window_)
        window_->scroll(0, dy, window_->rect());  // the rectangle form leaves child widgets in place
    if (scrollBar_ && scrollBar_->value() != y)
        scrollBar_->setValue(y);
}

void CUILordBase::UpdateScrollBars()
{
    if (!window_)
        return;
    const int clientHeight = window_->height();
    const int limit = std::max(0, DocumentHeight() - clientHeight);
    if (limit == 0 && !scrollBar_) {
        ScrollTo(0);
        return;
    }
    if (!scrollBar_) {
        scrollBar_ = new QScrollBar(Qt::Vertical, window_);
        QObject::connect(scrollBar_, &QScrollBar::valueChanged, window_, [this](int v) { ScrollTo(v); });
    }
    const int barWidth = scrollBar_->sizeHint().width();
    scrollBar_->setGeometry(window_->width() - barWidth, 0, barWidth, clientHeight);
    scrollBar_->setRange(0, limit);
    scrollBar_->setPageStep(clientHeight);
    scrollBar_->setSingleStep(lineSize_);
    scrollBar_->setVisible(limit > 0);
    ScrollTo(scroll_.y());
}

/*
 * Window events, in front of the owner's own handling:
 *   create          the root becomes visible, its rectangle the client rectangle
 *   paint           the dirty area in document coordinates, painter shifted by the scroll
 *                   position; the root paints every visible child that meets it
 *   size            new client rectangle, scroll bars, WM_SIZE to the root (not minimised)
 *   mouse move      position kept; the capturing item alone gets it; otherwise every hovered
 *                   item the point left gets WM_MOUSELEAVE first, then the deepest enabled
 *                   visible item (or the root) gets WM_MOUSEMOVE; then the tooltip
 *   left down       deepest visible item (a disabled one ignores it)
 *   double click    deepest enabled visible item
 *   left up         the capturing item, else the item under the point
 *   capture lost    the capturing item is told and forgotten
 *   mouse leave     every hovered item gets WM_MOUSELEAVE; position (-65535, -65535)
 *   wheel / scroll  vertical scrolling by lines, pages or to a position
 *   timer 399       layered mode: the whole window painted once
 *   destroy         capture, hover list and position reset; WM_DESTROY to the root
 */
void CUILordBase::RouteCreate()
{
    ModifyStyle(0, STYLE_VISIBLE);
    if (window_)
        SetRectDirect(QRect(QPoint(0, 0), window_->size()));
}

void CUILordBase::RoutePaint(QPainter& painter, const QRect& clientRect)
{
    if (layered_) {
        if (layeredFrame_.isNull() || layeredFrame_.size() != (window_ ? window_->size() : QSize()))
            PaintLayeredFrame();
        PainterSave save(painter);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.drawImage(clientRect.topLeft(), layeredFrame_, clientRect);
        return;
    }
    const QRect doc = ClientToDoc(clientRect);
    PainterSave save(painter);
    painter.translate(-scroll_);
    painter.setClipRect(doc);
    Paint(painter, doc);
}

void CUILordBase::PaintLayeredFrame()
{
    if (!window_)
        return;
    layeredFrame_ = QImage(window_->size(), QImage::Format_ARGB32_Premultiplied);
    layeredFrame_.fill(Qt::transparent);
    QPainter painter(&layeredFrame_);
    const QRect client(QPoint(0, 0), window_->size());
    const QRect doc = ClientToDoc(client);
    painter.translate(-scroll_);
    painter.setClipRect(doc);
    Paint(painter, doc);
    ++layeredPaints_;
}

void CUILordBase::RouteSize(QSize clientSize)
{
    for (QWidget* w = window_; w; w = w->parentWidget())
        if (w->isMinimized())
            return;
    SetRectDirect(QRect(QPoint(0, 0), clientSize));
    UpdateScrollBars();
    SendMessage(WM_SIZE, 0, MakeSizeParam(clientSize));
}

void CUILordBase::RouteMouseMove(QPoint client, WPARAM buttons)
{
    trackingLeave_ = true;
    const QPoint doc = ClientToDoc(client);
    lastMouse_ = doc;
    if (capture_) {
        capture_->SendMessage(WM_MOUSEMOVE, buttons, MakePointParam(doc));
        UpdateTooltip(doc);
        return;
    }
    // Leave before the neighbour's move. Each entry leaves the list before its
    // message, so a handler that removes items never meets a stale entry.
    for (;;) {
        auto it = std::find_if(hover_.begin(), hover_.end(), [&](const auto& e) { return !e.second.contains(doc); });
        if (it == hover_.end())
            break;
        CBasicItem* left = it->first;
        hover_.erase(it);
        left->SendMessage(WM_MOUSELEAVE);
    }
    CBasicItem* target = HitTest(doc, true, true);
    if (!target)
        target = this;
    target->SendMessage(WM_MOUSEMOVE, buttons, MakePointParam(doc));
    UpdateCursor(doc);
    UpdateTooltip(doc);
}

void CUILordBase::UpdateCursor(QPoint doc)
{
    if (!window_)
        return;
    CBasicItem* item = HitTest(doc, true, true);
    const auto shape = item ? item->SendMessage(WM_SETCURSOR, 0, MakePointParam(doc)) : -1;
    if (shape >= 0)
        window_->setCursor(static_cast<Qt::CursorShape>(shape));
    else
        window_->unsetCursor();
}

void CUILordBase::RouteLButtonDown(QPoint client)
{
    const QPoint doc = ClientToDoc(client);
    lastMouse_ = doc;
    CBasicItem* target = HitTest(doc, false, true);
    (target ? target : this)->SendMessage(WM_LBUTTONDOWN, 0, MakePointParam(doc));
}

void CUILordBase::RouteLButtonDblClk(QPoint client)
{
    const QPoint doc = ClientToDoc(client);
    lastMouse_ = doc;
    CBasicItem* target = HitTest(doc, true, true);
    (target ? target : this)->SendMessage(WM_LBUTTONDBLCLK, 0, MakePointParam(doc));
}

void CUILordBase::RouteLButtonUp(QPoint client)
{
    const QPoint doc = ClientToDoc(client);
    CBasicItem* target = capture_ ? capture_ : HitTest(doc, false, true);
    (target ? target : this)->SendMessage(WM_LBUTTONUP, 0, MakePointParam(doc));
}

void CUILordBase::RouteMouseLeave()
{
    trackingLeave_ = false;
    while (!hover_.empty()) {
        CBasicItem* left = hover_.front().first;
        hover_.erase(hover_.begin());
        left->SendMessage(WM_MOUSELEAVE);
    }
    lastMouse_ = kMouseOutside;
    if (tipItem_) {
        tipItem_ = nullptr;
        QToolTip::hideText();
    }
}

void CUILordBase::RouteCaptureChanged()
{
    if (CBasicItem* item = capture_) {
        capture_ = nullptr;
        item->SendMessage(WM_CAPTURECHANGED);
    }
}

void CUILordBase::RouteWheel(int delta)
{
    ScrollTo(scroll_.y() - delta / 120 * lineSize_);
}

void CUILordBase::RouteVScroll(int code, int position)
{
    const int page = window_ ? window_->height() : 0;
    switch (code) {
    case SB_LINEUP: ScrollTo(scroll_.y() - lineSize_); break;
    case SB_LINEDOWN: ScrollTo(scroll_.y() + lineSize_); break;
    case SB_PAGEUP: ScrollTo(scroll_.y() - page); break;
    case SB_PAGEDOWN: ScrollTo(scroll_.y() + page); break;
    case SB_THUMBPOSITION:
    case SB_THUMBTRACK: ScrollTo(position); break;
    case SB_TOP: ScrollTo(0); break;
    case SB_BOTTOM: ScrollTo(DocumentHeight()); break;
    default: break;
    }
}

void CUILordBase::RouteTimer(int id)
{
    if (id != TIMER_LAYERED_PAINT)
        return;
    timers_->Kill(TIMER_LAYERED_PAINT);
    if (!layered_)
        return;
    PaintLayeredFrame();
    if (window_)
        window_->update();
}

void CUILordBase::RouteDestroy()
{
    capture_ = nullptr;
    focus_ = nullptr;
    tipItem_ = nullptr;
    hover_.clear();
    lastMouse_ = kMouseOutside;
    timers_->KillAll();
    SendMessage(WM_DESTROY);
}

// The lord's one tool: the deepest visible item under the mouse with a tooltip.
CBasicItem* CUILordBase::TooltipItemAt(CBasicItem* item, QPoint doc, bool isRoot)
{
    if ((item->Style() & STYLE_NOHITTEST) || (!isRoot && !item->Contains(doc)) || !item->IsEffectivelyVisible())
        return nullptr;
    for (int i = 0; i < item->ChildCount(); ++i)
        if (CBasicItem* found = TooltipItemAt(item->Child(i), doc, false))
            return found;
    return item->Tooltip().isEmpty() ? nullptr : item;
}

void CUILordBase::UpdateTooltip(QPoint doc)
{
    if (!tooltips_)
        return;
    CBasicItem* found = TooltipItemAt(this, doc, true);
    if (found != tipItem_) {
        if (tipItem_)
            QToolTip::hideText();
        tipItem_ = found;
    }
}

bool CUILordBase::RouteToolTip(QPoint client, QPoint global)
{
    if (!tooltips_ || !window_)
        return false;
    UpdateTooltip(ClientToDoc(client));
    if (!tipItem_) {
        QToolTip::hideText();
        return false;
    }
    QToolTip::showText(global, tipItem_->Tooltip(), window_, DocToClient(tipItem_->Rect()));
    return true;
}

} // namespace qn::Dxui
