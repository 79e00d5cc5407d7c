// The writing canvas with synthetic mouse events on the real widget.
#include "host/Log.h"
#include "letter/CStage.h"
#include "letter/InkBrush.h"
#include "platform/FixedTimers.h"
#include "platform/MessagePort.h"
#include "support/IsolatedHome.h"

#include <gtest/gtest.h>

#include <QPainter>
#include <QTest>

namespace qn {
namespace {

// Fixture with a real CStage wired to a MessagePort; the port's handler records each
// UM_GLYPH_COMMIT message, and a log observer counts usage events whose text contains
// Status=Commit. Members are built in declaration order: home_ comes first so statistics go into
// it, and brush_ and port_ precede stage_, which takes their addresses.
class StageTest : public testing::Test {
protected:
    StageTest()
        : port_([this](std::uint32_t msg, WPARAM wParam, LPARAM lParam) -> LRESULT {
              if (msg == UM_GLYPH_COMMIT) {
                  // Sent synchronously: the canvas still holds the character.
                  pending_during_send_ = stage_.PendingCharacter().size();
                  commits_.push_back(WParamOf(UM_GLYPH_COMMIT, wParam));
                  EXPECT_EQ(lParam, 0);
              }
              return 0;
          }),
          stage_(&port_, nullptr, &brush_)
    {
        // The observer captures this, so the destructor clears it while the fixture is still
        // whole.
        SetLogObserverForTesting([this](int, const std::wstring&, const std::wstring& text) {
            if (text.find(L"Status=Commit") != std::wstring::npos)
                ++commit_events_;
        });
        stage_.show();
    }
    ~StageTest() override
    {
        SetLogObserverForTesting({});
    }

    // Presses and releases at one widget point. The stage stores coordinates at twice the widget
    // position, so (50, 60) becomes (100, 120).
    void Click(QPoint at) { QTest::mouseClick(&stage_, Qt::LeftButton, {}, at); }

