#pragma once
// Opens a test server's acceptor on a loopback address (127.0.0.1 unless
// told) and a free port; the port.
#include <boost/asio/ip/tcp.hpp>

namespace qn::test {

inline int LoopbackListen(boost::asio::ip::tcp::acceptor& acceptor, const char* address = "127.0.0.1")
{
    const boost::asio::ip::tcp::endpoint ep(boost::asio::ip::make_address(address), 0);
    acceptor.open(ep.protocol());
    acceptor.bind(ep);
    acceptor.listen();
    return acceptor.local_endpoint().port();
}

} // namespace qn::test
