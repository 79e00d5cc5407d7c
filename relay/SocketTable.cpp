/*
 * Counts open sockets overall and per client address. Admit hands out a Slot whose destructor
 * gives the place back, and when the table is full it may evict one socket of the address holding
 * the most, through the callback given at admission. Each Slot holds a shared_ptr to the table,
 * which therefore outlives its slots. An evicted slot stops counting as live at once but stays
 * listed until destroyed; m_open counts every undestroyed slot.
 */
#include "relay/SocketTable.h"

#include <algorithm>

namespace qn::relay {

SocketTable::Slot::Slot(std::shared_ptr<SocketTable> table, std::string address, std::function<void()> evict)
    : m_table(std::move(table)), m_address(std::move(address)), m_evict(std::move(evict))
{
}

SocketTable::Slot::~Slot()
{
    m_table->Release(*this);
}

std::shared_ptr<SocketTable> SocketTable::Make(size_t maxTotal, size_t maxPerAddress)
{
    return std::shared_ptr<SocketTable>(new SocketTable(maxTotal, maxPerAddress));
}

size_t SocketTable::LiveOf(const std::string& address) const
{
    const auto it = m_addresses.find(address);
    return it == m_addresses.end() ? 0 : it->second.live;
}

std::shared_ptr<SocketTable::Slot> SocketTable::Admit(const std::string& address, std::function<void()> evict, Refusal* why)
{
    const size_t held = LiveOf(address);
    Refusal refusal = Refusal::None;
    // Exempt addresses skip the per-address cap and are never picked for eviction.
    if (held >= m_maxPerAddress && !m_exempt.count(address))
        refusal = Refusal::AddressFull;
    else if (m_live >= m_maxTotal && !EvictFromGreediest(held))
        refusal = Refusal::TableFull;
    if (why)
        *why = refusal;
    if (refusal != Refusal::None)
        return nullptr;
    std::shared_ptr<Slot> slot(new Slot(shared_from_this(), address, std::move(evict)));
    Address& state = m_addresses[address];
    ++state.live;
    slot->m_position = state.slots.insert(state.slots.end(), slot.get());
    ++m_live;
    ++m_open;
    return slot;
}

bool SocketTable::EvictFromGreediest(size_t heldByNewcomer)
{
    Address* greediest = nullptr;
    for (auto& [key, state] : m_addresses)
        if (!m_exempt.count(key) && (!greediest || state.live > greediest->live))
            greediest = &state;
    // Only a client that holds fewer than the greediest one may push in.
    if (!greediest || greediest->live <= heldByNewcomer + 1)
        return false;
    for (Slot* slot : greediest->slots) {
        if (slot->m_evicted)
            continue;
        slot->m_evicted = true;
        // Counts drop before the callback runs, so Admit can take the freed place right after.
        --greediest->live;
        --m_live;
        // The callback may end the socket at once and so release other slots:
        // nothing of the loop is used after it.
        std::function<void()> evict = std::move(slot->m_evict);
        if (evict)
            evict();
        return true;
    }
    return false;
}

void SocketTable::Release(Slot& slot)
{
    --m_open;
    const auto it = m_addresses.find(slot.m_address);
    if (it == m_addresses.end())
        return;
    Address& state = it->second;
    state.slots.erase(slot.m_position);
    // An evicted slot's live counts were already lowered in EvictFromGreediest, so only the others
    // lower them here.
    if (!slot.m_evicted) {
        --state.live;
        --m_live;
    }
    if (state.slots.empty())
        m_addresses.erase(it);
}

} // namespace qn::relay
