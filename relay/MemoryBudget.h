#pragma once
// The memory of the relay's websocket messages: frames being received (the
// websocket library reserves a frame's declared size when its header arrives)
// and frames waiting to be sent, counted with their bookkeeping, per connection
// and in total against one budget.
#include <cstddef>
#include <functional>
#include <memory>

namespace qn::relay {

class MemoryBudget {
public:
    // What one message costs beyond its payload: the message object, its
    // header and the shared pointer's control block, rounded up.
    static constexpr size_t kMessageOverhead = 256;

    class Account {
    public:
        explicit Account(std::shared_ptr<MemoryBudget> budget) : m_budget(std::move(budget)) {}
        ~Account() { m_budget->m_used -= m_bytes; }
        Account(const Account&) = delete;
        Account& operator=(const Account&) = delete;

        void Add(size_t bytes)
        {
            m_bytes += bytes;
            m_budget->m_used += bytes;
        }
        void Remove(size_t bytes)
        {
            m_bytes -= bytes;
            m_budget->m_used -= bytes;
        }
        size_t Bytes() const { return m_bytes; }
        MemoryBudget& Budget() const { return *m_budget; }

        // Set by the owner while it hands the library a frame to send, so that
        // a message made meanwhile is known as outgoing.
        bool sending = false;
        // Called when a large incoming frame is refused for want of memory; the
        // owner ends the connection.
        std::function<void()> onRefused;

    private:
        std::shared_ptr<MemoryBudget> m_budget;
        size_t m_bytes = 0;
    };

    explicit MemoryBudget(size_t limit) : m_limit(limit) {}

    size_t Used() const { return m_used; }
    size_t Limit() const { return m_limit; }
    bool Over() const { return m_used > m_limit; }
    // Whether an incoming frame of this declared size may reserve its memory.
    bool Allows(size_t bytes) const { return bytes <= kSmallFrame || m_used + bytes <= m_limit; }

    // Frames up to this size are always taken: refusing them would save nothing.
    static constexpr size_t kSmallFrame = 4096;

private:
    size_t m_limit;
    size_t m_used = 0;
};

} // namespace qn::relay
