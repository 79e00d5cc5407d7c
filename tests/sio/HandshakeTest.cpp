// What the client takes from a handshake answer, without a socket.
#include "sio/Handshake.h"

#include <climits>
#include <gtest/gtest.h>

namespace {

using sio::Handshake;

// Headers with no Content-Length, so the body runs to the end of the answer; rows append their
// body after the blank line.
const std::string kOk = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n\r\n";
// Every body that fails after the headers expects this one error: no websocket among the
// transports, but also a dot in the sid, a missing transports field or a non-digit timeout.
const std::string kNoWebsocket = "SIO Handshake: Server does not support websocket.";

TEST(SioHandshake, ReplyTable)
{
    struct Row {
        std::string answer;
        std::string error;
        std::string sid;
        // Expected timeouts: an empty field gives 0, and a number too large for int is expected as
        // INT_MAX, as in the s3 row.
        int heartbeat, close;
        std::string transports;
    };
    // A NUL ends the body, so the 27-byte s1 row keeps only its 18 bytes before the NUL.
    // Content-Length 18 cuts "EXTRA" off s4. A status line without a reason phrase is accepted. A
    // head with no blank line, an empty answer, or a body of kMaxReplyBytes all expect an error
    // mentioning read_until.
    const std::vector<Row> rows{
        {kOk + "abc-DEF_1:60:25:websocket,xhr-polling", "", "abc-DEF_1", 60, 25, "websocket,xhr-polling"},
        {kOk + "abc:60:25:xhr-polling", kNoWebsocket, "", 0, 0, ""},
        {kOk + "a.b:60:25:websocket", kNoWebsocket, "", 0, 0, ""},
        {kOk + "abc:60:25", kNoWebsocket, "", 0, 0, ""},
        {kOk + "abc:6x:25:websocket", kNoWebsocket, "", 0, 0, ""},
        {kOk + "s2:::websocket", "", "s2", 0, 0, "websocket"},
        {kOk + ":60:60:websocket", "", "", 60, 60, "websocket"},
        {kOk + "s3:99999999999999999999:7:websocket", "", "s3", INT_MAX, 7, "websocket"},
        {kOk + std::string("s1:60:60:websocket\0trailing", 27), "", "s1", 60, 60, "websocket"},
        {"HTTP/1.1 200 OK\r\nContent-Length: 18\r\n\r\ns4:60:60:websocketEXTRA", "", "s4", 60, 60, "websocket"},
        {"HTTP/1.1 503 Service Unavailable\r\n\r\nabc:60:25:websocket", "SIO Handshake: Bad HTTP status code.", "", 0, 0, ""},
        {"HTTP/1.0 200\r\n\r\nx:1:2:websocket", "", "x", 1, 2, "websocket"},
        {"ICY 200 OK\r\n\r\nabc:60:25:websocket", "SIO Handshake: Invalid HTTP protocol.", "", 0, 0, ""},
        {"\r\n\r\n", "SIO Handshake: Invalid HTTP protocol.", "", 0, 0, ""},
        {"HTTP/1.1 200 OK\r\nabc:60:25:websocket", "read_until", "", 0, 0, ""},
        {"", "read_until", "", 0, 0, ""},
        {kOk + std::string(Handshake::kMaxReplyBytes, 'a'), "read_until", "", 0, 0, ""},
    };
    for (const Row& row : rows) {
        // Only the first 80 characters, so the oversized row does not flood the failure message.
        SCOPED_TRACE(row.answer.substr(0, 80));
        // ParseReply works on text alone; every field of a failed reply must stay empty or zero.
        const Handshake h = Handshake::ParseReply(row.answer);
        EXPECT_EQ(h.error, row.error);
        EXPECT_EQ(h.sid, row.sid);
        EXPECT_EQ(h.heartbeatTimeout, row.heartbeat);
        EXPECT_EQ(h.closeTimeout, row.close);
        EXPECT_EQ(h.transports, row.transports);
    }
}

TEST(SioHandshake, AnAnswerIsCompleteWithItsHeadAndSizedBody)
{
    EXPECT_FALSE(Handshake::ReplyComplete("HTTP/1.1 200 OK\r\n"));
    // Without Content-Length an answer is never complete, since the body only ends when the
    // connection closes.
    EXPECT_FALSE(Handshake::ReplyComplete(kOk + "abc:60:60:websocket")) << "no length: read to the end";
    EXPECT_FALSE(Handshake::ReplyComplete("HTTP/1.1 200 OK\r\ncontent-length: 5\r\n\r\nabcd"));
    EXPECT_TRUE(Handshake::ReplyComplete("HTTP/1.1 200 OK\r\ncontent-length: 5\r\n\r\nabcde"));
    EXPECT_TRUE(Handshake::ReplyComplete("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"));
}

TEST(SioHandshake, RequestAndWebsocketUrl)
{
    EXPECT_EQ(Handshake::Request("/socket.io", "relay.test"),
              "POST /socket.io/1/ HTTP/1.0\r\nHost: relay.test\r\nAccept: */*\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(Handshake::WebsocketUrl("relay.test", 80, "/socket.io", "abc-DEF_1"),
              "ws://relay.test:80/socket.io/1/websocket/abc-DEF_1");
    EXPECT_EQ(Handshake::WebsocketUrl("relay.test", 443, "/socket.io", "abc", true),
              "wss://relay.test:443/socket.io/1/websocket/abc");
}

} // namespace
