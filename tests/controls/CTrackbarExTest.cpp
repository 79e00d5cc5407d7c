// The zoom slider: its arithmetic as a table, then the widget with its buttons,
// its thumb and the change messages it posts.
#include "support/MouseInput.h"
#include "support/PostedMessages.h"
#include "ui/controls/CButtonEx.h"
#include "ui/controls/CTrackbarEx.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

namespace qn {
namespace {

// One table row: a pointer offset along the track, with the float position it should give and the
// rounded value that would be posted.
struct PositionCase {
    const char* name;
    int offset;        // from the track's left end
    float position;
    int posted;
};

TEST(TrackbarScaleTest, PointOnTheTrackGivesPosition)
{
    // The 87-pixel track maps linearly onto positions 10 to 200 and clamps at both ends, so offset
    // 43 gives 10 + 190 * 43 / 87 = 103.9, posted as 104, and offset 44 gives 106.09, posted as
    // 106.
    const PositionCase cases[] = {
        {"left end", 0, 10.0f, 10},
        {"right end", 87, 200.0f, 200},
        {"43 right of the left end", 43, 190.0f * 43 / 87 + 10, 104},
        {"beyond the right end", 140, 200.0f, 200},
        {"before the left end", -30, 10.0f, 10},
        {"middle", 44, 190.0f * 44 / 87 + 10, 106},
    };
    TrackbarScale scale;
    // The same track left as the widget's layout, so PositionAt takes widget x coordinates.
    scale.trackLeft = 17;
    for (const PositionCase& c : cases) {
        const float position = scale.PositionAt(scale.trackLeft + c.offset);
        EXPECT_FLOAT_EQ(position, c.position) << c.name;
        EXPECT_EQ(TrackbarScale::Rounded(position), c.posted) << c.name;
    }
}

struct StepCase {
    float from;
    bool up;
    bool fine;
    float to;
};

TEST(TrackbarScaleTest, ButtonStepsStayInRange)
{
    // A normal step is 5 and a fine step is 1, and the result clamps to 10..200: 198 up gives 200,
    // 12 down gives 10, and 199.5 up fine gives 200.
    const StepCase cases[] = {
        {100, true, false, 105}, {100, false, false, 95}, {100, true, true, 101}, {100, false, true, 99},
        {200, true, false, 200}, {198, true, false, 200}, {10, false, false, 10}, {12, false, false, 10},
        {199.5f, true, true, 200}, {10.5f, false, true, 10},
    };
    TrackbarScale scale;
    for (const StepCase& c : cases)
        EXPECT_FLOAT_EQ(scale.Step(c.from, c.up, c.fine), c.to) << c.from << (c.up ? " up" : " down") << (c.fine ? " fine" : "");
}

TEST(TrackbarScaleTest, ThumbLeftCentresTheThumbOnThePosition)
{
    TrackbarScale scale;
    scale.trackLeft = 17;
    EXPECT_EQ(scale.ThumbLeft(10), 17 - 3);
    EXPECT_EQ(scale.ThumbLeft(200), 17 + 87 - 3);
    // Position 100 lies 90 of 190 along the 87 pixels, 41.2, which rounds to 41; the thumb's left
    // edge then sits 3 pixels to the left of that point, centring the 7-pixel thumb.
    EXPECT_EQ(scale.ThumbLeft(100), 17 + int(90.0f * 87 / 190 + 0.5f) - 3);   // 41 + 17 - 3
    // Rounded rounds halves up.
    EXPECT_EQ(TrackbarScale::Rounded(103.5f), 104);
    EXPECT_EQ(TrackbarScale::Rounded(103.49f), 103);
}

TEST(TrackbarWidgetTest, LayoutFromItsPictures)
{
    CTrackbarEx bar(nullptr, nullptr);
    // minus 10 + thumb 7 + track 87 + thumb 7 + plus 10; as high as the thumb.
    EXPECT_EQ(bar.size(), QSize(121, 18));
    // The track starts after the 10-pixel minus button and 7 pixels of thumb room, and y 4 centres
    // its height of 10 in the bar's height of 18.
    EXPECT_EQ(bar.TrackRect(), QRect(17, 4, 87, 10));
    EXPECT_EQ(bar.MinusButton()->geometry(), QRect(0, 4, 10, 10));
    EXPECT_EQ(bar.PlusButton()->geometry(), QRect(111, 4, 10, 10));
    // The thumb starts where ThumbLeft(100) puts it, so a new bar stands at 100.
    EXPECT_EQ(bar.ThumbRect(), QRect(17 + 41 - 3, 0, 7, 18));
}

TEST(TrackbarWidgetTest, ButtonsAndDragPostTheRoundedPosition)
{
    std::vector<std::pair<std::uint32_t, WPARAM>> posted;
    MessagePort port([&](std::uint32_t m, WPARAM w, LPARAM) {
        posted.emplace_back(m, w);
        return LRESULT(0);
    });
    CTrackbarEx bar(nullptr, &port);
    bar.show();
    auto take = [&] {
        // The port's messages are posted events, so take delivers them first, checks that each one
        // is WM_TRACKBAR_CHANGED and returns their values in order.
        QCoreApplication::sendPostedEvents(&port);
        std::vector<int> values;
        for (auto [m, w] : posted) {
            EXPECT_EQ(m, WM_TRACKBAR_CHANGED);
            values.push_back(int(w));
        }
        posted.clear();
        return values;
    };

    // At 200 the plus button keeps 200 and still posts it.
    bar.SetPosition(200);
    // Discards whatever SetPosition posted, so only the click's message is counted.
    take();
    test::Click(*bar.PlusButton(), QPoint(5, 5));
    EXPECT_EQ(take(), std::vector<int>{200});
    EXPECT_FLOAT_EQ(bar.Position(), 200);

    bar.OnButton(CTrackbarEx::kMinusId, false);
    bar.OnButton(CTrackbarEx::kMinusId, true);
    // A normal step from 200 gives 195, then a fine step gives 194.
    EXPECT_EQ(take(), (std::vector<int>{195, 194}));

    // Drag: press on the track, move beyond both ends, release.
    const QRect track = bar.TrackRect();
    test::Press(bar, QPoint(track.left() + 43, track.center().y()));
    // A press on the track jumps straight to the position under the pointer: offset 43 gives 104,
    // as in the table.
    EXPECT_EQ(take(), std::vector<int>{104});
    test::Mouse(bar, QEvent::MouseMove, QPoint(track.left() - 20, 2), Qt::NoButton);   // no button: no drag
    EXPECT_TRUE(take().empty());
    // The left button is held in the buttons state, so this move drags, and x 20 left of the track
    // clamps to 10.
    QMouseEvent move(QEvent::MouseMove, QPointF(track.left() - 20, 2), QPointF(), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QCoreApplication::sendEvent(&bar, &move);
    EXPECT_EQ(take(), std::vector<int>{10});
    QCoreApplication::sendEvent(&bar, &move);   // the thumb did not move: nothing posted
    EXPECT_TRUE(take().empty());
    QMouseEvent right(QEvent::MouseMove, QPointF(track.left() + 300, 2), QPointF(), Qt::NoButton, Qt::LeftButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(&bar, &right);
    // 300 pixels right of the track start clamps to 200.
    EXPECT_EQ(take(), std::vector<int>{200});
    test::Release(bar, QPoint(track.left() + 300, 2));
    QCoreApplication::sendEvent(&bar, &move);   // released: no longer dragging
    EXPECT_TRUE(take().empty());
    EXPECT_FLOAT_EQ(bar.Position(), 200);

    // A press outside the track and the thumb does not drag.
    test::Press(bar, QPoint(track.left() - 5, 0));
    // The thumb sits at the right end at 200, so this point is neither on the track nor on the
    // thumb.
    EXPECT_TRUE(take().empty());
}

TEST(ButtonExTest, PressMoveOffReleaseOutsideSendsNoClick)
{
    CButtonEx button(nullptr, 1);
    ASSERT_TRUE(button.SetImage(172));
    button.show();
    QSignalSpy clicks(&button, &CButtonEx::clickedId);
    const QPoint inside(5, 5);
    const QPoint outside(button.width() + 20, button.height() + 20);

    test::Press(button, inside);
    // The button reports State 2 while it is held down and 0 once the pointer has left.
    EXPECT_EQ(button.State(), 2);
    QMouseEvent off(QEvent::MouseMove, QPointF(outside), QPointF(button.mapToGlobal(outside)), Qt::NoButton,
                    Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&button, &off);
    test::Leave(button);
    EXPECT_EQ(button.State(), 0);
    test::Release(button, outside);
    EXPECT_EQ(button.State(), 0);
    EXPECT_EQ(clicks.count(), 0);

    // A double click is a second press: as the system delivers it (press,
    // release, double click, release) it gives two clicks.
    test::Click(button, inside);
    // The double-click event acts as a press again, so the release after it completes the second
    // click.
    test::Mouse(button, QEvent::MouseButtonDblClick, inside, Qt::LeftButton);
    EXPECT_EQ(button.State(), 2);
    test::Release(button, inside);
    EXPECT_EQ(clicks.count(), 2);
}

} // namespace
} // namespace qn
