// Which client a request counts against: the peer, or for a trusted reverse
// proxy the right-most X-Forwarded-For entry that is not a trusted proxy.
#include "relay/ClientAddress.h"

#include <gtest/gtest.h>

using qn::relay::ClientAddress;
using Source = ClientAddress::Source;

namespace {

TEST(ClientAddress, ChoosesTheClientFromATrustedProxysHeaderOnly)
{
    ClientAddress clients;
    ASSERT_TRUE(clients.TrustProxies("127.0.0.1, ::1"));
    ASSERT_TRUE(clients.TrustProxies("10.0.0.5"));
    struct Case {
        const char* peer;
        const char* header;
        const char* client;
        Source source;
    };
    // Each case gives the peer, the X-Forwarded-For value, the expected client as text and its
    // source. IPv4-mapped IPv6 peers and entries come out as plain IPv4, and ports and brackets
    // around IPv6 are stripped. A malformed entry anywhere, such as a port that is not a number or
    // a zone index, makes the choice the proxy itself rather than any entry.
    const Case cases[] = {
        // An untrusted peer's header is never read, however it looks.
        {"198.51.100.4", "203.0.113.9", "198.51.100.4", Source::Peer},
        {"198.51.100.4", "garbage", "198.51.100.4", Source::Peer},
        {"::ffff:198.51.100.4", "203.0.113.9", "198.51.100.4", Source::Peer},
        // Trusted proxies, header forms.
        {"127.0.0.1", "203.0.113.9", "203.0.113.9", Source::Forwarded},
        {"::ffff:127.0.0.1", "203.0.113.9", "203.0.113.9", Source::Forwarded},
        {"::1", " 203.0.113.9 ", "203.0.113.9", Source::Forwarded},
        {"127.0.0.1", "203.0.113.9:51234", "203.0.113.9", Source::Forwarded},
        {"127.0.0.1", "2001:db8::7", "2001:db8::7", Source::Forwarded},
        {"127.0.0.1", "[2001:db8::7]", "2001:db8::7", Source::Forwarded},
        {"127.0.0.1", "[2001:db8::7]:443", "2001:db8::7", Source::Forwarded},
        {"127.0.0.1", "::ffff:203.0.113.9", "203.0.113.9", Source::Forwarded},
        // Chains: the right-most entry that is not a trusted proxy; what the
        // client wrote to its left is ignored.
        {"127.0.0.1", "1.1.1.1, 203.0.113.9", "203.0.113.9", Source::Forwarded},
        {"127.0.0.1", "spoofed, 203.0.113.9", "203.0.113.9", Source::Forwarded},
        {"127.0.0.1", "1.1.1.1, 203.0.113.9, 10.0.0.5", "203.0.113.9", Source::Forwarded},
        {"127.0.0.1", "203.0.113.9,10.0.0.5,::1", "203.0.113.9", Source::Forwarded},
        {"127.0.0.1", "10.0.0.5", "10.0.0.5", Source::Forwarded},
        // Missing or not understood: the proxy itself.
        {"127.0.0.1", "", "127.0.0.1", Source::HeaderMissing},
        {"127.0.0.1", "  ", "127.0.0.1", Source::HeaderMissing},
        {"127.0.0.1", "unknown", "127.0.0.1", Source::HeaderMalformed},
        {"127.0.0.1", "203.0.113.9,", "127.0.0.1", Source::HeaderMalformed},
        {"127.0.0.1", "203.0.113.9, 10.0.0.5, junk", "127.0.0.1", Source::HeaderMalformed},
        {"127.0.0.1", ",10.0.0.5", "127.0.0.1", Source::HeaderMalformed},
        {"127.0.0.1", "203.0.113.9:port", "127.0.0.1", Source::HeaderMalformed},
        {"127.0.0.1", "[203.0.113.9]", "127.0.0.1", Source::HeaderMalformed},
        {"127.0.0.1", "[2001:db8::7", "127.0.0.1", Source::HeaderMalformed},
        {"127.0.0.1", "fe80::1%eth0", "127.0.0.1", Source::HeaderMalformed},
        {"127.0.0.1", "203.0.113.9 203.0.113.10", "127.0.0.1", Source::HeaderMalformed},
    };
    for (const Case& c : cases) {
        // make_address parses the peer text. The header goes in as written, spaces included.
        const ClientAddress::Choice choice = clients.Of(boost::asio::ip::make_address(c.peer), c.header);
        // The comparison is by text, so a mapped address has to come back in dotted IPv4 form to
        // match.
        EXPECT_EQ(choice.address.to_string(), c.client) << c.peer << " \"" << c.header << "\"";
        EXPECT_EQ(choice.source, c.source) << c.peer << " \"" << c.header << "\"";
    }
}

TEST(ClientAddress, RefusesAProxyListWithABadEntryWhole)
{
    ClientAddress clients;
    std::string bad;
    // Each list holds one entry that is not a plain address: nothing at all, an empty entry after
    // a comma, a host name, or a network. After each refusal TrustsAny is still false, so the good
    // entries beside a bad one are not kept either.
    for (const char* list : {"", "127.0.0.1,", "localhost", "127.0.0.1, 10.0.0.0/8"}) {
        EXPECT_FALSE(clients.TrustProxies(list, &bad)) << list;
        EXPECT_FALSE(clients.TrustsAny()) << list;
    }
    // bad names the offending entry of the last list, the network.
    EXPECT_EQ(bad, "10.0.0.0/8");
    EXPECT_FALSE(clients.IsTrustedProxy(boost::asio::ip::make_address("127.0.0.1")));
}

TEST(ClientAddress, KeysIPv6ClientsByTheirNetwork)
{
    using boost::asio::ip::make_address;
    EXPECT_EQ(ClientAddress::Key(make_address("203.0.113.9")), "203.0.113.9");
    EXPECT_EQ(ClientAddress::Key(make_address("::ffff:203.0.113.9")), "203.0.113.9");
    // An IPv6 client is keyed by its /64, so addresses within one network share a key. A mapped
    // address keys as its IPv4 form.
    EXPECT_EQ(ClientAddress::Key(make_address("2001:db8:1:2:3:4:5:6")), "2001:db8:1:2::/64");
}

} // namespace
