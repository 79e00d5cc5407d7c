/*
 * Tracks pending session ids twice: by id, with the address and the time, and per address, as a
 * count and an oldest-first queue of ids. Take and Remove update only the id map and the count, so
 * the queue can hold stale ids; Expire and EvictFromGreediest skip ids that are no longer in the
 * map as they pop from the front. An address is dropped as soon as its count reaches zero.
 */
#include "relay/HandshakePool.h"

#include <algorithm>

namespace qn::relay {

HandshakePool::HandshakePool(size_t maxTotal, size_t maxPerAddress, Clock::duration lifetime)
    : m_maxTotal(maxTotal), m_maxPerAddress(maxPerAddress), m_lifetime(lifetime)
{
}

size_t HandshakePool::SizeOf(const std::string& address) const
{
    const auto it = m_addresses.find(address);
    return it == m_addresses.end() ? 0 : it->second.count;
}

HandshakePool::Admission HandshakePool::Add(const std::string& sid, const std::string& address, Clock::time_point now)
{
    const size_t held = SizeOf(address);
    if (held >= m_maxPerAddress)
        return Admission::AddressFull;
    if (m_sids.size() >= m_maxTotal) {
        Expire(now);
        if (m_sids.size() >= m_maxTotal) {
            size_t most = 0;
            for (const auto& [key, state] : m_addresses)
                most = std::max(most, state.count);
            // Only a client that holds fewer than the greediest one may push in.
            if (most <= held + 1)
                return Admission::PoolFull;
            EvictFromGreediest();
        }
    }
    m_sids[sid] = Entry{address, now};
    Address& state = m_addresses[address];
    ++state.count;
    state.sids.push_back(sid);
    return Admission::Added;
}

bool HandshakePool::Take(const std::string& sid, Clock::time_point now)
{
    const auto it = m_sids.find(sid);
    if (it == m_sids.end())
        return false;
    // A stale id is removed too, so it cannot succeed later.
    const bool fresh = now - it->second.at <= m_lifetime;
    Remove(it);
    return fresh;
}

void HandshakePool::Remove(std::unordered_map<std::string, Entry>::iterator it)
{
    // The lookup comes before the erase, because the erase destroys the address string that the
    // lookup reads.
    const auto a = m_addresses.find(it->second.address);
    m_sids.erase(it);
    if (a == m_addresses.end())
        return;
    if (--a->second.count == 0)
        m_addresses.erase(a);
}

void HandshakePool::EvictFromGreediest()
{
    auto greediest = m_addresses.end();
    for (auto it = m_addresses.begin(); it != m_addresses.end(); ++it)
        if (greediest == m_addresses.end() || it->second.count > greediest->second.count)
            greediest = it;
    if (greediest == m_addresses.end())
        return;
    std::deque<std::string>& sids = greediest->second.sids;
    while (!sids.empty()) {
        const std::string sid = std::move(sids.front());
        sids.pop_front();
        if (const auto it = m_sids.find(sid); it != m_sids.end()) {
            Remove(it);
            return;
        }
    }
}

void HandshakePool::Expire(Clock::time_point now)
{
    for (auto a = m_addresses.begin(); a != m_addresses.end();) {
        std::deque<std::string>& sids = a->second.sids;
        while (!sids.empty()) {
            const auto it = m_sids.find(sids.front());
            // Ids join the queue in time order, so the first live, unexpired one ends the walk for
            // this address.
            if (it != m_sids.end() && now - it->second.at <= m_lifetime)
                break;
            if (it != m_sids.end()) {
                m_sids.erase(it);
                --a->second.count;
            }
            sids.pop_front();
        }
        if (a->second.count == 0)
            a = m_addresses.erase(a);
        else
            ++a;
    }
}

} // namespace qn::relay
