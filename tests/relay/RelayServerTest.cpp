#include "relay/RelayServer.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <chrono>
#include <gtest/gtest.h>
#include <regex>

using qn::relay::RelayServer;
namespace asio = boost::asio;

namespace {

// One plain HTTP exchange, read to the end (the relay closes after answering).
std::string Exchange(std::uint16_t port, const std::string& request)
{
    asio::io_context io;
    asio::ip::tcp::socket socket(io);
    socket.connect({asio::ip::make_address("127.0.0.1"), port});
    asio::write(socket, asio::buffer(request));
    std::string answer;
    boost::system::error_code ec;
    asio::read(socket, asio::dynamic_buffer(answer), ec);
    return answer;
}

class RelayServerTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(server.Start("127.0.0.1", 0, &error)) << error; }
    RelayServer server;
    std::string error;
};

TEST_F(RelayServerTest, ReportsTheFreePortItChose)
{
    EXPECT_NE(server.Port(), 0);
    EXPECT_TRUE(server.IsRunning());
    RelayServer second;
    EXPECT_FALSE(second.Start("127.0.0.1", server.Port(), &error));
    EXPECT_NE(error.find("listen"), std::string::npos) << error;
    EXPECT_FALSE(second.Start("not an address", 0, &error));
}

TEST_F(RelayServerTest, AnswersTheDesktopsHandshake)
{
    const std::string answer = Exchange(server.Port(),
        "POST /socket.io/1/ HTTP/1.0\r\nHost: 127.0.0.1\r\nAccept: */*\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(answer.rfind("HTTP/1.1 200 ", 0), 0u) << answer;
    // The body alone, in the form and character set the desktop's pattern accepts.
    const std::string body = answer.substr(answer.find("\r\n\r\n") + 4);
    EXPECT_TRUE(std::regex_match(body, std::regex("[0-9a-zA-Z_-]{24}:60:60:websocket"))) << body;
    EXPECT_EQ(server.GetStats().pendingHandshakes, 1u);
}

TEST_F(RelayServerTest, ServesThePhonePageAndNothingElse)
{
    struct Case {
        const char* path;
        const char* status;
        const char* contains;
    };
    const Case cases[] = {
        {"/imetools/letter/index.html?g=abc", "200", "手写信笺"},
        {"/imetools/letter/", "200", "<!doctype html>"},
        {"/imetools/letter/app.js", "200", "penwork"},
        {"/imetools/letter/letter.css", "200", "text/css"},
        {"/imetools/letter/../letter/index.html", "404", ""},
        {"/imetools/letter/nothing.js", "404", ""},
        {"/", "404", ""},
        {"/socket.io/1/websocket/unknown", "4", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const std::string answer = Exchange(server.Port(), std::string("GET ") + c.path + " HTTP/1.1\r\nHost: x\r\n\r\n");
        EXPECT_EQ(answer.substr(9, std::string(c.status).size()), c.status) << answer.substr(0, 80);
        EXPECT_NE(answer.find(c.contains), std::string::npos);
    }
}

TEST_F(RelayServerTest, RefusesAWebsocketForAnUnknownSession)
{
    const std::string answer = Exchange(server.Port(),
        "GET /socket.io/1/websocket/NoSuchSid HTTP/1.1\r\nHost: x\r\nConnection: Upgrade\r\nUpgrade: websocket\r\n"
        "Sec-WebSocket-Version: 13\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n");
    EXPECT_EQ(answer.rfind("HTTP/1.1 403", 0), 0u) << answer;
}

TEST_F(RelayServerTest, StopsWithinItsBoundWhilePeersHang)
{
    // A peer that sent half a request and went quiet must not hold the stop.
    asio::io_context io;
    asio::ip::tcp::socket idle(io);
    idle.connect({asio::ip::make_address("127.0.0.1"), server.Port()});
    asio::write(idle, asio::buffer(std::string("GET /imetools/letter/index.html HTTP/1.1\r\n")));
    const auto start = std::chrono::steady_clock::now();
    server.Stop();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
    EXPECT_FALSE(server.IsRunning());
    server.Stop();
    EXPECT_FALSE(server.Start("127.0.0.1", 0, &error)) << "a stopped server is not started again";
}

} // namespace
