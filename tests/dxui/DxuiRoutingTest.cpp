// Mouse routing through a real lord widget: hover list, leave order, capture,
// hit testing of hidden subtrees, move-and-size hover updates, tooltips, scrolling,
// layered painting.
#include "DxuiFixture.h"

#include <QPainter>
#include <QTest>
#include <gtest/gtest.h>
#include <stdexcept>

using namespace dxtest;
using Journal_t = std::vector<std::string>;

// Each test starts with an empty journal, which is a static shared by every test. Two logged items
// sit side by side: A spans x 10 to 50 and B spans x 50 to 90, both at y 10 to 50.
class DxuiRouting : public ::testing::Test {
protected:
    void SetUp() override
    {
        Journal().clear();
        a = new LoggedItem("A");
        b = new LoggedItem("B");
        ASSERT_TRUE(lord.AddChild(a, QRect(10, 10, 40, 40), 1));
        ASSERT_TRUE(lord.AddChild(b, QRect(50, 10, 40, 40), 2));
    }
    TestLord lord;
    LoggedItem* a = nullptr;
    LoggedItem* b = nullptr;
};

TEST_F(DxuiRouting, NeighbourGetsItsMoveOnlyAfterTheFirstLeft)
{
    Move(lord, {20, 20});
    EXPECT_TRUE(a->IsHovered());
    EXPECT_TRUE(lord.IsHoverListed(a));
    // Clearing after the first move leaves only the messages caused by crossing from A to B.
    Journal().clear();

    Move(lord, {60, 20});
    // The order matters: A must get its leave before B sees its move, and A must drop out of the
    // hover list.
    EXPECT_EQ(Journal(), (Journal_t{"A leave", "B move"}));
    EXPECT_FALSE(a->IsHovered());
    EXPECT_TRUE(b->IsHovered());
    EXPECT_FALSE(lord.IsHoverListed(a));
    EXPECT_EQ(lord.LastMousePos(), QPoint(60, 20));
}

TEST_F(DxuiRouting, LeavingTheWindowClearsEveryHoverAndThePosition)
{
    Move(lord, {20, 20});
    Journal().clear();
    // Leaving the window sends a leave to the hovered A and nothing else, and resets the last
    // position to kMouseOutside.
    Leave(lord);
    EXPECT_EQ(Journal(), (Journal_t{"A leave"}));
    EXPECT_EQ(lord.HoverCount(), 0);
    EXPECT_EQ(lord.LastMousePos(), kMouseOutside);
}

TEST_F(DxuiRouting, MovesOverNoItemGoToTheRoot)
{
    // (150, 80) is outside both items, so no item logs anything and the lord itself counts as
    // hovered.
    Move(lord, {150, 80});
    EXPECT_TRUE(Journal().empty());
    EXPECT_TRUE(lord.IsHovered());
}

TEST_F(DxuiRouting, CapturingItemAloneGetsMovesAndTheRelease)
{
    auto* button = new LoggedButton("C");
    ASSERT_TRUE(lord.AddChild(button, QRect(100, 10, 40, 40), 3));
    Press(lord, {110, 20});
    EXPECT_EQ(lord.CaptureItem(), button);
    Journal().clear();
    // The move lands over A, yet the journal must show only C's move and release, with nothing for
    // A.
    Move(lord, {20, 20});   // over A, but the button holds the capture
    Release(lord, {20, 20});
    EXPECT_EQ(Journal(), (Journal_t{"C move", "C up"}));
    EXPECT_EQ(lord.CaptureItem(), nullptr);
}

