/*
 * Keeps one token bucket per client key, refilled from elapsed time whenever that client is seen
 * again. When the table is full, the least recently seen client is evicted.
 */
#include "relay/RateLimiter.h"

#include <algorithm>

namespace qn::relay {

bool RateLimiter::Allow(const std::string& client, Clock::time_point now)
{
    auto it = m_buckets.find(client);
    if (it == m_buckets.end()) {
        if (m_buckets.size() >= m_limits.maxClients)
            ForgetOldest();
        // A new client starts with a full bucket, so its first call leaves burst - 1 tokens.
        it = m_buckets.emplace(client, Bucket{m_limits.burst, now}).first;
    }
    Bucket& bucket = it->second;
    const double minutes = std::chrono::duration<double>(now - bucket.last).count() / 60.0;
    // Elapsed minutes times perMinute, capped at burst: an empty bucket holds 0.5 × 30 = 15 tokens
    // after 30 s. A backwards clock adds nothing.
    bucket.tokens = std::min(m_limits.burst, bucket.tokens + std::max(0.0, minutes) * m_limits.perMinute);
    bucket.last = now;
    if (bucket.tokens < 1.0)
        return false;
    bucket.tokens -= 1.0;
    return true;
}

void RateLimiter::ForgetOldest()
{
    if (m_buckets.empty())
        return;
    // A linear scan over the whole table, run only when an unknown client arrives while the table
    // is full.
    auto oldest = std::min_element(m_buckets.begin(), m_buckets.end(),
                                   [](const auto& a, const auto& b) { return a.second.last < b.second.last; });
    m_buckets.erase(oldest);
}

} // namespace qn::relay
