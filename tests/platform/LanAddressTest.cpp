// Which address the QR code offers to phones on the local network.
#include "platform/LanAddress.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

using qn::LanAddress;
using If = LanAddress::Interface;

TEST(LanAddress, ChoosesTheAddressPhonesCanReach)
{
    // From the cases, the third field marks an interface as up (wlan1 has false in the down case)
    // and the fourth marks loopback.
    const If lo{"lo", "127.0.0.1", true, true};
    const If eth{"eth0", "192.0.2.2", true, false};
    const If wlan{"wlan0", "192.168.1.20", true, false};
    const If docker{"docker0", "172.17.0.1", true, false};
    const If down{"wlan1", "10.0.0.5", false, false};
    const If linkLocal{"eth1", "169.254.3.4", true, false};
    const If vpn{"wg0", "10.8.0.2", true, false};
    struct Case {
        const char* label;
        std::vector<If> interfaces;
        std::string defaultRoute;
        std::string expected;
    };
    const std::vector<Case> cases{
        {"default route wins", {lo, wlan, eth}, "eth0", "192.0.2.2"},
        {"no route: first private non-virtual", {lo, docker, eth, wlan}, "", "192.168.1.20"},
        {"route on a down interface is ignored", {lo, down, wlan}, "wlan1", "192.168.1.20"},
        {"public-looking address when nothing private", {lo, docker, eth}, "", "192.0.2.2"},
        {"link-local and virtual only: loopback", {lo, linkLocal, docker, vpn}, "", "127.0.0.1"},
        {"default route through a VPN still wins", {lo, vpn, wlan}, "wg0", "10.8.0.2"},
        {"nothing at all", {}, "", "127.0.0.1"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LanAddress::Choose(c.interfaces, c.defaultRoute), c.expected) << c.label;
}

TEST(LanAddress, DefaultRouteFromTheRoutingTable)
{
    const std::string header = "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";
    // A line in /proc/net/route format counts as a default route when Destination is 00000000 and
    // the flags include up (0003 = up and gateway). The first eth0 line is not a default route. Of
    // the two default routes, the eth0 one with metric 100 is chosen over wlan0 with 600.
    EXPECT_EQ(LanAddress::DefaultRouteInterface(header +
                                                "eth0\t000200C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n"
                                                "wlan0\t00000000\t0101A8C0\t0003\t0\t0\t600\t00000000\t0\t0\t0\n"
                                                "eth0\t00000000\t010200C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n"),
              "eth0");
    // Flags 0002 has a gateway but lacks the up bit, so the route is not used.
    EXPECT_EQ(LanAddress::DefaultRouteInterface(header + "eth0\t00000000\t010200C0\t0002\t0\t0\t0\t00000000\t0\t0\t0\n"), "")
        << "a route that is not up";
    EXPECT_EQ(LanAddress::DefaultRouteInterface(header + "garbage\n\n"), "");
    EXPECT_EQ(LanAddress::DefaultRouteInterface(""), "");
}

TEST(LanAddress, FindGivesAnIpv4AddressOfThisMachine)
{
    // This reads the real machine, so it only checks that the result parses as an IPv4 address.
    const std::string found = LanAddress::Find();
    in_addr a{};
    EXPECT_EQ(inet_pton(AF_INET, found.c_str(), &a), 1) << found;
}
