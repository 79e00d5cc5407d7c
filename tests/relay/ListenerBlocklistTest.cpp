/*
 * Tests ListenerBlocklist on real loopback listeners. Parse turns an address or network into a
 * Network. Apply attaches a list to a listening socket's descriptor and returns how many entries
 * it took: 0 for an empty list, and -1 with a message for a bad descriptor. Each case then
 * connects from a listed source and from an unlisted one, and expects ConnectUnanswered to hold
 * only for the listed one.
 */
#include "platform/net/ListenerBlocklist.h"
#include "support/LoopbackListen.h"
#include "support/SynProbe.h"

#include <array>
#include <boost/asio/ip/tcp.hpp>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

namespace asio = boost::asio;
using qn::ListenerBlocklist;
using qn::test::ConnectUnanswered;

ListenerBlocklist::Network Net(const std::string& text)
{
    ListenerBlocklist::Network n;
    EXPECT_TRUE(ListenerBlocklist::Parse(text, n)) << text;
    return n;
}

// Many IPv4 addresses no test connects from.
std::vector<ListenerBlocklist::Network> Filler(size_t count)
{
    std::vector<ListenerBlocklist::Network> list;
    for (size_t i = 0; i < count; ++i)
        list.push_back(Net("10.9." + std::to_string(i / 250) + "." + std::to_string(i % 250 + 1)));
    return list;
}

struct Listener {
    explicit Listener(const char* address) : acceptor(io), port(qn::test::LoopbackListen(acceptor, address)) {}
    asio::io_context io;
    asio::ip::tcp::acceptor acceptor;
    std::uint16_t port;
};

TEST(ListenerBlocklistTest, DropsTheListedNetworksAndNoOthers)
{
    std::vector<ListenerBlocklist::Network> longV4ThenV6 = Filler(1500);
    longV4ThenV6.push_back(Net("::/64"));
    std::vector<ListenerBlocklist::Network> v4First = Filler(3000);
    v4First.insert(v4First.begin(), Net("127.0.0.2"));
    struct Case {
        const char* what;
        const char* listen;
        std::vector<ListenerBlocklist::Network> list;
        const char* dropped;
        const char* kept;  // null: none to try
    };
    const Case cases[] = {
        {"an IPv4 address", "127.0.0.1", {Net("127.0.0.2")}, "127.0.0.2", "127.0.0.3"},
        {"an IPv6 /64 with IPv4 entries before it", "::1", {Net("127.0.0.2"), Net("::/64")}, "::1", nullptr},
        {"an IPv4 address after IPv6 entries", "127.0.0.1", {Net("2001:db8::/64"), Net("127.0.0.2")}, "127.0.0.2", "127.0.0.3"},
        {"an IPv6 /64 past a long IPv4 part", "::1", longV4ThenV6, "::1", nullptr},
        {"more than the program holds: the first ones", "127.0.0.1", v4First, "127.0.0.2", "127.0.0.3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Listener listener(c.listen);
        std::string error;
        const int taken = ListenerBlocklist::Apply(listener.acceptor.native_handle(), c.list, &error);
        // taken is the number of entries Apply used: one or more, and never more than the list
        // holds.
        ASSERT_GT(taken, 0) << error;
        EXPECT_LE(size_t(taken), c.list.size());
        EXPECT_TRUE(ConnectUnanswered(c.listen, listener.port, c.dropped));
        if (c.kept) {
            EXPECT_FALSE(ConnectUnanswered(c.listen, listener.port, c.kept));
        }
    }
    // The 3001-entry list is cut short. The temporary Listener lives until the end of this
    // statement.
    EXPECT_LT(ListenerBlocklist::Apply(Listener("127.0.0.1").acceptor.native_handle(), v4First), int(v4First.size()));
}

TEST(ListenerBlocklistTest, AnEmptyListLiftsTheFilter)
{
    Listener listener("127.0.0.1");
    const int fd = listener.acceptor.native_handle();
    EXPECT_EQ(ListenerBlocklist::Apply(fd, {}), 0) << "no filter to lift is no error";
    ASSERT_EQ(ListenerBlocklist::Apply(fd, {Net("127.0.0.2")}), 1);
    ASSERT_EQ(ListenerBlocklist::Apply(fd, {}), 0);
    EXPECT_FALSE(ConnectUnanswered("127.0.0.1", listener.port, "127.0.0.2"));
}

TEST(ListenerBlocklistTest, ReadsAddressesAndNetworks)
{
    struct Case {
        const char* text;
        bool ok;
        bool v6;
        // bytes holds an IPv4 address in its first four bytes with the rest zero, or the first
        // eight bytes of an IPv6 address, its /64 prefix. A full IPv6 address and its /64
        // therefore give the same Network.
        std::array<unsigned char, 8> bytes;
    };
    const Case cases[] = {
        {"203.0.113.7", true, false, {203, 0, 113, 7}},
        {"2001:db8:1:2::/64", true, true, {0x20, 0x01, 0x0d, 0xb8, 0, 1, 0, 2}},
        {"2001:db8:1:2:3:4:5:6", true, true, {0x20, 0x01, 0x0d, 0xb8, 0, 1, 0, 2}},
        {"", false, false, {}},
        {"example.org", false, false, {}},
        {"1.2.3", false, false, {}},
    };
    for (const Case& c : cases) {
        ListenerBlocklist::Network n;
        EXPECT_EQ(ListenerBlocklist::Parse(c.text, n), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(n.v6, c.v6) << c.text;
            EXPECT_EQ(n.bytes, c.bytes) << c.text;
        }
    }
}

TEST(ListenerBlocklistTest, RefusesWhatIsNoSocket)
{
    std::string error;
    // A descriptor of -1 gives -1 and fills in the error text.
    EXPECT_EQ(ListenerBlocklist::Apply(-1, {Net("127.0.0.2")}, &error), -1);
    EXPECT_FALSE(error.empty());
}

} // namespace
