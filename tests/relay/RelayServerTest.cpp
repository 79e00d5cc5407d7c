/*
 * Runs a real RelayServer on a free loopback port and talks to it with raw HTTP through Exchange,
 * whose optional third argument picks the source address. Other 127.x addresses therefore act as
 * separate clients. The tests cover the socket.io handshake reply, the phone page files, the
 * refusal of websockets for unknown sessions, and per-address limits, where X-Forwarded-For counts
 * only from trusted proxies. They also cover bars for repeat offenders, recovery after a failed
 * allocation in the network thread, and a Stop bounded in time.
 */
#include "relay/FailingAllocations.h"
#include "relay/RelayLog.h"
#include "relay/RelayServer.h"
#include "support/HttpExchange.h"
#include "support/SynProbe.h"
#include "support/WaitUntil.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <atomic>
#include <chrono>
#include <future>
#include <gtest/gtest.h>
#include <regex>
#include <vector>

using qn::relay::RelayServer;
using qn::test::Exchange;
namespace asio = boost::asio;

namespace {

class RelayServerTest : public ::testing::Test {
protected:
    // Port 0 asks the system for a free port; Start writes the reason into error on failure.
    void SetUp() override { ASSERT_TRUE(server.Start("127.0.0.1", 0, &error)) << error; }
    RelayServer server;
    std::string error;
};

TEST_F(RelayServerTest, ReportsTheFreePortItChose)
{
    EXPECT_NE(server.Port(), 0);
    EXPECT_TRUE(server.IsRunning());
    RelayServer second;
    // The port is already taken by the fixture's server, so listening fails and the error names
    // "listen".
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
    // The body is a 24-character session id, the numbers 60 and 60, and the transport name
    // websocket, joined by colons.
    EXPECT_TRUE(std::regex_match(body, std::regex("[0-9a-zA-Z_-]{24}:60:60:websocket"))) << body;
    // The handshake leaves one session waiting for its websocket.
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
        // The status code starts at offset 9 of "HTTP/1.1 200"; the last case's "4" accepts any
        // 4xx.
        EXPECT_EQ(answer.substr(9, std::string(c.status).size()), c.status) << answer.substr(0, 80);
        EXPECT_NE(answer.find(c.contains), std::string::npos);
    }
}

TEST_F(RelayServerTest, RefusesAWebsocketForAnUnknownSession)
{
    const std::string answer = Exchange(server.Port(),
        "GET /socket.io/1/websocket/NoSuchSid HTTP/1.1\r\nHost: x\r\nConnection: Upgrade\r\nUpgrade: websocket\r\n"
        "Sec-WebSocket-Version: 13\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n");
    // A websocket upgrade naming a session that no handshake created is refused with 403.
    EXPECT_EQ(answer.rfind("HTTP/1.1 403", 0), 0u) << answer;
}

