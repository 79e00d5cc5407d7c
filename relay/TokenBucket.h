#pragma once
// A token bucket: up to a burst of tokens, refilled at a steady rate. The
// burst and the rate are the owner's limits, passed in, so that a bucket per
// connection holds only its level and when it was last filled.
#include <algorithm>
#include <chrono>

namespace qn::relay {

struct TokenBucket {
    using Clock = std::chrono::steady_clock;

    double tokens = 0;
    Clock::time_point at;

    static TokenBucket Full(double burst, Clock::time_point now) { return {burst, now}; }

    void Refill(double burst, double ratePerSecond, Clock::time_point now)
    {
        const double elapsed = std::chrono::duration<double>(now - at).count();
        at = now;
        tokens = std::min(burst, tokens + elapsed * ratePerSecond);
    }
    bool Has(double cost) const { return tokens >= cost; }
    // Takes cost tokens when there are that many; false (and nothing taken) otherwise.
    bool Take(double cost = 1)
    {
        if (!Has(cost))
            return false;
        tokens -= cost;
        return true;
    }
};

} // namespace qn::relay
