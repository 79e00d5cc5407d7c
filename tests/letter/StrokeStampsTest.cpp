// Where the brush stamps of a stroke go: the arithmetic of the ink, table-tested.
#include "letter/StrokeStamps.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace qn {
namespace {

struct PlanCase {
    std::string name;
    InkStroke stroke;
    std::size_t count;    // number of stamps
    InkStamp first;       // first stamp (when count > 0)
    InkStamp last;        // last stamp (when count > 0)
};

class PlanTable : public testing::TestWithParam<PlanCase> {};

TEST_P(PlanTable, StampsWhereTheArithmeticSays)
{
    const PlanCase& c = GetParam();
    const std::vector<InkStamp> stamps = StrokeStamps::Plan(c.stroke);
    ASSERT_EQ(stamps.size(), c.count);
    if (c.count == 0)
        return;
    EXPECT_EQ(stamps.front(), c.first);
    EXPECT_EQ(stamps.back(), c.last);
}

INSTANTIATE_TEST_SUITE_P(
    Ink, PlanTable,
    testing::Values(
        PlanCase{"Empty", {}, 0, {}, {}},
        PlanCase{"OnePointDrawsNothing", {{300, 300, 1}}, 0, {}, {}},
        // A click: T = 0.68 x 34.2, the size shrinks once to 34.0, one 34-pixel
        // stamp with its corner 17 units above and left of the point.
        PlanCase{"ClickIsOneStamp", {{300, 300, 1}, {300, 300, 1}}, 1, {283, 283, 34}, {283, 283, 34}},
        // Slow (t = 5) and still: the target is the start size, nothing eases,
        // and the half size is the target's (17.1), truncated toward zero.
        PlanCase{"SlowClickKeepsStartSize", {{300, 300, 5}, {300, 300, 5}}, 1, {283, 283, 34}, {283, 283, 34}},
        // Fast horizontal stroke: h clamps to 0.5, T = 12.24; one stamp per unit.
        PlanCase{"FastStrokeOneStampPerUnit", {{100, 300, 1}, {400, 300, 1}}, 300, {83, 283, 34}, {392, 294, 12}},
        // Upward: the offsets run negative.
        PlanCase{"UpwardStroke", {{300, 400, 1}, {300, 100, 1}}, 300, {283, 383, 34}, {293, 94, 15}},
        // Start at x = 0 moving along x: the ratio is infinite and clamps to 0.5.
        PlanCase{"ZeroOriginMoving", {{0, 300, 1}, {100, 300, 1}}, 100, {-17, 283, 34}, {91, 293, 14}},
        // Start at x = 0 without movement along x: the term counts as 0.
        PlanCase{"ZeroOriginStill", {{0, 300, 1}, {0, 300, 1}}, 1, {-17, 283, 34}, {-17, 283, 34}},
        // Stamps that cannot touch the 608 square are left out.
        PlanCase{"FarOutsideDrawsNothing", {{-500, -500, 1}, {-500, -500, 1}}, 0, {}, {}}),
    [](const testing::TestParamInfo<PlanCase>& row) { return row.param.name; });

TEST(StrokeStamps, FastStrokeNarrowsByOneStepPerStampUntilTarget)
{
    // T = 0.68 x 18 = 12.24: from 34.2 the size needs 110 steps of 0.2 to pass it.
    StrokeStamps planner;
    std::vector<InkStamp> stamps;
    planner.Extend({{100, 300, 1}, {400, 300, 1}}, stamps);
    ASSERT_EQ(stamps.size(), 300u);
    for (std::size_t j = 1; j < stamps.size(); ++j) {
        EXPECT_LE(stamps[j].size, stamps[j - 1].size) << j;
        // The stamps' centres advance one unit per stamp.
        EXPECT_NEAR(stamps[j].x + stamps[j].size * 0.5, 100.0 + double(j), 1.0) << j;
    }
    EXPECT_EQ(stamps[107].size, 13); // u = 12.6
    EXPECT_EQ(stamps[108].size, 12); // u = 12.4
    EXPECT_NEAR(planner.CurrentSize(), 12.2f, 1e-3f);

    // A shorter fast stroke is still easing when it ends: 100 steps, 34.2 - 20.
    StrokeStamps shortPlanner;
    stamps.clear();
    shortPlanner.Extend({{100, 300, 1}, {200, 300, 1}}, stamps);
    EXPECT_NEAR(shortPlanner.CurrentSize(), 14.2f, 1e-3f);
}

TEST(StrokeStamps, SlowStrokeGrowsBackAndSizeCarriesOver)
{
    // Fast segment first (shrinks to 12.2), then slow one-unit movements with
    // target 34.2 (s = 5, h = 0.05): the size grows again by 0.2 per stamp.
    InkStroke stroke{{100, 300, 1}, {400, 300, 5}, {401, 300, 5}, {402, 300, 5}, {403, 300, 5}};
    const auto stamps = StrokeStamps::Plan(stroke);
    ASSERT_EQ(stamps.size(), 303u);
    EXPECT_EQ(stamps[299].size, 12);
    EXPECT_EQ(stamps[300].size, 12); // 12.4
    EXPECT_EQ(stamps[302].size, 13); // 12.8
}

TEST(StrokeStamps, IncrementalEqualsFullPlan)
{
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> coord(-40, 650), step(-60, 60), time(0, 7);
    for (int round = 0; round < 20; ++round) {
        InkStroke stroke{{coord(rng), coord(rng), 1}};
        for (int i = 0; i < 60; ++i)
            stroke.push_back({stroke.back().x + step(rng), stroke.back().y + step(rng), time(rng)});

        StrokeStamps planner;
        std::vector<InkStamp> incremental;
        InkStroke growing;
        for (const InkPoint& p : stroke) {
            growing.push_back(p);
            planner.Extend(growing, incremental);
        }
        EXPECT_EQ(incremental, StrokeStamps::Plan(stroke)) << "round " << round;
    }
}

TEST(StrokeStamps, FarEndpointsCostNoMoreThanTheVisiblePart)
{
    // Same direction, same clamped ratio and target: the visible stamps agree,
    // and the far segment (two billion units) is planned without walking it.
    const struct {
        InkStroke near, far;
    } cases[] = {
        {{{300, 300, 1}, {1000, 300, 1}}, {{300, 300, 1}, {2000000000, 300, 1}}},
        {{{300, 300, 1}, {-1000, 300, 1}}, {{300, 300, 1}, {-2000000000, 300, 1}}},
        {{{300, 300, 2}, {300, 1200, 1}}, {{300, 300, 2}, {300, 2147483647, 1}}},
        // Entering from far left: the stamps inside the square are the same.
        {{{-100, 300, 1}, {700, 300, 1}}, {{-100000, 300, 1}, {700, 300, 1}}},
    };
    for (const auto& c : cases) {
        const auto nearStamps = StrokeStamps::Plan(c.near);
        EXPECT_FALSE(nearStamps.empty());
        EXPECT_EQ(StrokeStamps::Plan(c.far), nearStamps);
    }
}

TEST(StrokeStamps, ExtendRestartsForAShorterStroke)
{
    StrokeStamps planner;
    std::vector<InkStamp> out;
    planner.Extend({{100, 100, 1}, {200, 100, 1}, {300, 100, 1}}, out);
    out.clear();
    planner.Extend({{300, 300, 1}, {300, 300, 1}}, out);
    EXPECT_EQ(out, (std::vector<InkStamp>{{283, 283, 34}}));
}

} // namespace
} // namespace qn