    test::IsolatedHome home_;  // usage events go to a statistics file in it
    int commit_events_ = 0;
    InkBrush brush_;
    MessagePort port_;
    CStage stage_;
    std::vector<InkStrokeList> commits_;
    std::size_t pending_during_send_ = 0;
};

TEST_F(StageTest, ClickGivesTwoPointsWithTimeOne)
{
    // A click gives a stroke of two equal points with time 1 and starts the commit timer without
    // committing anything.
    Click(QPoint(50, 60));
    ASSERT_EQ(stage_.PendingCharacter().size(), 1u);
    EXPECT_EQ(stage_.PendingCharacter()[0], (InkStroke{{100, 120, 1}, {100, 120, 1}}));
    EXPECT_TRUE(stage_.CurrentStroke().empty());
    EXPECT_TRUE(stage_.CommitTimerActive());
    EXPECT_TRUE(stage_.Ink().HasInkLayer());
    EXPECT_TRUE(commits_.empty());
}

TEST_F(StageTest, MovesWithinTenUnitsAreNotSampled)
{
    QTest::mousePress(&stage_, Qt::LeftButton, {}, QPoint(50, 50));
    EXPECT_FALSE(stage_.CommitTimerActive());
    // Widget (55, 55) is (110, 110) in stroke units, exactly 10 from the press sample in x and y.
    // That is not enough for a new sample, so the stroke keeps the two points the press gave.
    QTest::mouseMove(&stage_, QPoint(55, 55)); // 10 units each way
    EXPECT_EQ(stage_.CurrentStroke().size(), 2u);
    // (56, 50) becomes (112, 100), 12 from the last sample in x, which is past the threshold, so a
    // third sample is taken.
    QTest::mouseMove(&stage_, QPoint(56, 50)); // 12 units in x
    ASSERT_EQ(stage_.CurrentStroke().size(), 3u);
    EXPECT_EQ(stage_.CurrentStroke()[2].x, 112);
    EXPECT_EQ(stage_.CurrentStroke()[2].y, 100);
    EXPECT_GE(stage_.CurrentStroke()[2].t, 0);
    QTest::mouseMove(&stage_, QPoint(60, 54)); // 8 units from the last sample
    EXPECT_EQ(stage_.CurrentStroke().size(), 3u);
    QTest::mouseRelease(&stage_, Qt::LeftButton, {}, QPoint(57, 50)); // release always adds when it differs
    ASSERT_EQ(stage_.PendingCharacter().size(), 1u);
    ASSERT_EQ(stage_.PendingCharacter()[0].size(), 4u);
    // The release point (57, 50) becomes x 114 and is appended as the fourth sample.
    EXPECT_EQ(stage_.PendingCharacter()[0][3].x, 114);
}

TEST_F(StageTest, StrokesOutsideTheCanvasKeepBeingSampled)
{
    // Positions off the widget are still doubled and stored, negative ones included: (-20, -30)
    // becomes (-40, -60) and (400, 350) becomes (800, 700). The release at that same point adds
    // nothing.
    QTest::mousePress(&stage_, Qt::LeftButton, {}, QPoint(10, 10));
    QTest::mouseMove(&stage_, QPoint(-20, -30));
    QTest::mouseMove(&stage_, QPoint(400, 350));
    QTest::mouseRelease(&stage_, Qt::LeftButton, {}, QPoint(400, 350));
    ASSERT_EQ(stage_.PendingCharacter().size(), 1u);
    const InkStroke& s = stage_.PendingCharacter()[0];
    ASSERT_EQ(s.size(), 4u);
    EXPECT_EQ(s[2].x, -40);
    EXPECT_EQ(s[2].y, -60);
    EXPECT_EQ(s[3].x, 800);
    EXPECT_EQ(s[3].y, 700);
}

TEST_F(StageTest, PauseCommitsEachCharacter)
{
    FixedTimers::SetPeriodScale(0.1); // 120 ms instead of 1200
    Click(QPoint(50, 50));
    EXPECT_TRUE(commits_.empty()); // never before the timer
    // Waits up to 10 s for the scaled 120 ms pause to commit the one-stroke character.
    ASSERT_TRUE(QTest::qWaitFor([&] { return commits_.size() == 1; }, 10000));
    EXPECT_EQ(commits_[0].size(), 1u);
    EXPECT_EQ(pending_during_send_, 1u);
    EXPECT_EQ(commit_events_, 1); // the usage event "Commit"
    // After the commit the stage has no pending character and no ink layer.
    EXPECT_FALSE(stage_.HasPending());
    EXPECT_FALSE(stage_.Ink().HasInkLayer());

    Click(QPoint(100, 100));
    ASSERT_TRUE(QTest::qWaitFor([&] { return commits_.size() == 2; }, 10000));
    ASSERT_EQ(commits_[1].size(), 1u);
    // The second character is committed on its own and holds only the new click, at x 200 = 2 x
    // 100.
    EXPECT_EQ(commits_[1][0][0].x, 200);
}

TEST_F(StageTest, StrokesBeforeThePauseMakeOneCharacter)
{
    FixedTimers::SetPeriodScale(0.1);
    Click(QPoint(50, 50));
    QTest::mousePress(&stage_, Qt::LeftButton, {}, QPoint(80, 80));
    EXPECT_FALSE(stage_.CommitTimerActive()); // the press stopped it
    QTest::mouseMove(&stage_, QPoint(120, 80));
    QTest::mouseRelease(&stage_, Qt::LeftButton, {}, QPoint(120, 80));
    // The release restarts the timer, so both strokes fall before one pause and are committed as
    // one character of two strokes.
    EXPECT_TRUE(stage_.CommitTimerActive());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !commits_.empty(); }, 10000));
    ASSERT_EQ(commits_.size(), 1u);
    EXPECT_EQ(commits_[0].size(), 2u);
}

TEST_F(StageTest, FullMarkerRefusesInput)
{
    EXPECT_EQ(stage_.cursor().shape(), Qt::BitmapCursor); // the pen
    // The full marker switches to the forbidden cursor and drops clicks and drags, leaving no
    // pending strokes and no timer; clearing the marker restores the pen and input.
    stage_.SetFullMarker(true);
    EXPECT_EQ(stage_.cursor().shape(), Qt::ForbiddenCursor);
    Click(QPoint(50, 50));
    QTest::mousePress(&stage_, Qt::LeftButton, {}, QPoint(60, 60));
    QTest::mouseMove(&stage_, QPoint(120, 120));
    QTest::mouseRelease(&stage_, Qt::LeftButton, {}, QPoint(120, 120));
    EXPECT_FALSE(stage_.HasPending());
    EXPECT_FALSE(stage_.CommitTimerActive());
    stage_.SetFullMarker(false);
    EXPECT_EQ(stage_.cursor().shape(), Qt::BitmapCursor);
    Click(QPoint(50, 50));
    EXPECT_TRUE(stage_.HasPending());
}

