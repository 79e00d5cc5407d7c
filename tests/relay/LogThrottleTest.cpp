// The relay log's rate limit: a flood of one kind of line leaves room for the
// others, and what was held back is reported once the second is over.
#include "relay/LogThrottle.h"

#include <gtest/gtest.h>

using qn::relay::LogThrottle;

namespace {

int AdmitMany(LogThrottle& throttle, const void* kind, long long second, int n)
{
    int admitted = 0;
    for (int i = 0; i < n; ++i)
        admitted += throttle.Admit(kind, second);
    return admitted;
}

TEST(LogThrottle, AFloodOfOneKindLeavesRoomForTheOthers)
{
    LogThrottle throttle;
    const char flood[] = "dropped %s", budget[] = "closing %s";
    EXPECT_EQ(AdmitMany(throttle, flood, 7, 500), LogThrottle::kPerKind);
    EXPECT_TRUE(throttle.Admit(budget, 7));
    EXPECT_EQ(throttle.TakeSuppressed(), 0) << "reported when the second is over";

    EXPECT_TRUE(throttle.Admit(flood, 8)) << "a new second, a new share";
    EXPECT_EQ(throttle.TakeSuppressed(), 500 - LogThrottle::kPerKind);
    EXPECT_EQ(throttle.TakeSuppressed(), 0) << "reported once";
}

TEST(LogThrottle, CapsAllKindsTogether)
{
    LogThrottle throttle;
    static const char kinds[10][2] = {};
    int admitted = 0;
    for (const auto& kind : kinds)
        admitted += AdmitMany(throttle, kind, 1, LogThrottle::kPerKind);
    EXPECT_EQ(admitted, LogThrottle::kTotal);
    EXPECT_TRUE(throttle.Admit(kinds[0], 2));
    EXPECT_EQ(throttle.TakeSuppressed(), 10 * LogThrottle::kPerKind - LogThrottle::kTotal);
}

} // namespace
