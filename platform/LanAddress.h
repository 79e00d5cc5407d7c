#pragma once
// The IPv4 address under which a phone on the same network reaches this
// machine: the address of the interface that carries the default route, else
// the first private address of a physical-looking interface, else loopback.
#include <string>
#include <vector>

namespace qn {

class LanAddress {
public:
    struct Interface {
        std::string name;
        std::string ipv4;  // dotted quad
        bool up = false;
        bool loopback = false;
    };

    // Reads the interfaces and the routing table of this machine.
    static std::string Find();

    // The choice itself, over given interfaces and the default route's interface name.
    static std::string Choose(const std::vector<Interface>& interfaces, const std::string& defaultRouteInterface);
    // The interface of the default route with the lowest metric in /proc/net/route text.
    static std::string DefaultRouteInterface(const std::string& routeTable);
};

} // namespace qn
