#pragma once
// Session ids handed out by the handshake and not yet used for a websocket.
// Each client address holds at most its share, so that one client cannot
// lock everybody else out; when the whole pool is full, a newcomer takes the
// place of the oldest id of the address that holds the most.
#include <chrono>
#include <cstddef>
#include <deque>
#include <string>
#include <unordered_map>

namespace qn::relay {

class HandshakePool {
public:
    using Clock = std::chrono::steady_clock;

    HandshakePool(size_t maxTotal, size_t maxPerAddress, Clock::duration lifetime);

    enum class Admission { Added, AddressFull, PoolFull };
    Admission Add(const std::string& sid, const std::string& address, Clock::time_point now);
    // True once for a sid that was added and has not expired; the sid is gone then.
    bool Take(const std::string& sid, Clock::time_point now);
    void Expire(Clock::time_point now);
    size_t Size() const { return m_sids.size(); }
    size_t SizeOf(const std::string& address) const;

private:
    struct Entry {
        std::string address;
        Clock::time_point at;
    };
    struct Address {
        size_t count = 0;
        std::deque<std::string> sids;  // oldest first; may still list ids already taken
    };

    void Remove(std::unordered_map<std::string, Entry>::iterator it);
    void EvictFromGreediest();

    size_t m_maxTotal;
    size_t m_maxPerAddress;
    Clock::duration m_lifetime;
    std::unordered_map<std::string, Entry> m_sids;
    std::unordered_map<std::string, Address> m_addresses;
};

} // namespace qn::relay
