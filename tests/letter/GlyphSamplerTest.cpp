// Mouse sampling arithmetic with a clock the test controls.
#include "letter/GlyphSampler.h"

#include <gtest/gtest.h>

namespace qn {
namespace {

constexpr std::int64_t kMs = 1000000; // nanoseconds

TEST(GlyphSampler, ElapsedHundredthsRoundToNearest)
{
    const struct {
        std::int64_t ns;
        std::int32_t t;
    } rows[] = {
        {0, 0}, {4 * kMs, 0}, {6 * kMs, 1}, {14 * kMs, 1}, {16 * kMs, 2},
        {1234 * kMs, 123}, {-5 * kMs, 0}, // a clock going back gives 0, never negative
        {INT64_C(1) << 62, 2147483647},    // months of pause saturate
    };
    for (const auto& r : rows)
        EXPECT_EQ(GlyphSampler::ElapsedHundredths(0, r.ns), r.t) << r.ns;
}

TEST(GlyphSampler, StrokeWithThresholdAndRelease)
{
    GlyphSampler s;
    EXPECT_FALSE(s.Press(100, 100, 0));
    EXPECT_FALSE(s.Move(110, 90, 10 * kMs));  // 10 units each way: no sample
    EXPECT_TRUE(s.Move(111, 100, 30 * kMs));  // 11 in x
    EXPECT_FALSE(s.Move(101, 110, 40 * kMs)); // within 10 of the last sample
    EXPECT_TRUE(s.Move(111, 121, 60 * kMs));  // 21 in y, 3 hundredths after the last sample
    s.Release(112, 121, 96 * kMs);            // differs by 1: no threshold, time from the last sample
    ASSERT_EQ(s.PendingCharacter().size(), 1u);
    EXPECT_EQ(s.PendingCharacter()[0],
              (InkStroke{{100, 100, 1}, {100, 100, 1}, {111, 100, 3}, {111, 121, 3}, {112, 121, 4}}));
    EXPECT_TRUE(s.CurrentStroke().empty());
}

TEST(GlyphSampler, ReleaseAtTheLastSampleAddsNothing)
{
    GlyphSampler s;
    s.Press(50, 50, 0);
    s.Release(50, 50, 500 * kMs);
    ASSERT_EQ(s.PendingCharacter().size(), 1u);
    EXPECT_EQ(s.PendingCharacter()[0], (InkStroke{{50, 50, 1}, {50, 50, 1}}));
}

TEST(GlyphSampler, MissedReleaseFinishesTheStrokeAtTheNextPress)
{
    GlyphSampler s;
    s.Press(50, 50, 0);
    s.Move(90, 50, 20 * kMs);
    EXPECT_TRUE(s.Press(200, 200, 40 * kMs));
    ASSERT_EQ(s.PendingCharacter().size(), 1u);
    EXPECT_EQ(s.PendingCharacter()[0].size(), 3u);
    EXPECT_EQ(s.CurrentStroke(), (InkStroke{{200, 200, 1}, {200, 200, 1}}));
}

TEST(GlyphSampler, ClearAndReplace)
{
    GlyphSampler s;
    EXPECT_FALSE(s.Clear());
    s.Press(1, 1, 0);
    EXPECT_TRUE(s.HasPending());
    EXPECT_TRUE(s.Clear());
    EXPECT_FALSE(s.HasPending());
    s.ReplacePending({{{1, 2, 3}}});
    EXPECT_TRUE(s.HasPending());
    s.ReplacePending({});
    EXPECT_FALSE(s.HasPending());
}

} // namespace
} // namespace qn
