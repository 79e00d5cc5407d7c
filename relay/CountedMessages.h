#pragma once
// websocketpp configuration of the relay: the stock Asio one, with a message
// manager that charges every message to its connection's memory account, so
// the relay sees the real bytes that frames being received and queued to send
// hold, and can refuse a large frame before its memory is reserved.
// Include only from translation units built as C++17 (websocketpp).
#include "relay/MemoryBudget.h"

#include <memory>
#include <websocketpp/config/asio_no_tls.hpp>

namespace qn::relay {

template <typename message>
class CountedMessageManager : public std::enable_shared_from_this<CountedMessageManager<message>> {
public:
    using type = CountedMessageManager<message>;
    using ptr = std::shared_ptr<type>;
    using weak_ptr = std::weak_ptr<type>;
    using message_ptr = typename message::ptr;

    // The websocket library makes one manager per connection, on the network
    // thread, while the relay asks it for the connection; the relay then takes
    // that connection's account with TakeNewAccount.
    CountedMessageManager() : m_account(std::make_shared<MemoryBudget::Account>(CurrentBudget()))
    {
        LastAccount() = m_account;
    }

    message_ptr get_message() { return Charge(new message(this->shared_from_this()), kControlPayload); }

    message_ptr get_message(websocketpp::frame::opcode::value op, size_t size)
    {
        if (!m_account->sending && !m_account->Budget().Allows(size)) {
            // A frame is coming in that would take more than is left: its
            // memory is not reserved, and its connection is ended.
            if (m_account->onRefused)
                m_account->onRefused();
            return Charge(new message(this->shared_from_this(), op, 0), 0);
        }
        return Charge(new message(this->shared_from_this(), op, size), size);
    }

    bool recycle(message*) { return false; }

    // The network thread's budget, set before it makes any connection.
    static std::shared_ptr<MemoryBudget>& CurrentBudget()
    {
        thread_local std::shared_ptr<MemoryBudget> budget = std::make_shared<MemoryBudget>(~size_t(0));
        return budget;
    }
    static std::shared_ptr<MemoryBudget::Account> TakeNewAccount() { return std::move(LastAccount()); }

private:
    static constexpr size_t kControlPayload = 128;

    static std::shared_ptr<MemoryBudget::Account>& LastAccount()
    {
        thread_local std::shared_ptr<MemoryBudget::Account> last;
        return last;
    }

    message_ptr Charge(message* raw, size_t payload)
    {
        const size_t bytes = payload + MemoryBudget::kMessageOverhead;
        m_account->Add(bytes);
        return message_ptr(raw, [account = m_account, bytes](message* m) {
            account->Remove(bytes);
            delete m;
        });
    }

    std::shared_ptr<MemoryBudget::Account> m_account;
};

// What the relay keeps with each websocket library connection.
struct RelayConnectionData {
    std::shared_ptr<MemoryBudget::Account> account;
    std::shared_ptr<void> slot;  // the connection's place in the socket table
};

struct RelayWsConfig : websocketpp::config::asio {
    using type = RelayWsConfig;
    using connection_base = RelayConnectionData;
    using message_type = websocketpp::message_buffer::message<CountedMessageManager>;
    using con_msg_manager_type = CountedMessageManager<message_type>;
    using endpoint_msg_manager_type = websocketpp::message_buffer::alloc::endpoint_msg_manager<con_msg_manager_type>;
    // What one turn of a connection reads and checks (UTF-8, masks) before
    // the others get theirs: a large frame does not hold them up for long.
    static const size_t connection_read_buffer_size = 4096;
};

} // namespace qn::relay
