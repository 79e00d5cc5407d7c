// The busy indicator: frames, cycle and stopping while hidden.
#include "ui/controls/CLoading.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QTest>

namespace qn {
namespace {

// SetImage returns true once the spinner picture is loaded, and the widget then takes the size of
// a single frame, 32 by 32, not of the whole twelve-frame picture.
TEST(CLoadingTest, SpinnerPictureHasTwelveFramesAndSizesToOne)
{
    CLoading loading(nullptr);
    ASSERT_TRUE(loading.SetImage());
    EXPECT_EQ(loading.FrameCount(), 12);
    EXPECT_EQ(loading.size(), QSize(32, 32));
}

TEST(CLoadingTest, CyclesThroughAllFramesWhileShown)
{
    CLoading loading(nullptr);
    ASSERT_TRUE(loading.SetImage());
    loading.show();
    std::vector<int> seen;
    // Each Tick moves one frame on from frame 0, so twelve ticks visit 1 through 11 and then wrap
    // back to 0.
    for (int i = 0; i < 12; ++i) {
        loading.Tick();
        seen.push_back(loading.CurrentFrame());
    }
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 0}));
}

TEST(CLoadingTest, TimerRunsOnlyWhileShownAndFramesAdvanceByThemselves)
{
    CLoading loading(nullptr, 10);
    ASSERT_TRUE(loading.SetImage());
    EXPECT_FALSE(loading.Running());
    loading.show();
    EXPECT_TRUE(loading.Running());
    // No Tick is called here: the frames advance only through the timer that show started.
    EXPECT_TRUE(QTest::qWaitFor([&] { return loading.CurrentFrame() >= 3; }, 5000));

    loading.hide();
    EXPECT_FALSE(loading.Running());
    const int frame = loading.CurrentFrame();
    loading.Tick();   // a tick that was already queued changes nothing
    EXPECT_EQ(loading.CurrentFrame(), frame);
}

TEST(CLoadingTest, WithoutPictureDrawsAPlainRectangle)
{
    CLoading loading(nullptr);
    loading.resize(20, 20);
    EXPECT_EQ(loading.FrameCount(), 0);
    // With no picture FrameCount is 0, so Tick leaves the frame at 0, and painting gives a black
    // edge around a white inside, checked at a corner and at the centre.
    loading.show();
    loading.Tick();
    EXPECT_EQ(loading.CurrentFrame(), 0);
    const QImage shot = loading.grab().toImage();
    EXPECT_EQ(shot.pixelColor(0, 0), QColor(Qt::black));
    EXPECT_EQ(shot.pixelColor(10, 10), QColor(Qt::white));
}

} // namespace
} // namespace qn