TEST_F(DxuiRouting, HiddenAncestorHidesItsSubtreeFromHitTestingAndPainting)
{
    auto* inner = new LoggedItem("I");
    // Child rectangles are given relative to the parent and read back in document coordinates: A
    // at (10, 10) plus (5, 5) gives (15, 15).
    ASSERT_TRUE(a->AddChild(inner, QRect(5, 5, 10, 10), 9));  // document (15, 15)
    EXPECT_EQ(inner->Rect(), QRect(15, 15, 10, 10));
    EXPECT_EQ(lord.HitTest({18, 18}, true, true), inner);
    a->Hide();
    EXPECT_FALSE(inner->IsEffectivelyVisible());
    // With the last argument true, the hidden subtree is skipped and the lord itself is hit; with
    // false, the hidden inner item is still found.
    EXPECT_EQ(lord.HitTest({18, 18}, true, true), &lord);
    EXPECT_EQ(lord.HitTest({18, 18}, true, false), inner);

    // The item counts its own paints, so the test can tell whether the hidden parent's subtree was
    // painted at all.
    struct Painted : CBasicItem {
        int* count;
        explicit Painted(int* c) : count(c) {}
        void PaintSelf(QPainter&) override { ++*count; }
    };
    int paints = 0;
    ASSERT_TRUE(a->AddChild(new Painted(&paints), QRect(0, 0, 5, 5), 10));
    QImage target(200, 100, QImage::Format_ARGB32_Premultiplied);
    {
        QPainter painter(&target);
        lord.RoutePaint(painter, target.rect());
    }
    EXPECT_EQ(paints, 0);
    a->Show();
    {
        QPainter painter(&target);
        lord.RoutePaint(painter, target.rect());
    }
    // After Show, the same paint reaches the child exactly once.
    EXPECT_EQ(paints, 1);
}

TEST_F(DxuiRouting, MovingAnItemUnderTheMouseUpdatesItsHover)
{
    Move(lord, {150, 80});
    Journal().clear();
    // No mouse event is sent here. (140, 70, 20, 20) covers the last mouse position (150, 80), so
    // moving A there must by itself send A a move and hover it.
    a->MoveAndSize(140, 70, 20, 20);
    EXPECT_EQ(Journal(), (Journal_t{"A move"}));
    EXPECT_TRUE(a->IsHovered());
    Journal().clear();
    // SWP_NOSIZE keeps the 20 x 20 size, so A now covers (0, 0) to (20, 20), away from the mouse,
    // and receives a leave.
    a->MoveAndSize(0, 0, 0, 0, SWP_NOSIZE);
    EXPECT_EQ(Journal(), (Journal_t{"A leave"}));
    EXPECT_FALSE(a->IsHovered());
}

TEST_F(DxuiRouting, ShowingAnItemUnderTheMouseHoversItAtOnce)
{
    b->Hide();
    Move(lord, {60, 20});
    EXPECT_FALSE(b->IsHovered());
    // Show alone, without another mouse move, must hover B under the mouse.
    b->Show();
    EXPECT_TRUE(b->IsHovered());
}

TEST_F(DxuiRouting, ChildrenRefusingCreationAreNotAdded)
{
    struct Refusing : CBasicItem {
        // A non-zero answer from OnCreate refuses the creation.
        LRESULT OnCreate() override { return 1; }
    };
    Refusing refusing;
    EXPECT_FALSE(lord.AddChild(&refusing, QRect(0, 0, 5, 5), 7));
    EXPECT_EQ(lord.ChildCount(), 2);
    // Only A and B exist, so the valid indices are 0 and 1, and an index outside that range on
    // either side throws.
    EXPECT_THROW(lord.Child(2), std::out_of_range);
    EXPECT_THROW(lord.Child(-1), std::out_of_range);
}

TEST_F(DxuiRouting, RemovedItemsLeaveCaptureAndHover)
{
    auto* button = new LoggedButton("C");
    ASSERT_TRUE(a->AddChild(button, QRect(0, 0, 20, 20), 3));
    Press(lord, {15, 15});
    ASSERT_EQ(lord.CaptureItem(), button);
    // The button that holds the capture is one of the destroyed children, so both the capture and
    // the hover list must forget it.
    a->SendMessage(WM_DESTROY);  // destroys a's children
    EXPECT_EQ(a->ChildCount(), 0);
    EXPECT_EQ(lord.CaptureItem(), nullptr);
    EXPECT_FALSE(lord.IsHoverListed(button));
    Release(lord, {15, 15});  // reaches a, not the deleted button
}

