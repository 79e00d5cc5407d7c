#pragma once
// Client addresses whose connections keep breaking the rules (flooding,
// oversized frames, guessing rooms, hoarding handshakes) are refused for a
// while, before anything of theirs is read: closing each offender alone lets
// it come straight back, and every return costs a handshake and a read while
// the other clients wait. A few offences bar the address; each bar within the
// memory of the last one is twice as long. Clients behind the same NAT as an
// offender share its bar: the price of a bound on what one address can cost.
#include <chrono>
#include <cstddef>
#include <list>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace qn::relay {

class PenaltyBox {
public:
    using Clock = std::chrono::steady_clock;

    struct Rules {
        unsigned offencesToBar = 4;
        Clock::duration firstBar = std::chrono::seconds(5);
        Clock::duration longestBar = std::chrono::minutes(5);
        // An address with no offence for this long starts again with a clean record.
        Clock::duration memory = std::chrono::minutes(10);
        // Records kept; past it the one whose last offence is oldest goes.
        size_t maxAddresses = 65536;
    };

    explicit PenaltyBox(Rules rules);

    // Counts an offence of a connection from the address; while the address
    // is barred (its connections from before the bar still ending), offences
    // count nothing. The length of the bar this offence began, else zero.
    Clock::duration Offence(const std::string& address, Clock::time_point now);
    // Time left on the address's bar; zero when it may connect.
    Clock::duration BarLeft(const std::string& address, Clock::time_point now) const;
    struct Bar {
        std::string address;
        Clock::time_point until;
    };
    // The addresses barred now, the longest bars first.
    std::vector<Bar> Bars(Clock::time_point now) const;
    void Expire(Clock::time_point now);
    size_t Size() const { return m_records.size(); }

private:
    struct Record {
        explicit Record(std::string a) : address(std::move(a)) {}
        std::string address;
        unsigned offences = 0;
        unsigned bars = 0;
        Clock::time_point lastOffence;
        Clock::time_point barredUntil;
    };
    using Order = std::list<Record>;  // by last offence, oldest first

    Rules m_rules;
    Order m_order;
    std::unordered_map<std::string, Order::iterator> m_records;
    std::unordered_map<std::string, Clock::time_point> m_bars;  // begun, maybe over
};

} // namespace qn::relay