// 127.0.0.2 plays nginx in front of the relay; 127.0.0.1 is a client that
// writes the header itself.
TEST(RelayServerBehindProxy, CountsHandshakesAgainstTheForwardedClientOnlyForATrustedProxy)
{
    RelayServer::Options options;
    // At most two waiting handshakes per counted address.
    options.maxPendingPerAddress = 2;
    options.maxConnections = 40;
    options.maxConnectionsPerAddress = 2;
    options.trustedProxies = {"127.0.0.2"};
    RelayServer server(options);
    std::string error;
    ASSERT_TRUE(server.Start("127.0.0.1", 0, &error)) << error;
    const auto handshake = [&](const char* from, const std::string& forwardedFor) {
        const std::string answer = Exchange(server.Port(), "GET /socket.io/1/ HTTP/1.1\r\nHost: x\r\n"
                                            + (forwardedFor.empty() ? "" : "X-Forwarded-For: " + forwardedFor + "\r\n") + "\r\n", from);
        return answer.substr(9, 3);
    };
    struct Step {
        const char* from;
        std::string forwardedFor;
        const char* status;
    };
    const Step steps[] = {
        {"127.0.0.2", "203.0.113.1", "200"},
        {"127.0.0.2", "203.0.113.1", "200"},
        {"127.0.0.2", "203.0.113.1", "503"},
        {"127.0.0.2", "198.51.100.1, 203.0.113.1", "503"},  // what the client wrote itself does not help
        {"127.0.0.2", "203.0.113.2", "200"},
        {"127.0.0.2", "203.0.113.2", "200"},
        {"127.0.0.2", "203.0.113.2", "503"},
        {"127.0.0.2", "", "200"},  // no header: the proxy's own share
        {"127.0.0.2", "not an address", "200"},
        {"127.0.0.2", "", "503"},
        // An untrusted peer's header is ignored: every one counts against the peer.
        {"127.0.0.1", "203.0.113.3", "200"},
        {"127.0.0.1", "203.0.113.4", "200"},
        {"127.0.0.1", "203.0.113.5", "503"},
    };
    // Counting the 200s above gives 8 waiting handshakes, matching the check after the loop.
    for (const Step& step : steps)
        EXPECT_EQ(handshake(step.from, step.forwardedFor), step.status) << step.from << " \"" << step.forwardedFor << "\"";
    EXPECT_EQ(server.GetStats().pendingHandshakes, 8u);

    // The proxy's own sockets are not held to an address's share.
    asio::io_context io;
    std::vector<asio::ip::tcp::socket> idle;
    // Four idle sockets from the proxy address, twice maxConnectionsPerAddress, must all be
    // accepted.
    for (int i = 0; i < 4; ++i) {
        idle.emplace_back(io);
        idle.back().open(asio::ip::tcp::v4());
        idle.back().bind({asio::ip::make_address("127.0.0.2"), 0});
        idle.back().connect({asio::ip::make_address("127.0.0.1"), server.Port()});
    }
    qn::test::WaitUntil([&] { return server.GetStats().sockets >= 4; }, std::chrono::seconds(5));
    EXPECT_EQ(server.GetStats().sockets, 4u);
    EXPECT_EQ(handshake("127.0.0.2", "203.0.113.6"), "200");
    EXPECT_EQ(server.GetStats().refusedSockets, 0u);
}

// An address that keeps hoarding handshakes is barred: refused when it
// connects, or told when to come back when it comes through the trusted proxy
// (127.0.0.2); other addresses, and the proxy itself, are not.
TEST(RelayServerPenalties, BarsAnAddressWhoseConnectionsKeepBreakingTheRules)
{
    RelayServer::Options options;
    // A single waiting handshake per address, a bar after 3 offences, and a first bar of 3
    // seconds.
    options.maxPendingPerAddress = 1;
    options.trustedProxies = {"127.0.0.2"};
    options.penalties.offencesToBar = 3;
    options.penalties.firstBar = std::chrono::seconds(3);
    RelayServer server(options);
    std::string error;
    ASSERT_TRUE(server.Start("127.0.0.1", 0, &error)) << error;
    const auto handshake = [&](const char* from, const std::string& forwardedFor = "") {
        return qn::test::StatusOf(Exchange(server.Port(), "POST /socket.io/1/ HTTP/1.1\r\nHost: x\r\n"
                                  + (forwardedFor.empty() ? "" : "X-Forwarded-For: " + forwardedFor + "\r\n") + "\r\n", from));
    };
    const auto page = [&](const char* from) {
        return qn::test::StatusOf(Exchange(server.Port(), "GET /imetools/letter/ HTTP/1.1\r\nHost: x\r\n\r\n", from));
    };
    struct Step {
        const char* from;
        std::string forwardedFor;
        int status;  // 0: cut off unanswered
    };
    // Once barred, its connections go unanswered: the kernel drops them.
    const auto dropped = [&](const char* from) { return qn::test::ConnectUnanswered("127.0.0.1", server.Port(), from); };
    const Step steps[] = {
        {"127.0.0.1", "", 200},
        {"127.0.0.1", "", 503},
        {"127.0.0.1", "", 503},
        {"127.0.0.1", "", 503},  // the third refusal bars it
        {"127.0.0.3", "", 200},
        {"127.0.0.2", "203.0.113.1", 200},
        {"127.0.0.2", "203.0.113.1", 503},
        {"127.0.0.2", "203.0.113.1", 503},
        {"127.0.0.2", "203.0.113.1", 503},
        {"127.0.0.2", "203.0.113.1", 429},
        {"127.0.0.2", "203.0.113.2", 200},
        // Without the header the proxy counts as the client: refused, never barred.
        {"127.0.0.2", "", 200},
        {"127.0.0.2", "", 503},
        {"127.0.0.2", "", 503},
        {"127.0.0.2", "", 503},
        {"127.0.0.2", "", 503},
    };
    for (const Step& step : steps)
        EXPECT_EQ(handshake(step.from, step.forwardedFor), step.status) << step.from << " \"" << step.forwardedFor << "\"";
    EXPECT_TRUE(dropped("127.0.0.1"));
    EXPECT_FALSE(dropped("127.0.0.2")) << "a trusted proxy is never barred";
    // Polls until the address connects again and gets the page, so the bar lasts less than 15
    // seconds.
    EXPECT_TRUE(qn::test::WaitUntil([&] { return !dropped("127.0.0.1") && page("127.0.0.1") == 200; }, std::chrono::seconds(15)))
        << "the bar ends";
}

