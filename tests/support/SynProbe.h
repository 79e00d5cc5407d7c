#pragma once
// Whether a server drops connections from an address without a word: a
// connection attempt whose SYN gets no answer is sent again after the first
// retransmission timeout (1 s); one that is answered, accepted or reset, ends
// at once. Loopback addresses only, IPv4 or IPv6.
#include <boost/asio/ip/tcp.hpp>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <netinet/tcp.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace qn::test {

inline bool ConnectUnanswered(const std::string& to, std::uint16_t port, const std::string& from)
{
    namespace asio = boost::asio;
    boost::system::error_code fromError;
    boost::system::error_code toError;
    const asio::ip::tcp::endpoint local(asio::ip::make_address(from, fromError), 0);
    const asio::ip::tcp::endpoint remote(asio::ip::make_address(to, toError), port);
    if (fromError || toError || local.protocol() != remote.protocol())
        return false;
    const int fd = ::socket(remote.protocol().family(), SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    bool unanswered = false;
    if (::bind(fd, local.data(), local.size()) == 0 && ::connect(fd, remote.data(), remote.size()) != 0 && errno == EINPROGRESS) {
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
