#pragma once
// Whether a server drops connections from an address without a word: a
// connection attempt whose SYN gets no answer is sent again after the first
// retransmission timeout (1 s); one that is answered, accepted or reset, ends
// at once. Loopback addresses only, IPv4 or IPv6.
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace qn::test {

inline bool ConnectUnanswered(const std::string& to, std::uint16_t port, const std::string& from)
{
    const bool v6 = to.find(':') != std::string::npos;
    sockaddr_storage local{};
    sockaddr_storage remote{};
    socklen_t length = 0;
    if (v6) {
        auto* l = reinterpret_cast<sockaddr_in6*>(&local);
        auto* r = reinterpret_cast<sockaddr_in6*>(&remote);
        l->sin6_family = r->sin6_family = AF_INET6;
        r->sin6_port = htons(port);
        if (inet_pton(AF_INET6, from.c_str(), &l->sin6_addr) != 1 || inet_pton(AF_INET6, to.c_str(), &r->sin6_addr) != 1)
            return false;
        length = sizeof(sockaddr_in6);
    } else {
        auto* l = reinterpret_cast<sockaddr_in*>(&local);
        auto* r = reinterpret_cast<sockaddr_in*>(&remote);
        l->sin_family = r->sin_family = AF_INET;
        r->sin_port = htons(port);
        if (inet_pton(AF_INET, from.c_str(), &l->sin_addr) != 1 || inet_pton(AF_INET, to.c_str(), &r->sin_addr) != 1)
            return false;
        length = sizeof(sockaddr_in);
    }
    const int fd = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    bool unanswered = false;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&local), length) == 0
        && ::connect(fd, reinterpret_cast<sockaddr*>(&remote), length) != 0 && errno == EINPROGRESS) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (std::chrono::steady_clock::now() < end) {
            pollfd p{fd, POLLOUT, 0};
            if (::poll(&p, 1, 20) > 0)
                break;  // answered: connected or refused
            tcp_info info{};
            socklen_t size = sizeof info;
            if (::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &size) == 0 && info.tcpi_state == TCP_SYN_SENT
                && info.tcpi_retransmits > 0) {
                unanswered = true;
                break;
            }
        }
    }
    ::close(fd);
    return unanswered;
}

} // namespace qn::test
