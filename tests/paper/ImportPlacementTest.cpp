// Placing an imported picture on the paper: centring, zoom about the paper
// centre, dragging, the wheel, and the rectangles drawn in the view and saved.
#include "paper/ImportPlacement.h"

#include <gtest/gtest.h>

namespace qn {
namespace {

TEST(ImportPlacementTest, OpensCentredAtZoom100)
{
    // The expected values fit offset = ((560 − w) >> 1, (730 − h) >> 1) and anchor = (280, 365) −
    // offset. For 280 × 365 the offset is (140, 182), and the anchor, the picture point under the
    // paper centre, is (140, 183).
    const struct {
        QSize picture;
        QPoint offset;
        QPoint anchor;
    } cases[] = {
        {{560, 730}, {0, 0}, {280, 365}},
        {{280, 365}, {140, 182}, {140, 183}},
        {{1000, 1000}, {-220, -135}, {500, 500}},
        {{1, 1}, {279, 364}, {1, 1}},
        {{561, 731}, {-1, -1}, {281, 366}},   // arithmetic shift: -0.5 becomes -1
    };
    for (const auto& c : cases) {
        ImportPlacement placement;
        placement.Reset(c.picture);
        EXPECT_EQ(placement.Zoom(), 100);
        EXPECT_EQ(placement.Offset(), c.offset) << c.picture.width() << "x" << c.picture.height();
        EXPECT_EQ(placement.Anchor(), c.anchor) << c.picture.width() << "x" << c.picture.height();
    }
}

TEST(ImportPlacementTest, ZoomKeepsThePaperCentreAndClamps)
{
    // The offsets fit centre − anchor × zoom / 100 + 0.5, truncated toward zero, with zooming
    // leaving the anchor alone. For 1000 × 1000 back at 100 this gives 280 − 500 + 0.5 = −219.5,
    // which becomes −219, one more than the −220 that Reset gave.
    const struct {
        const char* name;
        QSize picture;
        std::vector<int> zooms;
        int zoom;
        QPoint offset;
        bool lastChanged;
    } cases[] = {
        {"280 x 365 to 200 covers the paper", {280, 365}, {200}, 200, {0, 0}, true},
        {"150 and back", {280, 365}, {150, 100}, 100, {140, 182}, true},
        {"negative offset comes back one larger", {1000, 1000}, {150, 100}, 100, {-219, -134}, true},
        {"below 10 clamps", {280, 365}, {3}, 10, {266, 347}, true},
        {"beyond 200 clamps", {280, 365}, {500}, 200, {0, 0}, true},
        {"the same zoom changes nothing", {280, 365}, {100}, 100, {140, 182}, false},
        {"clamped to the current zoom changes nothing", {280, 365}, {200, 250}, 200, {0, 0}, false},
    };
    for (const auto& c : cases) {
        ImportPlacement placement;
        placement.Reset(c.picture);
        bool changed = false;
        for (int z : c.zooms)
            changed = placement.SetZoom(z);
        EXPECT_EQ(placement.Zoom(), c.zoom) << c.name;
        EXPECT_EQ(placement.Offset(), c.offset) << c.name;
        // SetZoom reports whether the clamped value differs from the current zoom, so 250 after
        // 200 returns false.
        EXPECT_EQ(changed, c.lastChanged) << c.name;
    }
}

TEST(ImportPlacementTest, DragMovesTwiceAsFarAndMovesTheAnchor)
{
    ImportPlacement placement;
    placement.Reset({280, 365});
    // Drag moves the offset by twice its arguments, from (140, 182) to (160, 172), which matches
    // the half-scale view tested below. The anchor becomes (280, 365) − offset = (120, 193).
    placement.Drag(10, -5);
    EXPECT_EQ(placement.Offset(), QPoint(160, 172));
    EXPECT_EQ(placement.Anchor(), QPoint(120, 193));
    // Zooming now keeps the new anchor under the centre.
    placement.SetZoom(200);
    EXPECT_EQ(placement.Offset(), QPoint(40, -20));   // 365 - 386 + 0.5 truncates toward zero
    placement.Drag(-3, 4);
    // Still doubled at zoom 200: 40 − 6 = 34 and −20 + 8 = −12.
    EXPECT_EQ(placement.Offset(), QPoint(34, -12));
    EXPECT_EQ(placement.Anchor(), QPoint(123, 189));   // (280 - 34) / 2, (365 + 12) / 2 + 0.5
}

TEST(ImportPlacementTest, WheelNotches)
{
    ImportPlacement placement;
    placement.Reset({100, 100});
    const struct {
        int delta;
        bool shift;
        int zoom;
    } cases[] = {{120, false, 105}, {-120, false, 95}, {120, true, 101}, {-240, true, 98},
                 {360, false, 115}, {60, false, 100}, {-119, true, 100}};
    // The placement is not reset between cases, and every expected zoom is counted from 100. A
    // notch of 120 is 5 points, or 1 with Shift, so 360 gives 115 and Shift with −240 gives 98.
    // Deltas of 60 and −119 are under one notch and change nothing.
    for (const auto& c : cases)
        EXPECT_EQ(placement.WheelZoom(c.delta, c.shift), c.zoom) << c.delta << (c.shift ? " shift" : "");
}

TEST(ImportPlacementTest, ViewDrawsAtHalfScaleRoundedAndSaveTruncates)
{
    const struct {
        QSize picture;
        int zoom;
        QRect view;
        QRect output;
    } cases[] = {
        {{560, 730}, 100, {0, 0, 280, 365}, {0, 0, 560, 730}},
        {{280, 365}, 100, {70, 91, 140, 182}, {140, 182, 280, 365}},
        // 33 % of 1001: 330.33 -> view (330 >> 1), saved 330; 33 % of 999: 329.67 -> view rounds to 330.
        {{1001, 999}, 33, {0, 0, 165, 165}, {0, 0, 330, 329}},
    };
    for (const auto& c : cases) {
        ImportPlacement placement;
        placement.Reset(c.picture);
        placement.SetZoom(c.zoom);
        const QRect view = placement.ViewRect();
        const QRect output = placement.OutputRect();
        EXPECT_EQ(view.size(), c.view.size()) << c.picture.width();
        EXPECT_EQ(output.size(), c.output.size()) << c.picture.width();
        // The view position is the saved position halved by an arithmetic shift, so a negative
        // offset rounds down.
        EXPECT_EQ(view.topLeft(), QPoint(output.x() >> 1, output.y() >> 1));
        // Exact rectangles are listed only at zoom 100; at 33 only the sizes and the halved
        // position are checked.
        if (c.zoom == 100) {
            EXPECT_EQ(view, c.view);
            EXPECT_EQ(output, c.output);
        }
    }
}

} // namespace
} // namespace qn
