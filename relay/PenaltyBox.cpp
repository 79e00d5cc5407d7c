/*
 * Counts offences per address and bars repeat offenders for doubling lengths. Records live in
 * m_order, a list kept oldest last offence first. m_records maps each address to its list node, so
 * lookups are fast and the oldest record is always at the front. m_bars keeps the end time of
 * every bar that has begun, which is what Bars lists. Expire trims both.
 */
#include "relay/PenaltyBox.h"

#include <algorithm>

namespace qn::relay {

PenaltyBox::PenaltyBox(Rules rules) : m_rules(rules)
{
    // A record is forgotten only once its bar is over.
    m_rules.memory = std::max(m_rules.memory, m_rules.longestBar);
    // At least one offence and one address, so a bar can start and eviction always has a record to
    // remove.
    m_rules.offencesToBar = std::max(1u, m_rules.offencesToBar);
    m_rules.maxAddresses = std::max<size_t>(1, m_rules.maxAddresses);
}

PenaltyBox::Clock::duration PenaltyBox::Offence(const std::string& address, Clock::time_point now)
{
    auto found = m_records.find(address);
    if (found == m_records.end()) {
        Expire(now);
        // The map is full; the front record, whose last offence is oldest, makes room.
        if (m_records.size() >= m_rules.maxAddresses) {
            m_bars.erase(m_order.front().address);
            m_records.erase(m_order.front().address);
            m_order.pop_front();
        }
        m_order.emplace_back(address);
        found = m_records.emplace(address, std::prev(m_order.end())).first;
    }
    Record& r = *found->second;
    if (now < r.barredUntil)
        return {};
    // A default time_point marks a record that has no offence yet; an old offence past memory
    // starts a clean record.
    if (r.lastOffence != Clock::time_point() && now - r.lastOffence > m_rules.memory)
        r = Record(address);
    r.lastOffence = now;
    // splice moves the node to the back without invalidating the iterator held in m_records.
    m_order.splice(m_order.end(), m_order, found->second);
    if (++r.offences < m_rules.offencesToBar)
        return {};
    r.offences = 0;
    // Example with the defaults: bars 0 gives 5 s and bars 3 gives 40 s. The loop stops doubling
    // once longestBar is reached, so the value never overflows, and std::min caps it at 300 s.
    Clock::duration bar = m_rules.firstBar;
    for (unsigned i = 0; i < r.bars && bar < m_rules.longestBar; ++i)
        bar *= 2;
    bar = std::min(bar, m_rules.longestBar);
    ++r.bars;
    r.barredUntil = now + bar;
    m_bars[address] = r.barredUntil;
    return bar;
}

PenaltyBox::Clock::duration PenaltyBox::BarLeft(const std::string& address, Clock::time_point now) const
{
    const auto found = m_records.find(address);
    if (found == m_records.end() || now >= found->second->barredUntil)
        return {};
    return found->second->barredUntil - now;
}

std::vector<PenaltyBox::Bar> PenaltyBox::Bars(Clock::time_point now) const
{
    std::vector<Bar> bars;
    for (const auto& [address, until] : m_bars) {
        if (until > now)
            bars.push_back({address, until});
    }
    std::sort(bars.begin(), bars.end(), [](const Bar& a, const Bar& b) { return a.until > b.until; });
    return bars;
}

void PenaltyBox::Expire(Clock::time_point now)
{
    // Bars whose end has come are dropped; an address still barred stays listed.
    std::erase_if(m_bars, [now](const auto& bar) { return bar.second <= now; });
    // The list runs oldest first, so the scan stops at the first record that is still remembered.
    while (!m_order.empty() && now - m_order.front().lastOffence > m_rules.memory) {
        m_records.erase(m_order.front().address);
        m_order.pop_front();
    }
}

} // namespace qn::relay
