#pragma once
// The relay's open sockets by client address. The total stays below the
// process's descriptor limit and each address within its share; when the
// table is full, a newcomer from an address that holds less takes the place of
// the oldest socket of the address that holds the most. Exempt addresses
// (trusted reverse proxies, which carry many clients) have no share of their
// own and are never evicted; they count against the total only.
#include <cstddef>
#include <functional>
#include <list>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>

namespace qn::relay {

class SocketTable : public std::enable_shared_from_this<SocketTable> {
public:
    // Held while the socket is open; letting go of it gives its place back.
    class Slot {
    public:
        ~Slot();
        Slot(const Slot&) = delete;
        Slot& operator=(const Slot&) = delete;

    private:
        friend class SocketTable;
        Slot(std::shared_ptr<SocketTable> table, std::string address, std::function<void()> evict);

        std::shared_ptr<SocketTable> m_table;
        std::string m_address;
        std::function<void()> m_evict;
        bool m_evicted = false;
        std::list<Slot*>::iterator m_position;
    };

    // maxTotal counts the sockets that are not being evicted; a few more may be
    // open at a time while evicted ones close.
    static std::shared_ptr<SocketTable> Make(size_t maxTotal, size_t maxPerAddress);

    enum class Refusal { None, AddressFull, TableFull };
    // A slot, or nothing with the reason. evict ends the socket when another
    // address needs its place; it is called at most once.
    std::shared_ptr<Slot> Admit(const std::string& address, std::function<void()> evict, Refusal* why = nullptr);

    size_t Live() const { return m_live; }
    size_t Open() const { return m_open; }
    size_t LiveOf(const std::string& address) const;
    void Exempt(const std::string& address) { m_exempt.insert(address); }
    size_t MaxTotal() const { return m_maxTotal; }

private:
    SocketTable(size_t maxTotal, size_t maxPerAddress) : m_maxTotal(maxTotal), m_maxPerAddress(maxPerAddress) {}

    struct Address {
        size_t live = 0;
        std::list<Slot*> slots;  // oldest first
    };

    void Release(Slot& slot);
    bool EvictFromGreediest(size_t heldByNewcomer);

    size_t m_maxTotal;
    size_t m_maxPerAddress;
    size_t m_live = 0;
    size_t m_open = 0;
    std::unordered_map<std::string, Address> m_addresses;
    std::set<std::string> m_exempt;
};

} // namespace qn::relay
