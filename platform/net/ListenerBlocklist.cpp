#include "platform/net/ListenerBlocklist.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <linux/filter.h>
#include <sys/socket.h>

namespace qn {

namespace {

// The kernel's limit on a classic program (BPF_MAXINSNS).
constexpr size_t kMaxInstructions = 4096;

sock_filter Op(std::uint16_t code, std::uint32_t k, std::uint8_t jt = 0, std::uint8_t jf = 0)
{
    return sock_filter{code, jt, jf, k};
}

std::uint32_t Word(const unsigned char* bytes)
{
    return std::uint32_t(bytes[0]) << 24 | std::uint32_t(bytes[1]) << 16 | std::uint32_t(bytes[2]) << 8 | bytes[3];
}

// Loads a word of the IP header (the filter sees the packet from its TCP header on).
sock_filter LoadNet(std::uint32_t offset)
{
    return Op(BPF_LD | BPF_W | BPF_ABS, std::uint32_t(SKF_NET_OFF) + offset);
}

constexpr std::uint32_t kKeep = 0xffffffff;
constexpr std::uint32_t kDrop = 0;

// The IP version picks a part; in the IPv4 part each entry is "equal? drop",
// in the IPv6 part each compares the two words of its /64. Conditional jumps
// span one entry at most; the long ones are unconditional (32-bit).
std::vector<sock_filter> Program(const std::vector<ListenerBlocklist::Network>& networks, int* taken)
{
    constexpr size_t kFixed = 10;  // the dispatch, the IPv4 load, a keep per part
    std::vector<sock_filter> v4;
    std::vector<sock_filter> v6;
    *taken = 0;
    for (const ListenerBlocklist::Network& n : networks) {
        const size_t cost = n.v6 ? 5 : 2;
        if (kFixed + v4.size() + v6.size() + cost > kMaxInstructions)
            break;
        if (n.v6) {
            v6.push_back(LoadNet(8));
            v6.push_back(Op(BPF_JMP | BPF_JEQ | BPF_K, Word(n.bytes.data()), 0, 3));
            v6.push_back(LoadNet(12));
            v6.push_back(Op(BPF_JMP | BPF_JEQ | BPF_K, Word(n.bytes.data() + 4), 0, 1));
            v6.push_back(Op(BPF_RET | BPF_K, kDrop));
        } else {
            v4.push_back(Op(BPF_JMP | BPF_JEQ | BPF_K, Word(n.bytes.data()), 0, 1));
            v4.push_back(Op(BPF_RET | BPF_K, kDrop));
        }
        ++*taken;
    }
    std::vector<sock_filter> program{
        Op(BPF_LD | BPF_B | BPF_ABS, std::uint32_t(SKF_NET_OFF)),
        Op(BPF_ALU | BPF_AND | BPF_K, 0xf0),
        Op(BPF_JMP | BPF_JEQ | BPF_K, 0x40, 0, 1),
        Op(BPF_JMP | BPF_JA, 3),  // to the IPv4 part
        Op(BPF_JMP | BPF_JEQ | BPF_K, 0x60, 0, 1),
        Op(BPF_JMP | BPF_JA, std::uint32_t(v4.size() + 3)),  // over the IPv4 part to the IPv6 one
        Op(BPF_RET | BPF_K, kKeep),
        LoadNet(12),
    };
    program.insert(program.end(), v4.begin(), v4.end());
    program.push_back(Op(BPF_RET | BPF_K, kKeep));
    program.insert(program.end(), v6.begin(), v6.end());
    program.push_back(Op(BPF_RET | BPF_K, kKeep));
    return program;
}

} // namespace

bool ListenerBlocklist::Parse(const std::string& text, Network& network)
{
    const std::string address = text.substr(0, text.find('/'));
    unsigned char bytes[16];
    network = Network{};
    if (inet_pton(AF_INET, address.c_str(), bytes) == 1) {
        std::memcpy(network.bytes.data(), bytes, 4);
        return true;
    }
    if (inet_pton(AF_INET6, address.c_str(), bytes) != 1)
        return false;
    network.v6 = true;
    std::memcpy(network.bytes.data(), bytes, network.bytes.size());
    return true;
}

int ListenerBlocklist::Apply(int listener, const std::vector<Network>& networks, std::string* error)
{
    if (networks.empty()) {
        int none = 0;
        if (::setsockopt(listener, SOL_SOCKET, SO_DETACH_FILTER, &none, sizeof none) == 0 || errno == ENOENT)
            return 0;
    } else {
        int taken = 0;
        std::vector<sock_filter> program = Program(networks, &taken);
        sock_fprog fprog{static_cast<unsigned short>(program.size()), program.data()};
        if (::setsockopt(listener, SOL_SOCKET, SO_ATTACH_FILTER, &fprog, sizeof fprog) == 0)
            return taken;
    }
    if (error)
        *error = std::strerror(errno);
    return -1;
}

void ListenerBlocklist::Detach(int socket)
{
    int none = 0;
    ::setsockopt(socket, SOL_SOCKET, SO_DETACH_FILTER, &none, sizeof none);
}

} // namespace qn
