#pragma once
// Drops connections from listed networks in the kernel, before they are
// accepted: a classic BPF filter on the listening socket discards their SYNs
// (and the last ACK of handshakes already begun), so that a flood from them
// costs the server no accept, no reset and no wakeup, and the flooder's
// connect waits unanswered instead of coming straight back. The accepted
// sockets inherit the filter; Detach() spares them running it on each packet.
#include <array>
#include <cstddef>
#include <string>
#include <vector>

namespace qn {

class ListenerBlocklist {
public:
    struct Network {
        bool v6 = false;
        // IPv4: the address (first 4 bytes); IPv6: its /64 network (8 bytes).
        std::array<unsigned char, 8> bytes{};
    };

    // "1.2.3.4", "2001:db8::" or "2001:db8::/64" (an IPv6 address stands for
    // its /64); false for anything else.
    static bool Parse(const std::string& text, Network& network);
    // Replaces the listening socket's filter by one dropping the networks
    // (none: no filter at all). As many as the kernel's program size allows
    // are taken, in the order given; how many on success, -1 with error filled
    // on failure (the old filter stays then).
    static int Apply(int listener, const std::vector<Network>& networks, std::string* error = nullptr);
    // Removes what an accepted socket inherited from its listener.
    static void Detach(int socket);
};

} // namespace qn
