#pragma once
// Which address a connection's client counts as for the per-address shares.
// A peer that is a trusted reverse proxy (nginx in front of the relay) speaks
// for many clients: for it the client is the right-most entry of its
// X-Forwarded-For that is not itself a trusted proxy. Any other peer's header
// is ignored, since anyone can write one.
#include <boost/asio/ip/address.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace qn::relay {

class ClientAddress {
public:
    using Address = boost::asio::ip::address;

    // "ADDR[,ADDR...]"; false with the offending entry in bad when one is not
    // an address (nothing is added then).
    bool TrustProxies(std::string_view list, std::string* bad = nullptr);
    bool IsTrustedProxy(const Address& peer) const;
    bool TrustsAny() const { return !m_proxies.empty(); }
    const std::vector<Address>& Proxies() const { return m_proxies; }

    enum class Source {
        Peer,            // the peer is not a trusted proxy
        Forwarded,       // taken from the header
        HeaderMissing,   // trusted proxy without the header: the peer
        HeaderMalformed  // trusted proxy, header not understood: the peer
    };
    struct Choice {
        Address address;
        Source source = Source::Peer;
    };
    Choice Of(const Address& peer, std::string_view forwardedFor) const;

    // The key shares are counted by: an IPv4 address, or the /64 network of
    // an IPv6 one (one host easily holds a whole /64).
    static std::string Key(const Address& address);
    // One X-Forwarded-For entry: "1.2.3.4", "1.2.3.4:80", "2001:db8::1",
    // "[2001:db8::1]" or "[2001:db8::1]:443"; false for anything else.
    static bool ParseEntry(std::string_view entry, Address& address);

private:
    static Address Plain(const Address& address);  // v4-mapped IPv6 as IPv4

    std::vector<Address> m_proxies;
};

} // namespace qn::relay
