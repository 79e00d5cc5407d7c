#pragma once
// Uploads per client: a token bucket per address (a burst, refilled at a
// steady rate). The table of clients is bounded; when it is full, the client
// seen longest ago is forgotten.
#include <chrono>
#include <cstddef>
#include <string>
#include <unordered_map>

namespace qn::relay {

class RateLimiter {
public:
    using Clock = std::chrono::steady_clock;

    struct Limits {
        double burst = 20;            // uploads at once
        double perMinute = 30;        // refill
        size_t maxClients = 10000;
    };

    explicit RateLimiter(Limits limits) : m_limits(limits) {}

    // Takes one token of the client's bucket; false when it is empty.
    bool Allow(const std::string& client, Clock::time_point now);
    size_t ClientCount() const { return m_buckets.size(); }

private:
    struct Bucket {
        double tokens;
        Clock::time_point last;
    };
    void ForgetOldest();

    Limits m_limits;
    std::unordered_map<std::string, Bucket> m_buckets;
};

} // namespace qn::relay
