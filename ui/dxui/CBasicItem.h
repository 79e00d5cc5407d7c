#pragma once
// A windowless item of a direct-UI tree: a rectangle in document coordinates with
// children, state (hover, focus, pressed, disabled), style, anchor rules, text and
// tooltip. The lord window at the root routes window messages to the items.
#include "ui/dxui/CDxMessageMap.h"

#include <QColor>
#include <QFont>
#include <QMargins>
#include <QRect>
#include <QString>
#include <vector>

class QPainter;

namespace qn::Dxui {

class IUILord;

class CBasicItem : public CDxMessageMap {
public:
    CBasicItem();
    ~CBasicItem() override;
    CBasicItem(const CBasicItem&) = delete;
    CBasicItem& operator=(const CBasicItem&) = delete;

    // Adds `child` with `rect` given relative to this item's top-left. The child's
    // style becomes STYLE_CHILD_DEFAULT; it gets WM_CREATE (non-zero refuses: then it
    // is not added and false is returned), then WM_MOVE and WM_SIZE.
    bool AddChild(CBasicItem* child, const QRect& rect, int id);
    int ChildCount() const { return static_cast<int>(children_.size()); }
    // Throws std::out_of_range for a bad index (a programming error).
    CBasicItem* Child(int index) const;
    CBasicItem* Parent() const { return parent_; }
    // Walks up to the root on first use and caches the answer.
    IUILord* Lord();

    LRESULT SendMessage(std::uint32_t msg, WPARAM wParam = 0, LPARAM lParam = 0);

    // Document rectangle; right and bottom are exclusive.
    QRect Rect() const { return QRect(left_, top_, right_ - left_, bottom_ - top_); }
    bool Contains(QPoint p) const { return p.x() >= left_ && p.x() < right_ && p.y() >= top_ && p.y() < bottom_; }
    // x, y, width, height in document coordinates; flags SWP_NOSIZE / SWP_NOMOVE.
    virtual void MoveAndSize(int x, int y, int width, int height, unsigned flags = 0);

    void SetAnchor(std::uint32_t rules, QMargins margins = {}, CBasicItem* leftRef = nullptr,
                   CBasicItem* topRef = nullptr, CBasicItem* rightRef = nullptr, CBasicItem* bottomRef = nullptr);
    std::uint32_t AnchorRules() const { return anchor_; }
    // Runs the anchor rules over the children (one pass).
    void LayoutChildren();

    void Show();
    void Hide();
    bool HasVisibleStyle() const { return style_ & STYLE_VISIBLE; }
    bool IsEffectivelyVisible() const;
    void SetEnabled(bool enabled);
    bool IsEnabled() const { return !(state_ & STATE_DISABLED); }
    bool IsHovered() const { return state_ & STATE_HOVER; }
    bool IsPressed() const { return state_ & STATE_PRESSED; }
    std::uint32_t State() const { return state_; }
    std::uint32_t Style() const { return style_; }
    void SetStyle(std::uint32_t style) { style_ = style; }
    void ModifyStyle(std::uint32_t remove, std::uint32_t add) { style_ = (style_ & ~remove) | add; }
    int Id() const { return id_; }

    void SetText(const QString& text);
    const QString& Text() const { return text_; }
    void SetTooltip(const QString& text) { tooltip_ = text; }
    const QString& Tooltip() const { return tooltip_; }
    void SetTextColor(QRgb argb);
    QRgb TextColor() const { return textColor_; }
    const QFont& Font() const { return font_; }

    // Asks the lord to repaint this item's rectangle.
    void Invalidate();

    // The deepest item under `p` that passes the filters, or null.
    virtual CBasicItem* HitTest(QPoint p, bool onlyEnabled, bool onlyVisible);
    // Paints this item, then its effectively visible children that meet `clip`,
    // each clipped to its own rectangle. Document coordinates.
    virtual void Paint(QPainter& painter, const QRect& clip);
    // Deletes the item when its style says so.
    virtual void Release();
    // Resizes the item to fit its content (size-to-content items).
    virtual void SizeToContent() {}

protected:
    // Draws the item itself in document coordinates.
    virtual void PaintSelf(QPainter& /*painter*/) {}
    void SetState(std::uint32_t bits, bool on);
    void RepaintIfHot();
    // Sets the rectangle without any message (the root follows its window).
    void SetRectDirect(const QRect& r)
    {
        left_ = r.x();
        top_ = r.y();
        right_ = r.x() + r.width();
        bottom_ = r.y() + r.height();
    }

    LRESULT OnCreate() override { return 0; }
    void OnDestroy() override;
    void OnMove(QPoint offset) override;
    void OnSize(QSize size) override;
    void OnSetFocus() override;
    void OnKillFocus() override;
    int OnSetCursor(QPoint) override { return -1; }
    void OnKeyDown(int) override {}
    LRESULT OnCommand(int, CBasicItem*) override { return 0; }
    void OnMouseMove(QPoint point, WPARAM buttons) override;
    void OnLButtonDown(QPoint point) override;
    void OnLButtonUp(QPoint point) override;
    void OnLButtonDblClk(QPoint) override {}
    void OnMouseLeave() override;

    // The lord at the root answers for itself.
    virtual IUILord* FindLord();

private:
    struct EdgeRule {
        std::uint32_t bits = 0;
        int margin = 0;
        CBasicItem* ref = nullptr;
    };
    void LayoutChild(CBasicItem* child, std::vector<CBasicItem*>& done);
    EdgeRule ResolveEdge(std::uint32_t group, int edge) const;
    bool CollapsedNow() const;

    std::vector<CBasicItem*> children_;
    int left_ = 0, top_ = 0, right_ = 0, bottom_ = 0;
    // left, top, right, bottom
    int margins_[4] = {0, 0, 0, 0};
    CBasicItem* refs_[4] = {nullptr, nullptr, nullptr, nullptr};
    IUILord* lord_ = nullptr;
    std::uint32_t state_ = 0;
    std::uint32_t style_ = 0;
    std::uint32_t anchor_ = 0;
    CBasicItem* parent_ = nullptr;
    std::uint16_t id_ = 0;
    QString text_;
    QString tooltip_;
    QRgb textColor_ = 0xFF000000;
    QFont font_;
};

} // namespace qn::Dxui
