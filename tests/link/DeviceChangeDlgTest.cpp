// The device pop-up: placement beside the cloud-input button, its two items and the
// messages it posts, and that it never takes the focus.
#include "link/CDeviceChangeDlg.h"
#include "platform/MessageRegistry.h"
#include "support/MouseInput.h"
#include "support/PostedMessages.h"

#include <QApplication>
#include <QDialog>
#include <QMouseEvent>
#include <QTest>
#include <gtest/gtest.h>

using namespace qn;

namespace {

using test::Click;
using test::PostedMessages;

// Looks only at the direct children of root and returns the first match, or nullptr if none
// matches.
Dxui::CBasicItem* ItemWithId(Dxui::CBasicItem& root, int id)
{
    for (int i = 0; i < root.ChildCount(); ++i)
        if (root.Child(i)->Id() == id)
            return root.Child(i);
    return nullptr;
}

} // namespace

// The pop-up is 214×151 and its right edge lines up with the button's. For button
// (1000,700,151,39): x = 1151 − 214 = 937 and y = 700 − 151 = 549. At x 1200, x = 1137 is clamped
// to 1280 − 214 = 1066. At y 50, above would be negative, so it goes below at 50 + 39 = 89. At y
// 151, y = 0 still counts as room.
TEST(DeviceChangeDlgPlacement, BesideTheButtonAndOnTheMonitor)
{
    struct Row {
        const char* name;
        QRect button;
        QRect monitor;
        QPoint expected;
    };
    const QRect screen(0, 0, 1280, 800);
    const Row rows[] = {
        {"above, right edges aligned", {1000, 700, 151, 39}, screen, {937, 549}},
        {"kept off the left edge", {10, 700, 151, 39}, screen, {0, 549}},
        {"kept off the right edge", {1200, 700, 151, 39}, screen, {1066, 549}},
        {"below when there is no room above", {1000, 50, 151, 39}, screen, {937, 89}},
        {"exactly room above", {1000, 151, 151, 39}, screen, {937, 0}},
        {"second monitor", {1400, 300, 151, 39}, {1280, 0, 1024, 768}, {1337, 149}},
        {"second monitor left edge", {1290, 100, 151, 39}, {1280, 0, 1024, 768}, {1280, 139}},
    };
    for (const Row& r : rows)
        EXPECT_EQ(CDeviceChangeDlg::Placement(r.button, r.monitor), r.expected) << r.name;
}

TEST(DeviceChangeDlg, ItemsSitInsideThePopUpClearOfTheCaption)
{
    PostedMessages posted;
    CDeviceChangeDlg popup(&posted.port);
    EXPECT_EQ(popup.size(), QSize(214, 151));
    auto* change = ItemWithId(popup, CDeviceChangeDlg::kChangeDeviceItemId);
    auto* close = ItemWithId(popup, CDeviceChangeDlg::kCloseItemId);
    ASSERT_NE(change, nullptr);
    ASSERT_NE(close, nullptr);
    EXPECT_EQ(change->Rect().size(), QSize(86, 33));
    EXPECT_EQ(close->Rect().size(), QSize(12, 12));
    // The caption area is fixed; both items must lie fully inside the pop-up and clear of it.
    const QRect caption(16, 25, 144, 55);
    for (auto* item : {change, close}) {
        EXPECT_TRUE(popup.rect().contains(item->Rect())) << item->Id();
        EXPECT_FALSE(item->Rect().intersects(caption)) << item->Id();
    }
}

TEST(DeviceChangeDlg, ChangeDevicePostsAndHidesCloseOnlyHides)
{
    PostedMessages posted;
    CDeviceChangeDlg popup(&posted.port);
    popup.ShowBeside(QRect(1000, 700, 151, 39));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&popup));
    // Saves a screenshot only when QN_SHOT_DIR is set; nothing is asserted on it.
    if (const QString dir = qEnvironmentVariable("QN_SHOT_DIR"); !dir.isEmpty())
        popup.grab().save(dir + "/device-popup.png", "PNG");  // for a person to look at
    const QRect change = ItemWithId(popup, CDeviceChangeDlg::kChangeDeviceItemId)->Rect();
    Click(popup, change.center());
    EXPECT_FALSE(popup.isVisible());
    auto messages = posted.Take();
    // the pointer-leave notice may come too; the change request must be there once
    EXPECT_EQ(std::count(messages.begin(), messages.end(), UM_LINK_CHANGE_DEVICE), 1);

    // Shown again to check that the close item hides the pop-up without posting a change request.
    popup.ShowBeside(QRect(1000, 700, 151, 39));
    const QRect close = ItemWithId(popup, CDeviceChangeDlg::kCloseItemId)->Rect();
    Click(popup, close.center());
    EXPECT_FALSE(popup.isVisible());
    messages = posted.Take();
    EXPECT_EQ(std::count(messages.begin(), messages.end(), UM_LINK_CHANGE_DEVICE), 0);
}

// Leaving posts only UM_POPUP_AUTOHIDE, and the pop-up stays visible.
TEST(DeviceChangeDlg, PointerLeavingAsksTheMainWindowToConsiderHiding)
{
    PostedMessages posted;
    CDeviceChangeDlg popup(&posted.port);
    popup.ShowBeside(QRect(1000, 700, 151, 39));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&popup, &leave);
    EXPECT_EQ(posted.Take(), std::vector<std::uint32_t>{UM_POPUP_AUTOHIDE});
    EXPECT_TRUE(popup.isVisible()) << "the main window decides";
}

// The main window runs application modal (exec): Qt drops input to every window
// that is not its own, so the pop-up must still take real clicks then.
TEST(DeviceChangeDlg, TakesClicksWhileTheMainWindowIsModal)
{
    PostedMessages posted;
    QDialog owner;
    owner.setWindowModality(Qt::ApplicationModal);
    owner.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&owner));
    // Created with a modal owner, so clicks reach it while that owner's modality is in force.
    CDeviceChangeDlg popup(&posted.port, &owner);
    popup.ShowBeside(QRect(1000, 700, 151, 39));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&popup));
    EXPECT_TRUE(popup.isWindow());
    const QRect change = ItemWithId(popup, CDeviceChangeDlg::kChangeDeviceItemId)->Rect();
    // Through the window system, where modal blocking applies (sendEvent would skip it).
    QTest::mouseMove(popup.windowHandle(), change.center());
    QTest::mouseClick(popup.windowHandle(), Qt::LeftButton, {}, change.center());
    // Delivery through the window system is asynchronous, so the test polls for up to 5000 ms.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !popup.isVisible(); }, 5000));
    const auto messages = posted.Take();
    EXPECT_EQ(std::count(messages.begin(), messages.end(), UM_LINK_CHANGE_DEVICE), 1);
}

// Checks the window flags and attribute that keep the pop-up on top and let it show without being
// activated or taking focus.
TEST(DeviceChangeDlg, NeverTakesTheFocus)
{
    PostedMessages posted;
    CDeviceChangeDlg popup(&posted.port);
    EXPECT_TRUE(popup.windowFlags() & Qt::WindowDoesNotAcceptFocus);
    EXPECT_TRUE(popup.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(popup.testAttribute(Qt::WA_ShowWithoutActivating));
}
