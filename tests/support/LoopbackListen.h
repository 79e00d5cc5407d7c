#pragma once
// Opens a test server's acceptor on 127.0.0.1 and a free port; the port.
#include <boost/asio/ip/tcp.hpp>

namespace qn::test {

inline int LoopbackListen(boost::asio::ip::tcp::acceptor& acceptor)
{
    const boost::asio::ip::tcp::endpoint ep(boost::asio::ip::make_address("127.0.0.1"), 0);
    acceptor.open(ep.protocol());
    acceptor.bind(ep);
    acceptor.listen();
    return acceptor.local_endpoint().port();
}

} // namespace qn::test
