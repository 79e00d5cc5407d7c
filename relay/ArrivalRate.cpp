/*
 * Keeps one token bucket per address string, created full on first sight. Take refills it for the
 * time elapsed and spends a token. Expire drops the buckets that are full again, which a later
 * Take would recreate just the same.
 */
#include "relay/ArrivalRate.h"

namespace qn::relay {

ArrivalRate::ArrivalRate(double burst, double perSecond, size_t maxAddresses)
    : m_burst(burst), m_perSecond(perSecond), m_maxAddresses(maxAddresses)
{
}

bool ArrivalRate::Take(const std::string& address, Clock::time_point now)
{
    auto it = m_buckets.find(address);
    if (it == m_buckets.end()) {
        // The newcomer is not stored, so a full table never grows.
        if (m_buckets.size() >= m_maxAddresses)
            return true;
        it = m_buckets.emplace(address, TokenBucket::Full(m_burst, now)).first;
    }
    it->second.Refill(m_burst, m_perSecond, now);
    return it->second.Take();
}

void ArrivalRate::Expire(Clock::time_point now)
{
    for (auto it = m_buckets.begin(); it != m_buckets.end();) {
        it->second.Refill(m_burst, m_perSecond, now);
        it = it->second.Has(m_burst) ? m_buckets.erase(it) : std::next(it);
    }
}

} // namespace qn::relay