TEST_F(DxuiRouting, TooltipFollowsTheDeepestItemThatHasOne)
{
    lord.EnableTooltips(true);
    a->SetTooltip(QStringLiteral("first"));
    auto* inner = new LoggedItem("I");
    // The inner item covers (10, 10) to (20, 20). (12, 12) hits it, (30, 30) hits only A, and (60,
    // 20) hits B, which has no tooltip.
    ASSERT_TRUE(a->AddChild(inner, QRect(0, 0, 10, 10), 9));
    inner->SetTooltip(QStringLiteral("inner"));
    Move(lord, {12, 12});
    EXPECT_EQ(lord.TooltipItem(), inner);
    Move(lord, {30, 30});
    EXPECT_EQ(lord.TooltipItem(), a);
    Move(lord, {60, 20});
    EXPECT_EQ(lord.TooltipItem(), nullptr);
    // Qt's delayed request shows the tip of the item under the mouse, and only there.
    EXPECT_TRUE(lord.RouteToolTip({30, 30}, lord.mapToGlobal(QPoint(30, 30))));
    EXPECT_EQ(lord.TooltipItem(), a);
    EXPECT_FALSE(lord.RouteToolTip({60, 20}, lord.mapToGlobal(QPoint(60, 20))));
    lord.EnableTooltips(false);
    EXPECT_FALSE(lord.RouteToolTip({30, 30}, lord.mapToGlobal(QPoint(30, 30))));
}

TEST_F(DxuiRouting, WheelAndScrollRequestsMoveTheDocument)
{
    auto* far = new LoggedItem("F");
    // The far item ends at y 290, so with the 100-pixel window the scroll range is 0 to 190.
    ASSERT_TRUE(lord.AddChild(far, QRect(10, 250, 40, 40), 4));  // document height 290
    lord.SetLineSize(20);
    lord.Relayout();
    // A wheel delta of -240 scrolls down by 40 with a line size of 20.
    QWheelEvent wheel(QPointF(5, 5), QPointF(5, 5), QPoint(), QPoint(0, -240), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(&lord, &wheel);
    EXPECT_EQ(lord.ScrollPos(), QPoint(0, 40));
    lord.RouteVScroll(SB_BOTTOM);
    EXPECT_EQ(lord.ScrollPos(), QPoint(0, 190));
    // Client (20, 70) plus the 190 scroll is document (20, 260), inside the far item; DocToClient
    // maps its top of 250 back to 60.
    Move(lord, {20, 70});  // document (20, 260)
    EXPECT_TRUE(far->IsHovered());
    EXPECT_EQ(lord.DocToClient(far->Rect()), QRect(10, 60, 40, 40));
    // Line up subtracts one 20-pixel line, and later a thumb position of 5000 is clamped to the
    // 190 maximum.
    lord.RouteVScroll(SB_LINEUP);
    EXPECT_EQ(lord.ScrollPos(), QPoint(0, 170));
    lord.RouteVScroll(SB_TOP);
    EXPECT_EQ(lord.ScrollPos(), QPoint(0, 0));
    lord.RouteVScroll(SB_THUMBPOSITION, 5000);
    EXPECT_EQ(lord.ScrollPos(), QPoint(0, 190));
}

TEST_F(DxuiRouting, LayeredModeCoalescesInvalidationsIntoOnePaint)
{
    // Layered painting is asynchronous, so the test waits for the first frame before invalidating.
    lord.SetLayered(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return lord.LayeredPaintCount() == 1; }, 5000));
    for (int i = 0; i < 5; ++i) {
        a->Invalidate();
        b->Invalidate();
    }
    // Ten invalidations must produce exactly one more paint; the extra processEvents checks that
    // no further paint was queued.
    ASSERT_TRUE(QTest::qWaitFor([&] { return lord.LayeredPaintCount() == 2; }, 5000));
    QCoreApplication::processEvents();
    EXPECT_EQ(lord.LayeredPaintCount(), 2);
    EXPECT_EQ(lord.LayeredFrame().size(), QSize(200, 100));
    // (150, 80) lies outside A and B, so the layered frame stays transparent there.
    EXPECT_EQ(qAlpha(lord.LayeredFrame().pixel(150, 80)), 0);  // nothing painted there: transparent
}