TEST_F(StageTest, LinkModeTakesPhoneStrokesAndIgnoresTheMouse)
{
    // Two phone strokes given directly in stroke units. Only in link mode does the stage take them
    // as the pending character, and in that mode it ignores the mouse.
    const InkStrokeList phone{{{10, 20, 3}, {300, 400, 4}}, {{50, 50, 1}, {60, 60, 1}}};
    stage_.AddStrokes(phone); // mouse mode: ignored
    EXPECT_FALSE(stage_.HasPending());

    stage_.SetLinkMode(true);
    EXPECT_EQ(stage_.cursor().shape(), Qt::ForbiddenCursor);
    Click(QPoint(50, 50));
    EXPECT_FALSE(stage_.HasPending());
    stage_.AddStrokes(phone);
    EXPECT_EQ(stage_.PendingCharacter(), phone);
    EXPECT_TRUE(stage_.Ink().HasInkLayer());

    // An empty request empties the character but the ink stays until a reset.
    stage_.AddStrokes({});
    EXPECT_FALSE(stage_.HasPending());
    EXPECT_TRUE(stage_.Ink().HasInkLayer());

    stage_.AddStrokes(phone);
    // Commit sends the message at once, without waiting for the pause timer.
    stage_.Commit();
    ASSERT_EQ(commits_.size(), 1u);
    EXPECT_EQ(commits_[0], phone);
    EXPECT_FALSE(stage_.HasPending());

    // "select" with nothing pending still commits an empty character.
    stage_.Commit();
    ASSERT_EQ(commits_.size(), 2u);
    EXPECT_TRUE(commits_[1].empty());

    stage_.SetLinkMode(false);
    EXPECT_EQ(stage_.cursor().shape(), Qt::BitmapCursor);
}

TEST_F(StageTest, ResetDropsPendingInputOnly)
{
    // Reset returns whether anything was dropped: false on an idle stage and true after a click,
    // with nothing committed in either case.
    EXPECT_FALSE(stage_.Reset());
    Click(QPoint(50, 50));
    EXPECT_TRUE(stage_.Reset());
    EXPECT_FALSE(stage_.HasPending());
    EXPECT_FALSE(stage_.CommitTimerActive());
    EXPECT_FALSE(stage_.Ink().HasInkLayer());
    EXPECT_TRUE(commits_.empty());
    // A stroke still held down counts as pending input too.
    QTest::mousePress(&stage_, Qt::LeftButton, {}, QPoint(70, 70));
    EXPECT_TRUE(stage_.Reset());
    QTest::mouseRelease(&stage_, Qt::LeftButton, {}, QPoint(70, 70));
}

// The live canvas (current stroke stamped point by point) shows exactly what a
// full render of the same strokes shows.
TEST_F(StageTest, LiveCanvasEqualsFullRender)
{
    // A finished click stroke plus a drag of 120 moves. x zigzags through (i x 7) mod 250 while y
    // grows by 2 per move, so consecutive moves are at least 14 stroke units apart in x and each
    // one is sampled.
    Click(QPoint(40, 200));
    QTest::mousePress(&stage_, Qt::LeftButton, {}, QPoint(30, 30));
    for (int i = 1; i <= 120; ++i) {
        QTest::mouseMove(&stage_, QPoint(30 + (i * 7) % 250, 30 + i * 2));
        if (i % 10 == 0)
            (void)stage_.grab(); // repaint along the way, as the screen would
    }
    ASSERT_GT(stage_.CurrentStroke().size(), 100u);

    // Reference picture: a separate CanvasInk with the same brush draws the finished strokes and
    // the current stroke in one go, painted at CStage::kSize square with no full picture.
    CanvasInk full(brush_);
    for (const InkStroke& s : stage_.PendingCharacter())
        full.DrawFinished(s);
    full.UpdateCurrent(stage_.CurrentStroke());
    QImage expected(CStage::kSize, CStage::kSize, QImage::Format_ARGB32_Premultiplied);
    {
        QPainter painter(&expected);
        full.Paint(painter, expected.rect(), nullptr);
    }
    const QImage shown = stage_.grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(shown, expected.convertToFormat(QImage::Format_RGB32));
    // The release ends the held stroke so the stage is not left mid-drag.
    QTest::mouseRelease(&stage_, Qt::LeftButton, {}, QPoint(30, 30));
}

} // namespace
} // namespace qn
