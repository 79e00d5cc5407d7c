#pragma once
// New connections per client address: a burst, then a steady rate. Past it a
// connection is refused as it is accepted, before anything of it is read, so
// that a client opening connections as fast as it can costs the relay no more
// than an accept and a reset each, and a wave of new connections stays small.
// Generous enough for the clients behind one NAT: a phone opens about seven
// to load the page and pair.
#include "relay/TokenBucket.h"

#include <cstddef>
#include <string>
#include <unordered_map>

namespace qn::relay {

class ArrivalRate {
public:
    using Clock = TokenBucket::Clock;

    ArrivalRate(double burst, double perSecond, size_t maxAddresses);

    // False when the address is over its rate. With the table full of
    // addresses still counted, a newcomer is let in uncounted: a client that
    // holds many addresses must not lock the others out.
    bool Take(const std::string& address, Clock::time_point now);
    // Forgets the addresses whose burst is whole again.
    void Expire(Clock::time_point now);
    size_t Size() const { return m_buckets.size(); }

private:
    double m_burst;
    double m_perSecond;
    size_t m_maxAddresses;
    std::unordered_map<std::string, TokenBucket> m_buckets;
};

} // namespace qn::relay