TEST(RelayServerPenalties, CutsOffAnAddressThatConnectsTooFast)
{
    RelayServer::Options options;
    options.connectionBurst = 3;
    // Three connections at once, then a refill so slow that a fourth is cut off without an answer
    // (status 0).
    options.connectionRatePerSecond = 0.01;
    RelayServer server(options);
    std::string error;
    ASSERT_TRUE(server.Start("127.0.0.1", 0, &error)) << error;
    const auto page = [&](const char* from) {
        return qn::test::StatusOf(Exchange(server.Port(), "GET /imetools/letter/ HTTP/1.1\r\nHost: x\r\n\r\n", from));
    };
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(page("127.0.0.4"), 200);
    EXPECT_EQ(page("127.0.0.4"), 0);
    EXPECT_EQ(page("127.0.0.5"), 200) << "another address";
    // Going on connecting too fast is an offence: the address is barred.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(page("127.0.0.4"), 0);
    EXPECT_TRUE(qn::test::WaitUntil([&] { return qn::test::ConnectUnanswered("127.0.0.1", server.Port(), "127.0.0.4"); },
                                    std::chrono::seconds(10)));
    // Four refusals: the first cut-off and the three that followed it.
    EXPECT_GE(server.GetStats().refusedSockets, 4u);
}

TEST_F(RelayServerTest, GoesOnAcceptingAfterMemoryRanOutInItsNetworkThread)
{
    std::atomic<bool> logged{false};
    qn::relay::RelayLog::SetObserver([&](qn::relay::RelayLog::Level, const std::string& text) {
        // The failure in the network thread is logged with this prefix; the flag records that the
        // line appeared.
        if (text.rfind("network thread: ", 0) == 0)
            logged = true;
    });
    const std::string handshake = "POST /socket.io/1/ HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
    // The next large allocation of the network thread is the connection object
    // (with its 4 KiB read buffer) made to wait for the client after this one:
    // the accept in waiting is lost.
    qn::test::FailingAllocations::Arm(4 * 1024);
    Exchange(server.Port(), handshake);
    const bool fired = qn::test::WaitUntil([] { return qn::test::FailingAllocations::Fired(); }, std::chrono::seconds(20));
    qn::test::FailingAllocations::Disarm();
    ASSERT_TRUE(fired);
    EXPECT_TRUE(qn::test::WaitUntil([&] { return logged.load(); }, std::chrono::seconds(20)));
    // Runs in another thread so a lost accept cannot block the test; Stop below ends the wait.
    auto second = std::async(std::launch::async, [&] { return Exchange(server.Port(), handshake); });
    if (second.wait_for(std::chrono::seconds(20)) != std::future_status::ready)
        server.Stop();  // nobody accepts it: closing the port ends the wait
    const std::string answer = second.get();
    qn::relay::RelayLog::SetObserver({});
    // A 200 shows the server kept accepting after losing one connection object.
    EXPECT_EQ(answer.rfind("HTTP/1.1 200 ", 0), 0u) << answer;
}

TEST_F(RelayServerTest, StopsWithinItsBoundWhilePeersHang)
{
    // A peer that sent half a request and went quiet must not hold the stop.
    asio::io_context io;
    asio::ip::tcp::socket idle(io);
    idle.connect({asio::ip::make_address("127.0.0.1"), server.Port()});
    // A request line with no blank line after it, so the server is left waiting for headers.
    asio::write(idle, asio::buffer(std::string("GET /imetools/letter/index.html HTTP/1.1\r\n")));
    const auto start = std::chrono::steady_clock::now();
    server.Stop();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
    EXPECT_FALSE(server.IsRunning());
    // A second Stop returns without harm, and Start is refused once the server has been stopped.
    server.Stop();
    EXPECT_FALSE(server.Start("127.0.0.1", 0, &error)) << "a stopped server is not started again";
}

} // namespace
