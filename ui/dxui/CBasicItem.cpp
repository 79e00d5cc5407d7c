#include "ui/dxui/CBasicItem.h"

#include "ui/dxui/IUILord.h"
#include "ui/dxui/PainterSave.h"

#include <QPainter>
#include <algorithm>
#include <stdexcept>

namespace qn::Dxui {

CBasicItem::CBasicItem()
{
    children_.reserve(1);
    // 宋体, with the installed Song-style face standing in, then any sans-serif face.
    font_.setFamilies({QStringLiteral("SimSun"), QStringLiteral("AR PL UMing CN")});
    font_.setStyleHint(QFont::SansSerif);
    font_.setPixelSize(12);
    font_.setWeight(QFont::Normal);
}

CBasicItem::~CBasicItem()
{
    // Normally emptied by WM_DESTROY; an item deleted directly still frees its subtree.
    for (auto it = children_.rbegin(); it != children_.rend(); ++it) {
        (*it)->parent_ = nullptr;
        (*it)->Release();
    }
}

bool CBasicItem::AddChild(CBasicItem* child, const QRect& rect, int id)
{
    if (!child || child->parent_)
        return false;
    child->style_ = STYLE_CHILD_DEFAULT;
    child->parent_ = this;
    child->lord_ = nullptr;
    child->id_ = static_cast<std::uint16_t>(id);
    // Created at the origin, then moved into place: children it adds while
    // being created move along with it.
    child->left_ = 0;
    child->top_ = 0;
    child->right_ = rect.width();
    child->bottom_ = rect.height();
    if (child->SendMessage(WM_CREATE) != 0) {
        child->parent_ = nullptr;
        return false;
    }
    children_.push_back(child);
    const QPoint at(left_ + rect.x(), top_ + rect.y());
    child->left_ = at.x();
    child->top_ = at.y();
    child->right_ = at.x() + rect.width();
    child->bottom_ = at.y() + rect.height();
    child->SendMessage(WM_MOVE, 0, MakePointParam(at));
    child->SendMessage(WM_SIZE, 0, MakeSizeParam(rect.size()));
    if (IsEffectivelyVisible())
        child->Invalidate();
    return true;
}

CBasicItem* CBasicItem::Child(int index) const
{
    if (index < 0 || index >= ChildCount())
        throw std::out_of_range("direct-UI child index out of range");
    return children_[static_cast<std::size_t>(index)];
}

IUILord* CBasicItem::Lord()
{
    if (!lord_)
        lord_ = FindLord();
    return lord_;
}

IUILord* CBasicItem::FindLord()
{
    return parent_ ? parent_->Lord() : nullptr;
}

LRESULT CBasicItem::SendMessage(std::uint32_t msg, WPARAM wParam, LPARAM lParam)
{
    LRESULT result = 0;
    ProcessMessage(msg, wParam, lParam, result);
    return result;
}

void CBasicItem::MoveAndSize(int x, int y, int width, int height, unsigned flags)
{
    if (flags & SWP_NOMOVE) {
        x = left_;
        y = top_;
    }
    if (flags & SWP_NOSIZE) {
        width = right_ - left_;
        height = bottom_ - top_;
    }
    const QRect old = Rect();
    const bool moved = x != left_ || y != top_;
    const bool sized = width != old.width() || height != old.height();
    if (!moved && !sized)
        return;
    const bool visible = IsEffectivelyVisible();
    if (visible)
        Invalidate();
    left_ = x;
    top_ = y;
    right_ = x + width;
    bottom_ = y + height;
    if (moved)
        SendMessage(WM_MOVE, 0, MakePointParam({x - old.x(), y - old.y()}));
    if (sized)
        SendMessage(WM_SIZE, 0, MakeSizeParam({width, height}));
    if (!visible)
        return;
    Invalidate();
    IUILord* lord = Lord();
    if (!lord)
        return;
    const QPoint mouse = lord->LastMousePos();
    const bool wasInside = mouse.x() >= old.x() && mouse.x() < old.x() + old.width() && mouse.y() >= old.y() &&
                           mouse.y() < old.y() + old.height();
    if (Contains(mouse))
        SendMessage(WM_MOUSEMOVE, 0, MakePointParam(mouse));
    else if (wasInside)
        SendMessage(WM_MOUSELEAVE);
}

void CBasicItem::SetAnchor(std::uint32_t rules, QMargins margins, CBasicItem* leftRef, CBasicItem* topRef,
                           CBasicItem* rightRef, CBasicItem* bottomRef)
{
    anchor_ = rules;
    margins_[0] = margins.left();
    margins_[1] = margins.top();
    margins_[2] = margins.right();
    margins_[3] = margins.bottom();
    refs_[0] = leftRef;
    refs_[1] = topRef;
    refs_[2] = rightRef;
    refs_[3] = bottomRef;
}

bool CBasicItem::CollapsedNow() const
{
    return (anchor_ & ANCHOR_COLLAPSE) && !IsEffectivelyVisible();
}

// The rule of one edge (0 left, 1 top, 2 right, 3 bottom). A rule that refers to a
// hidden collapsing item takes that item's own rule for the same edge, so the
// item takes no space.
CBasicItem::EdgeRule CBasicItem::ResolveEdge(std::uint32_t group, int edge) const
{
    EdgeRule rule{anchor_ & group, margins_[edge], refs_[edge]};
    static constexpr std::uint32_t kNextTo = 0x10 | 0x20 | 0x40 | 0x80;
    for (int guard = 0; guard < 64; ++guard) {
        if (!(rule.bits & kNextTo) || !rule.ref || !rule.ref->CollapsedNow())
            break;
        const CBasicItem* hidden = rule.ref;
        rule = EdgeRule{hidden->anchor_ & group, hidden->margins_[edge], hidden->refs_[edge]};
    }
    return rule;
}

/*
 * Anchor rules, applied in this order to the child's rectangle (l, t, r, b; right and
 * bottom exclusive) against the parent's rectangle P, with m the margins:
 *   0x1000 fill horizontally     l = P.l, r = P.r
 *   0x2000 fill vertically       t = P.t, b = P.b
 *   0x4000 width in percent      r = l + P.width * (m.left mod 101) / 100
 *   0x4    r = P.r - m.right     (no left rule: l moves along)
 *   0x8    b = P.b - m.bottom    (no top rule: t moves along)
 *   0x1    l = P.l + m.left      (no right rule: r moves along)
 *   0x2    t = P.t + m.top       (no bottom rule: b moves along)
 *   0x40   r = ref.l - m.right   0x80 b = ref.t - m.bottom   (the other edge moves along)
 *   0x10   l = ref.r + m.left    0x20 t = ref.b + m.top
 *   0x100  l = ref.l   0x200 r = ref.r   0x400 t = ref.t   0x800 b = ref.b (shift along)
 *   0x10000 centre: l = P.l + P.width * m.left / 100 - width / 2
 *   0x20000 centre: t = P.t + P.height * m.top / 100 - height / 2
 * Left rules are 0x1/0x10/0x100, right 0x4/0x40/0x200, top 0x2/0x20/0x400, bottom
 * 0x8/0x80/0x800. A sibling referred to is laid out first; each child once per pass.
 */
void CBasicItem::LayoutChildren()
{
    std::vector<CBasicItem*> done;
    done.reserve(children_.size());
    for (std::size_t i = 0; i < children_.size(); ++i)
        LayoutChild(children_[i], done);
}

void CBasicItem::LayoutChild(CBasicItem* child, std::vector<CBasicItem*>& done)
{
    if (std::find(done.begin(), done.end(), child) != done.end())
        return;
    done.push_back(child);

    const EdgeRule edges[4] = {child->ResolveEdge(ANCHOR_ANY_LEFT, 0), child->ResolveEdge(ANCHOR_ANY_TOP, 1),
                               child->ResolveEdge(ANCHOR_ANY_RIGHT, 2), child->ResolveEdge(ANCHOR_ANY_BOTTOM, 3)};
    for (const EdgeRule& e : edges)
        if (e.ref && e.ref->parent_ == this)
            LayoutChild(e.ref, done);

    const std::uint32_t rules = (child->anchor_ & ~(ANCHOR_ANY_LEFT | ANCHOR_ANY_TOP | ANCHOR_ANY_RIGHT | ANCHOR_ANY_BOTTOM)) |
                                edges[0].bits | edges[1].bits | edges[2].bits | edges[3].bits;
    if ((rules & ~ANCHOR_COLLAPSE) == 0)
        return;
    const bool hasLeft = rules & ANCHOR_ANY_LEFT;
    const bool hasRight = rules & ANCHOR_ANY_RIGHT;
    const bool hasTop = rules & ANCHOR_ANY_TOP;
    const bool hasBottom = rules & ANCHOR_ANY_BOTTOM;
    const int pl = left_, pt = top_, pr = right_, pb = bottom_;
    const int pw = pr - pl, ph = pb - pt;
    int l = child->left_, t = child->top_, r = child->right_, b = child->bottom_;
    const int mLeft = edges[0].margin, mTop = edges[1].margin, mRight = edges[2].margin, mBottom = edges[3].margin;

    auto setRight = [&](int v) { if (!hasLeft) l += v - r; r = v; };
    auto setBottom = [&](int v) { if (!hasTop) t += v - b; b = v; };
    auto setLeft = [&](int v) { if (!hasRight) r += v - l; l = v; };
    auto setTop = [&](int v) { if (!hasBottom) b += v - t; t = v; };

    if (rules & ANCHOR_FILL_H) { l = pl; r = pr; }
    if (rules & ANCHOR_FILL_V) { t = pt; b = pb; }
    if (rules & ANCHOR_WIDTH_PERCENT)
        r = l + static_cast<int>(static_cast<long long>(pw) * (child->margins_[0] % 101) / 100);
    if (rules & ANCHOR_RIGHT) setRight(pr - mRight);
    if (rules & ANCHOR_BOTTOM) setBottom(pb - mBottom);
    if (rules & ANCHOR_LEFT) setLeft(pl + mLeft);
    if (rules & ANCHOR_TOP) setTop(pt + mTop);
    if ((rules & ANCHOR_RIGHT_OF_REF_LEFT) && edges[2].ref) setRight(edges[2].ref->left_ - mRight);
    if ((rules & ANCHOR_BOTTOM_OF_REF_TOP) && edges[3].ref) setBottom(edges[3].ref->top_ - mBottom);
    if ((rules & ANCHOR_LEFT_OF_REF_RIGHT) && edges[0].ref) setLeft(edges[0].ref->right_ + mLeft);
    if ((rules & ANCHOR_TOP_OF_REF_BOTTOM) && edges[1].ref) setTop(edges[1].ref->bottom_ + mTop);
    if ((rules & ANCHOR_ALIGN_REF_LEFT) && edges[0].ref) setLeft(edges[0].ref->left_);
    if ((rules & ANCHOR_ALIGN_REF_RIGHT) && edges[2].ref) setRight(edges[2].ref->right_);
    if ((rules & ANCHOR_ALIGN_REF_TOP) && edges[1].ref) setTop(edges[1].ref->top_);
    if ((rules & ANCHOR_ALIGN_REF_BOTTOM) && edges[3].ref) setBottom(edges[3].ref->bottom_);
    if (rules & ANCHOR_CENTRE_H) {
        const int w = r - l;
        l = pl + static_cast<int>(static_cast<long long>(pw) * child->margins_[0] / 100) - w / 2;
        r = l + w;
    }
    if (rules & ANCHOR_CENTRE_V) {
        const int h = b - t;
        t = pt + static_cast<int>(static_cast<long long>(ph) * child->margins_[1] / 100) - h / 2;
        b = t + h;
    }
    child->MoveAndSize(l, t, r - l, b - t, 0);
}

void CBasicItem::Show()
{
    if (style_ & STYLE_VISIBLE)
        return;
    style_ |= STYLE_VISIBLE;
    if ((anchor_ & ANCHOR_COLLAPSE) && parent_)
        parent_->LayoutChildren();
    Invalidate();
    if (IsEffectivelyVisible())
        if (IUILord* lord = Lord())
            SendMessage(WM_MOUSEMOVE, 0, MakePointParam(lord->LastMousePos()));
}

void CBasicItem::Hide()
{
    if (!(style_ & STYLE_VISIBLE))
        return;
    const bool wasVisible = IsEffectivelyVisible();
    if (wasVisible)
        Invalidate();
    style_ &= ~STYLE_VISIBLE;
    // A hidden item keeps no hover or press.
    state_ &= ~(STATE_HOVER | STATE_PRESSED);
    if ((anchor_ & ANCHOR_COLLAPSE) && parent_)
        parent_->LayoutChildren();
}

bool CBasicItem::IsEffectivelyVisible() const
{
    for (const CBasicItem* item = this; item; item = item->parent_)
        if (!(item->style_ & STYLE_VISIBLE))
            return false;
    return true;
}

void CBasicItem::SetEnabled(bool enabled)
{
    if (enabled == IsEnabled())
        return;
    SetState(STATE_DISABLED, !enabled);
    Invalidate();
}

void CBasicItem::SetText(const QString& text)
{
    if (text == text_)
        return;
    text_ = text;
    if (style_ & STYLE_SIZETOCONTENT)
        SizeToContent();
    Invalidate();
}

void CBasicItem::SetTextColor(QRgb argb)
{
    textColor_ = argb;
    Invalidate();
}

void CBasicItem::Invalidate()
{
    if (!IsEffectivelyVisible())
        return;
    if (IUILord* lord = Lord())
        lord->InvalidateRect(Rect(), false);
}

void CBasicItem::SetState(std::uint32_t bits, bool on)
{
    state_ = on ? (state_ | bits) : (state_ & ~bits);
}

void CBasicItem::RepaintIfHot()
{
    if (style_ & STYLE_HOTTRACK)
        Invalidate();
}

CBasicItem* CBasicItem::HitTest(QPoint p, bool onlyEnabled, bool onlyVisible)
{
    if ((style_ & STYLE_NOHITTEST) || !Contains(p))
        return nullptr;
    auto passes = [&](const CBasicItem* item) {
        return (!onlyVisible || item->IsEffectivelyVisible()) && (!onlyEnabled || item->IsEnabled());
    };
    for (CBasicItem* child : children_)
        if (CBasicItem* hit = child->HitTest(p, onlyEnabled, onlyVisible); hit && passes(hit))
            return hit;
    return passes(this) ? this : nullptr;
}

void CBasicItem::Paint(QPainter& painter, const QRect& clip)
{
    PaintSelf(painter);
    for (CBasicItem* child : children_) {
        if (!child->IsEffectivelyVisible())
            continue;
        const QRect area = child->Rect() & clip;
        if (area.isEmpty())
            continue;
        PainterSave save(painter);
        painter.setClipRect(area, Qt::IntersectClip);
        child->Paint(painter, area);
    }
}

void CBasicItem::Release()
{
    if (style_ & STYLE_DELETEONRELEASE)
        delete this;
}

/*
 * Base behaviour:
 *   WM_DESTROY      children destroyed last to first: WM_DESTROY, reported removed, released
 *   WM_MOVE         children moved by the same offset
 *   WM_SIZE         anchor layout of the children
 *   WM_SETFOCUS     focus state on; style 0x20 hands the focus to the first focusable child
 *   WM_KILLFOCUS    focus state off
 *   WM_MOUSEMOVE    inside and not hovered: hover on, registered with the lord;
 *                   outside and hovered: hover off
 *   WM_LBUTTONDOWN  pressed on;  WM_LBUTTONUP pressed off;  WM_MOUSELEAVE hover off
 * Every state change repaints when the item tracks hot state (style 1).
 */
void CBasicItem::OnDestroy()
{
    while (!children_.empty()) {
        CBasicItem* child = children_.back();
        child->SendMessage(WM_DESTROY);
        if (IUILord* lord = Lord())
            lord->ItemRemoved(child);
        children_.pop_back();
        child->parent_ = nullptr;
        child->lord_ = nullptr;
        child->Release();
    }
}

void CBasicItem::OnMove(QPoint offset)
{
    for (CBasicItem* child : children_)
        child->MoveAndSize(child->left_ + offset.x(), child->top_ + offset.y(), 0, 0, SWP_NOSIZE);
}

void CBasicItem::OnSize(QSize)
{
    LayoutChildren();
}

void CBasicItem::OnSetFocus()
{
    SetState(STATE_FOCUS, true);
    RepaintIfHot();
    if (!(style_ & STYLE_FOCUSCHILD))
        return;
    for (CBasicItem* child : children_) {
        if ((child->style_ & (STYLE_TABSTOP | STYLE_FOCUSCHILD)) && child->IsEffectivelyVisible() && child->IsEnabled()) {
            if (IUILord* lord = Lord())
                lord->SetFocusItem(child);
            break;
        }
    }
}

void CBasicItem::OnKillFocus()
{
    SetState(STATE_FOCUS, false);
    RepaintIfHot();
}

void CBasicItem::OnMouseMove(QPoint point, WPARAM)
{
    const bool inside = Contains(point);
    if (inside && !IsHovered()) {
        SetState(STATE_HOVER, true);
        if (IUILord* lord = Lord())
            lord->RegisterHover(Rect(), this);
        RepaintIfHot();
    } else if (!inside && IsHovered()) {
        SetState(STATE_HOVER, false);
        RepaintIfHot();
    }
}

void CBasicItem::OnLButtonDown(QPoint)
{
    if (IsPressed())
        return;
    SetState(STATE_PRESSED, true);
    RepaintIfHot();
}

void CBasicItem::OnLButtonUp(QPoint)
{
    if (!IsPressed())
        return;
    SetState(STATE_PRESSED, false);
    RepaintIfHot();
}

void CBasicItem::OnMouseLeave()
{
    if (!IsHovered())
        return;
    SetState(STATE_HOVER, false);
    RepaintIfHot();
}

} // namespace qn::Dxui
