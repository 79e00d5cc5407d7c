/*
 * Picks the IPv4 address under which this machine is most likely reached by other devices on the
 * local network. Find gathers the IPv4 addresses of the interfaces with getifaddrs and reads the
 * default-route interface from /proc/net/route. Choose then ranks those addresses. When nothing
 * qualifies, the loopback address is returned.
 */
#include "platform/LanAddress.h"

#include <arpa/inet.h>
#include <fstream>
#include <ifaddrs.h>
#include <iterator>
#include <net/if.h>
#include <netinet/in.h>
#include <sstream>

namespace qn {
namespace {

constexpr const char* kLoopback = "127.0.0.1";

bool StartsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

// Bridges, containers, VMs and tunnels: phones are not on those networks.
bool IsVirtual(const std::string& name)
{
    // Matching is by name prefix, so any interface whose name starts with one of these, such as
    // "tun0" or "wg1", counts as virtual.
    for (const char* prefix : {"docker", "veth", "br-", "virbr", "vmnet", "vboxnet", "lxc", "lxd", "cni", "flannel",
                               "tun", "tap", "wg", "zt", "tailscale"})
        if (StartsWith(name, prefix))
            return true;
    return false;
}

bool IsPrivate(const std::string& ip)
{
    in_addr a{};
    if (inet_pton(AF_INET, ip.c_str(), &a) != 1)
        return false;
    const std::uint32_t v = ntohl(a.s_addr);
    return (v >> 24) == 10 || (v >> 20) == ((172u << 4) | 1) || (v >> 16) == ((192u << 8) | 168);
}

bool Usable(const LanAddress::Interface& i)
{
    // Interfaces that are down are excluded, and so are loopback and link-local addresses.
    return i.up && !i.loopback && !i.ipv4.empty() && !StartsWith(i.ipv4, "127.") && !StartsWith(i.ipv4, "169.254.");
}

} // namespace

std::string LanAddress::Choose(const std::vector<Interface>& interfaces, const std::string& defaultRouteInterface)
{
    // The default-route interface wins even when its name looks virtual or its address is public.
    // After it comes a private address on a non-virtual interface, then any address on a
    // non-virtual interface.
    for (const Interface& i : interfaces)
        if (Usable(i) && !defaultRouteInterface.empty() && i.name == defaultRouteInterface)
            return i.ipv4;
    for (const Interface& i : interfaces)
        if (Usable(i) && !IsVirtual(i.name) && IsPrivate(i.ipv4))
            return i.ipv4;
    for (const Interface& i : interfaces)
        if (Usable(i) && !IsVirtual(i.name))
            return i.ipv4;
    return kLoopback;
}

std::string LanAddress::DefaultRouteInterface(const std::string& routeTable)
{
    std::istringstream in(routeTable);
    std::string line;
    // The first line holds the column names and is skipped.
    std::getline(in, line);  // column names
    std::string best;
    long bestMetric = 0;
    while (std::getline(in, line)) {
        std::istringstream row(line);
        std::string name, destination, gateway, mask;
        unsigned flags = 0;
        long refcnt = 0, use = 0, metric = 0;
        // Flags are read as hexadecimal, and a row that cannot be read in full is skipped.
        if (!(row >> name >> destination >> gateway >> std::hex >> flags >> std::dec >> refcnt >> use >> metric >> mask))
            continue;
        const bool up = flags & 0x1;
        // A default route has destination and mask both zero and the up flag set.
        if (!up || destination != "00000000" || mask != "00000000")
            continue;
        // The lowest metric wins, and on a tie the earlier row stays. Example: eth0 with metric
        // 600 and wlan0 with metric 100 give wlan0.
        if (best.empty() || metric < bestMetric) {
            best = name;
            bestMetric = metric;
        }
    }
    return best;
}

std::string LanAddress::Find()
{
    std::vector<Interface> interfaces;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) == 0) {
        for (ifaddrs* it = list; it; it = it->ifa_next) {
            if (!it->ifa_addr || it->ifa_addr->sa_family != AF_INET || !it->ifa_name)
                continue;
            char text[INET_ADDRSTRLEN] = {};
            const auto* sin = reinterpret_cast<const sockaddr_in*>(it->ifa_addr);
            if (!inet_ntop(AF_INET, &sin->sin_addr, text, sizeof text))
                continue;
            // An interface counts as up only when it is both up and running. An interface with
            // several IPv4 addresses appears once per address.
            interfaces.push_back({it->ifa_name, text, (it->ifa_flags & IFF_UP) && (it->ifa_flags & IFF_RUNNING),
                                  (it->ifa_flags & IFF_LOOPBACK) != 0});
        }
        freeifaddrs(list);
    }
    // An unreadable route file gives an empty table and so no default-route interface; Choose then
    // uses its other passes.
    std::ifstream route("/proc/net/route");
    const std::string table((std::istreambuf_iterator<char>(route)), {});
    return Choose(interfaces, DefaultRouteInterface(table));
}

} // namespace qn
