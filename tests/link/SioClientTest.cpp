// sio::client against the real socket.io 0.9.19 server and against canned
// HTTP answers for the handshake's edge cases; over https/wss, our relay
// behind a TLS terminator with a real socket.io-client phone, and the
// certificates the client must refuse.
#include "host/Log.h"
#include "link/sio_client.h"
#include "relay/RelayServer.h"
#include "sio/Packet.h"
#include "tests/link/LinkPeers.h"
#include "support/ScopedEnv.h"
#include "support/TlsFront.h"
#include "support/WaitUntil.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <json/json.h>

// Qt's "emit" keyword macro would eat the client's emit().
#undef emit

using namespace linktest;
using qn::test::WaitUntil;

namespace {

// A client wired as the session client wires it: on open, endpoint connect
// plus "create"; every callback recorded.
struct WiredClient {
    sio::client client;
    Recorder record;
    std::mutex sidsMutex;
    std::vector<std::string> sids;  // sid at each open

    WiredClient()
    {
        client.set_open_listener([this] {
            client.connect_endpoint("/navi");
            Json::Value object(Json::objectValue);
            object["args"].append(client.get_sid());
            object["args"].append(Json::Value());
            client.emit(object, 0, "create", "/navi");
            {
                std::lock_guard lock(sidsMutex);
                sids.push_back(client.get_sid());
            }
            record.Add("open");
        });
        client.set_fail_listener([this] { record.Add("fail"); });
        client.set_close_listener([this] { record.Add("close"); });
        for (const char* name : {"msg", "notify"})
            client.on(name, [this, name](const std::string& arg, const std::string& at) {
                EXPECT_EQ(at.size(), 23u) << at;  // "YYYY-MM-DD hh:mm:ss.mmm"
                record.Add(std::string(name) + " " + arg);
            });
    }

    // The client's thread calls the listeners above: stop it before they go.
    ~WiredClient() { client.close(); }

    std::vector<std::string> Sids()
    {
        std::lock_guard lock(sidsMutex);
        return sids;
    }
};

bool StartsWith(const std::string& s, const std::string& prefix) { return s.rfind(prefix, 0) == 0; }


std::vector<std::string> Received(const std::vector<std::string>& events)
{
    std::vector<std::string> out;
    for (const std::string& e : events)
        if (StartsWith(e, "msg ") || StartsWith(e, "notify "))
            out.push_back(e);
    return out;
}

} // namespace

TEST(SioClientRealServer, HandshakeCreateEventsInOrderAndHeartbeats)
{
    NodeSioServer server;
    ASSERT_TRUE(server.Start({"--heartbeat-timeout", "2"}));
    WiredClient w;
    w.client.connect(server.Url(), "/socket.io");
    ASSERT_TRUE(w.record.WaitForCount("open", 1, 20s));

    const std::string sid = w.client.get_sid();
    EXPECT_FALSE(sid.empty());
    EXPECT_EQ(w.client.get_heartbeat_timeout(), 2);
    EXPECT_EQ(w.client.get_close_timeout(), 60);
    EXPECT_NE(w.client.get_transports().find("websocket"), std::string::npos);
    EXPECT_EQ(w.client.get_ws_url(), "ws://127.0.0.1:" + std::to_string(server.Port()) + "/socket.io/1/websocket/" + sid);
    ASSERT_TRUE(server.WaitForLine([&](const std::string& l) { return l == "CONNECT " + sid + " /navi"; }, 10s));
    ASSERT_TRUE(server.WaitForLine(
        [&](const std::string& l) { return l == "EVENT " + sid + " create [\"" + sid + "\",null]"; }, 10s));

    // Events of the listened names arrive in order; everything else is dropped.
    server.Command(R"(emit msg {"type":"guest_status","online":true})");
    server.Command(R"(raw 5::/navi:{"name":"other","args":[{"type":"select"}]})");
    server.Command(R"(raw 3:::hello)");
    server.Command(R"(raw 5:1+:/navi:{"name":"msg","args":[{"x":1}]})");
    server.Command(R"(raw 5:::{"name":5,"args":[{}]})");
    server.Command(R"(raw 5::/navi:{"name":"msg","args":[{"bad json")");
    server.Command(R"(emit notify {"type":"penwork","strokes":[1,2,-1,0],"intervals":[0,0]})");
    server.Command(R"(raw 5:::{"name":"msg","args":[{"type":"select"}]})");
    server.Command(R"(raw 5::/navi:{"name":"msg","args":[]})");
    server.Command(std::string("raw 5::/navi:") + std::string(3000, '[') + std::string(3000, ']'));
    server.Command(R"(emit msg {"type":"commit","value":"space"})");

    const std::vector<std::string> expected{
        R"(msg {"online":true,"type":"guest_status"})",
        R"(notify {"intervals":[0,0],"strokes":[1,2,-1,0],"type":"penwork"})",
        R"(msg {"type":"select"})",
        "msg null",
        R"(msg {"type":"commit","value":"space"})",
    };
    ASSERT_TRUE(w.record.WaitFor([&](const auto& e) { return Received(e).size() >= expected.size(); }, 10s));
    EXPECT_EQ(Received(w.record.Events()), expected);

    // Heartbeats at T/2 and then every T keep the session open.
    EXPECT_TRUE(server.WaitForLine(
        [&](const std::string&) { return server.Count([&](const std::string& l) { return l == "HEARTBEAT " + sid; }) >= 2; },
        15s));
    EXPECT_EQ(w.record.Count("close"), 0u);

    const auto start = Clock::now();
    w.client.close();
    EXPECT_LT(Clock::now() - start, sio::client::close_bound);
    EXPECT_TRUE(server.WaitForLine([&](const std::string& l) { return l == "DISCONNECT " + sid; }, 10s));
    EXPECT_EQ(w.record.Count("fail"), 0u);
}

TEST(SioClientRealServer, ServerGoingAwayReconnectsWithNewSid)
{
    NodeSioServer server;
    ASSERT_TRUE(server.Start());
    WiredClient w;
    w.client.connect(server.Url(), "/socket.io");
    ASSERT_TRUE(w.record.WaitForCount("open", 1, 20s));

    // The connection is cut: close, then at once a new handshake.
    ASSERT_TRUE(server.WaitForLine([&](const std::string& l) { return l == "CONNECT " + w.Sids()[0] + " /navi"; }, 10s));
    server.Command("drop");
    ASSERT_TRUE(w.record.WaitForCount("close", 1, 10s));
    ASSERT_TRUE(w.record.WaitForCount("open", 2, 20s));

    // The server goes away: close, then failed attempts until it is back.
    const int port = server.Port();
    server.Stop();
    ASSERT_TRUE(w.record.WaitForCount("close", 2, 10s));
    ASSERT_TRUE(w.record.WaitForCount("fail", 2, 10s));
    NodeSioServer again;
    ASSERT_TRUE(again.Start({}, port));
    ASSERT_TRUE(w.record.WaitForCount("open", 3, 20s));

    const std::vector<std::string> sids = w.Sids();
    ASSERT_EQ(sids.size(), 3u);
    EXPECT_NE(sids[0], sids[1]);
    EXPECT_NE(sids[1], sids[2]);
    const std::string sid = sids[2];
    EXPECT_TRUE(again.WaitForLine(
        [&](const std::string& l) { return l == "EVENT " + sid + " create [\"" + sid + "\",null]"; }, 10s));
    w.client.close();
}

TEST(SioClientRealServer, NoHeartbeatsWhenTheServerHasNone)
{
    NodeSioServer server;
    ASSERT_TRUE(server.Start({"--no-heartbeats"}));
    WiredClient w;
    w.client.connect(server.Url(), "/socket.io");
    ASSERT_TRUE(w.record.WaitForCount("open", 1, 20s));
    EXPECT_EQ(w.client.get_heartbeat_timeout(), 0);
    const std::string sid = w.client.get_sid();

    // Two round trips after the open: a heartbeat loop without pause would
    // have put thousands of "2::" on the wire before the last event.
    // The server drops what it emits to a client not yet in "/navi".
    ASSERT_TRUE(server.WaitForLine([&](const std::string& l) { return l == "CONNECT " + sid + " /navi"; }, 10s));
    server.Command(R"(emit msg {"n":1})");
    ASSERT_TRUE(w.record.WaitForCount(R"(msg {"n":1})", 1, 10s));
    w.client.emit("ping", "x", "/navi", 0);
    ASSERT_TRUE(server.WaitForLine([&](const std::string& l) { return l == "EVENT " + sid + " ping [\"x\"]"; }, 10s));
    EXPECT_EQ(server.Count([](const std::string& l) { return StartsWith(l, "HEARTBEAT"); }), 0u);
    w.client.close();
}

TEST(SioClientRealServer, OversizedFrameEndsTheConnectionAndItReconnects)
{
    NodeSioServer server;
    ASSERT_TRUE(server.Start());
    WiredClient w;
    w.client.connect(server.Url(), "/socket.io");
    ASSERT_TRUE(w.record.WaitForCount("open", 1, 20s));
    const std::string big(sio::Packet::kMaxFrameSize + 1024, 'a');
    server.Command(R"(raw 5::/navi:{"name":"msg","args":[")" + big + R"("]})");
    ASSERT_TRUE(w.record.WaitForCount("close", 1, 10s));
    ASSERT_TRUE(w.record.WaitForCount("open", 2, 20s));
    const std::string sid = w.Sids().back();
    ASSERT_TRUE(server.WaitForLine([&](const std::string& l) { return l == "CONNECT " + sid + " /navi"; }, 10s));
    server.Command(R"(emit msg {"after":true})");
    EXPECT_TRUE(w.record.WaitForCount(R"(msg {"after":true})", 1, 10s));
    EXPECT_EQ(Received(w.record.Events()).size(), 1u);
    w.client.close();
}

// Canned handshake answers: what the client takes from them.
struct HandshakeCase {
    const char* label;
    std::vector<std::string> pieces;  // the answer, as written (100 ms apart)
    bool ok;
    std::string sid;
    int heartbeat;
    int close;
    bool keepOpen = false;
};

class SioHandshake : public ::testing::TestWithParam<HandshakeCase> {};

TEST_P(SioHandshake, Answer)
{
    const HandshakeCase& c = GetParam();
    FakeHttpServer server({FakeHttpServer::Reply{c.pieces, c.keepOpen}});
    sio::client client;
    Recorder record;
    client.set_fail_listener([&] { record.Add("fail"); });
    client.connect(server.Url(), "/socket.io");
    if (c.ok) {
        ASSERT_TRUE(WaitUntil([&] { return !client.get_sid().empty(); }, 20s));
        EXPECT_EQ(client.get_sid(), c.sid);
        EXPECT_EQ(client.get_heartbeat_timeout(), c.heartbeat);
        EXPECT_EQ(client.get_close_timeout(), c.close);
        EXPECT_EQ(client.get_ws_url(),
                  "ws://127.0.0.1:" + std::to_string(server.Port()) + "/socket.io/1/websocket/" + c.sid);
    } else {
        ASSERT_TRUE(record.WaitForCount("fail", 1, 20s));
        EXPECT_EQ(client.get_sid(), "");
        EXPECT_EQ(client.get_heartbeat_timeout(), 60);
    }
    client.close();
    const std::vector<std::string> requests = server.Requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests[0], "POST /socket.io/1/ HTTP/1.0\r\nHost: 127.0.0.1\r\nAccept: */*\r\nConnection: close\r\n\r\n");
}

const std::string kOk = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n\r\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, SioHandshake,
    ::testing::Values(
        HandshakeCase{"plain", {kOk + "abc-DEF_1:60:25:websocket,xhr-polling"}, true, "abc-DEF_1", 60, 25},
        HandshakeCase{"no_websocket", {kOk + "abc:60:25:xhr-polling"}, false, "", 0, 0},
        HandshakeCase{"dot_in_sid", {kOk + "a.b:60:25:websocket"}, false, "", 0, 0},
        HandshakeCase{"status_503", {"HTTP/1.1 503 Service Unavailable\r\n\r\nabc:60:25:websocket"}, false, "", 0, 0},
        HandshakeCase{"not_http", {"ICY 200 OK\r\n\r\nabc:60:25:websocket"}, false, "", 0, 0},
        HandshakeCase{"garbage", {"\r\n\r\n"}, false, "", 0, 0},
        HandshakeCase{"no_header_end", {"HTTP/1.1 200 OK\r\nabc:60:25:websocket"}, false, "", 0, 0},
        // The body arrives in a later segment than the head.
        HandshakeCase{"body_later", {kOk, "xyz:25:60:websocket"}, true, "xyz", 25, 60},
        HandshakeCase{"body_in_pieces", {kOk + "xyz:2", "5:60:web", "socket"}, true, "xyz", 25, 60},
        HandshakeCase{"nul_ends_body", {kOk + std::string("s1:60:60:websocket\0trailing", 27)}, true, "s1", 60, 60},
        HandshakeCase{"empty_numbers", {kOk + "s2:::websocket"}, true, "s2", 0, 0},
        HandshakeCase{"huge_number", {kOk + "s3:99999999999999999999:7:websocket"}, true, "s3", INT_MAX, 7},
        // A server that keeps the connection open after a sized body.
        HandshakeCase{"content_length",
                      {"HTTP/1.1 200 OK\r\nContent-Length: 18\r\n\r\ns4:60:60:websocket"},
                      true, "s4", 60, 60, true}),
    [](const ::testing::TestParamInfo<HandshakeCase>& row) { return std::string(row.param.label); });

// close() joins the network thread within its bound whatever it waits for.
TEST(SioClientClose, JoinsWithinBoundWhileTheServerNeverAnswers)
{
    struct Case {
        const char* label;
        std::vector<FakeHttpServer::Reply> replies;
    };
    const std::vector<Case> cases{
        {"handshake", {}},
        // Good handshake, then a websocket upgrade that is never answered.
        {"websocket", {FakeHttpServer::Reply{{kOk + "bh:60:60:websocket"}}, FakeHttpServer::Reply{}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        FakeHttpServer server(c.replies);
        sio::client client;
        client.connect(server.Url(), "/socket.io");
        // The server has read the last request: the client waits for its answer.
        const std::size_t wanted = c.replies.empty() ? 1 : 2;
        ASSERT_TRUE(WaitUntil([&] { return server.Requests().size() >= wanted; }, 20s));
        const auto start = Clock::now();
        client.close();
        const auto took = Clock::now() - start;
        EXPECT_LT(took, sio::client::close_bound);
        std::printf("close while the server is silent (%s): %lld ms\n", c.label,
                    (long long)std::chrono::duration_cast<std::chrono::milliseconds>(took).count());
    }
}

TEST(SioClientClose, ConnectAfterCloseStartsAgain)
{
    FakeHttpServer server({FakeHttpServer::Reply{{"HTTP/1.1 500 Internal\r\n\r\n"}}});
    sio::client client;
    Recorder record;
    client.set_fail_listener([&] { record.Add("fail"); });
    client.connect(server.Url(), "/socket.io");
    ASSERT_TRUE(record.WaitForCount("fail", 1, 20s));
    client.close();
    const std::size_t fails = record.Count("fail");
    const int connections = server.Connections();
    client.connect(server.Url(), "/socket.io");
    EXPECT_TRUE(record.WaitForCount("fail", fails + 1, 20s));
    EXPECT_GT(server.Connections(), connections);
    client.close();
}

// Sends without a live connection go nowhere and break nothing: before the
// first connect, while the handshake waits, and between close and the next
// connect. The server sees only the sends made while connected.
TEST(SioClient, SendsWithoutConnectionAreDropped)
{
    auto sendAll = [](sio::client& client, const std::string& text) {
        if (text != "connected")
            client.connect_endpoint("/navi");
        client.emit("ping", text, "/navi", 0);
        Json::Value object(Json::objectValue);
        object["args"].append(text);
        client.emit(object, 7, "ping", "/navi");
    };

    sio::client never;
    sendAll(never, "never");
    never.close();
    never.close();
    EXPECT_EQ(never.get_sid(), "");

    FakeHttpServer silent({});  // accepts and never answers
    sio::client waiting;
    waiting.connect(silent.Url(), "/socket.io");
    ASSERT_TRUE(WaitUntil([&] { return silent.Requests().size() == 1; }, 20s));
    sendAll(waiting, "waiting");
    waiting.close();
    EXPECT_EQ(waiting.get_sid(), "");
    EXPECT_EQ(silent.Connections(), 1);

    NodeSioServer server;
    ASSERT_TRUE(server.Start());
    WiredClient w;
    w.client.connect(server.Url(), "/socket.io");
    ASSERT_TRUE(w.record.WaitForCount("open", 1, 20s));
    const std::string first = w.Sids()[0];
    ASSERT_TRUE(server.WaitForLine([&](const std::string& l) { return l == "CONNECT " + first + " /navi"; }, 10s));
    w.client.close();
    ASSERT_TRUE(server.WaitForLine([&](const std::string& l) { return l == "DISCONNECT " + first; }, 10s));
    sendAll(w.client, "closed");

    // The next session's own send is the marker that the server has seen
    // everything the client put on the wire.
    w.client.connect(server.Url(), "/socket.io");
    ASSERT_TRUE(w.record.WaitForCount("open", 2, 20s));
    const std::string second = w.Sids()[1];
    ASSERT_TRUE(server.WaitForLine([&](const std::string& l) { return l == "CONNECT " + second + " /navi"; }, 10s));
    sendAll(w.client, "connected");
    ASSERT_TRUE(server.WaitForLine([&](const std::string& l) { return l == "EVENT " + second + " ping [\"connected\"]"; }, 10s));
    ASSERT_TRUE(server.WaitForLine(
        [&](const std::string&) {
            return server.Count([](const std::string& l) { return l.find(" ping ") != std::string::npos; }) >= 2;
        },
        10s));
    EXPECT_EQ(server.Count([](const std::string& l) { return l.find(" ping ") != std::string::npos; }), 2u)
        << "only the two pings sent while connected";
    w.client.close();
}

TEST(SioClient, FirstListenerForANameStays)
{
    sio::client client;
    EXPECT_TRUE(client.on("msg", [](const std::string&, const std::string&) {}));
    EXPECT_FALSE(client.on("msg", [](const std::string&, const std::string&) {}));
    EXPECT_TRUE(client.on("notify", [](const std::string&, const std::string&) {}));
}

namespace {

// Certificates made once for the TLS cases: "relay" (for 127.0.0.1 and
// localhost) and "elsewhere" (for another name) are what SSL_CERT_FILE
// trusts; "stranger" (for 127.0.0.1) is trusted by nobody. SSL_CERT_DIR points
// at an empty folder, so the machine's own store plays no part.
class SioClientTls : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        dir_ = new QTemporaryDir;
        ASSERT_TRUE(dir_->isValid());
        const std::string d = Dir();
        ASSERT_TRUE(qn::test::TlsFront::MakeCertificate(d, "relay", "IP:127.0.0.1,DNS:localhost"));
        ASSERT_TRUE(qn::test::TlsFront::MakeCertificate(d, "elsewhere", "DNS:elsewhere.test"));
        ASSERT_TRUE(qn::test::TlsFront::MakeCertificate(d, "stranger", "IP:127.0.0.1,DNS:localhost"));
        QFile trusted(QString::fromStdString(d + "/trusted.pem"));
        ASSERT_TRUE(trusted.open(QIODevice::WriteOnly));
        for (const char* name : {"relay", "elsewhere"}) {
            QFile pem(QString::fromStdString(d + "/" + name + ".pem"));
            ASSERT_TRUE(pem.open(QIODevice::ReadOnly));
            trusted.write(pem.readAll());
        }
        QDir(QString::fromStdString(d)).mkpath("no-store");
    }
    static void TearDownTestSuite()
    {
        delete dir_;
        dir_ = nullptr;
    }

    static std::string Dir() { return dir_->path().toStdString(); }

    void SetUp() override
    {
        qn::SetLogObserverForTesting([this](int, const std::wstring&, const std::wstring& text) {
            std::lock_guard lock(logMutex_);
            log_.emplace_back(text.begin(), text.end());  // the lines checked are ASCII
        });
    }
    void TearDown() override { qn::SetLogObserverForTesting({}); }

    void ClearLog()
    {
        std::lock_guard lock(logMutex_);
        log_.clear();
    }

    std::vector<std::string> Log()
    {
        std::lock_guard lock(logMutex_);
        return log_;
    }

    qn::test::ScopedEnv certFile_{"SSL_CERT_FILE", Dir() + "/trusted.pem"};
    qn::test::ScopedEnv certDir_{"SSL_CERT_DIR", Dir() + "/no-store"};

private:
    static QTemporaryDir* dir_;
    std::mutex logMutex_;
    std::vector<std::string> log_;
};

QTemporaryDir* SioClientTls::dir_ = nullptr;

} // namespace

// Our relay behind a TLS terminator: the client's handshake and websocket go
// over https/wss, a real socket.io-client phone joins the room through the
// same front, and what it writes reaches the client.
TEST_F(SioClientTls, PairsWithAPhoneThroughATlsFront)
{
    // The phone trusts the test certificate the same way, through its own store.
    // Set before any thread starts: the client reads the environment too.
    qn::test::ScopedEnv phoneTrust("NODE_EXTRA_CA_CERTS", Dir() + "/relay.pem");
    qn::relay::RelayServer relay;
    std::string error;
    ASSERT_TRUE(relay.Start("127.0.0.1", 0, &error)) << error;
    qn::test::TlsFront front(Dir() + "/relay", relay.Port());

    // By name (server name sent, the name checked); the phone below by address.
    WiredClient w;
    w.client.connect(front.Url("localhost") + "/", "/socket.io");
    ASSERT_TRUE(w.record.WaitForCount("open", 1, 20s)) << front.FailedHandshakes() << " failed TLS handshakes";
    const std::string room = w.client.get_sid();
    EXPECT_EQ(w.client.get_ws_url(), "wss://localhost:" + std::to_string(front.Port()) + "/socket.io/1/websocket/" + room);
    EXPECT_EQ(front.Handshakes(), 2) << "the socket.io handshake and the websocket";

    qn::test::NodeScript phones("tests/app/link_rooms.cjs");
    ASSERT_TRUE(phones.Start({}, 0));
    ASSERT_TRUE(WaitUntil([&] { return relay.GetStats().rooms == 1; }, 10s)) << "the client's room";
    phones.Command("phone 1 " + front.Url() + " " + room);
    ASSERT_TRUE(phones.WaitForLine([](const std::string& l) { return l.rfind("PHONE 1 joined", 0) == 0; }, 20s));
    ASSERT_TRUE(w.record.WaitForCount(R"(notify {"online":true,"type":"guest_status"})", 1, 10s));
    phones.Command(R"(send 1 {"type":"select"})");
    phones.Command(R"(send 1 {"type":"commit","value":"space"})");
    ASSERT_TRUE(w.record.WaitForCount(R"(msg {"type":"commit","value":"space"})", 1, 10s));
    EXPECT_EQ(Received(w.record.Events()),
              (std::vector<std::string>{R"(notify {"online":true,"type":"guest_status"})", R"(msg {"type":"select"})",
                                        R"(msg {"type":"commit","value":"space"})"}));

    const auto start = Clock::now();
    w.client.close();
    EXPECT_LT(Clock::now() - start, sio::client::close_bound);
    EXPECT_EQ(front.FailedHandshakes(), 0);
    EXPECT_EQ(w.record.Count("fail"), 0u);
    for (const std::string& line : Log())
        EXPECT_EQ(line.find("secure connection"), std::string::npos) << line;
}

// A peer whose certificate does not verify, or is for another name, or that
// answers in plain text on a secure address: every attempt fails before a
// byte of the request is readable, with the usual pause between attempts,
// nothing goes past the front, and one log line says why.
TEST_F(SioClientTls, RefusesPeersItCannotVerify)
{
    struct Case {
        const char* label;
        const char* cert;  // nullptr: no front, a plain server on the secure address
        std::string why;
    };
    const std::vector<Case> cases{
        {"untrusted", "stranger", "the certificate does not verify ("},
        {"other_name", "elsewhere", "the certificate is not for 127.0.0.1"},
        {"plain_server", nullptr, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ClearLog();
        // Answers a plain handshake at once and stays open.
        FakeHttpServer backend({FakeHttpServer::Reply{{kOk + "s1:60:60:websocket"}, true, true}});
        std::unique_ptr<qn::test::TlsFront> front;
        std::string url = backend.Url();
        if (c.cert) {
            front = std::make_unique<qn::test::TlsFront>(Dir() + "/" + c.cert, backend.Port());
            url = front->Url();
        }
        const std::string where = url.substr(url.find("127.0.0.1"));
        url.replace(0, url.find(':'), "https");

        sio::client client;
        std::mutex mutex;
        std::vector<Clock::time_point> fails;
        client.set_fail_listener([&] {
            std::lock_guard lock(mutex);
            fails.push_back(Clock::now());
        });
        std::atomic<bool> opened{false};
        client.set_open_listener([&] { opened = true; });
        client.connect(url, "/socket.io");
        ASSERT_TRUE(WaitUntil(
            [&] {
                std::lock_guard lock(mutex);
                return fails.size() >= 3;
            },
            20s));
        client.close();

        EXPECT_FALSE(opened);
        EXPECT_EQ(client.get_sid(), "");
        {
            std::lock_guard lock(mutex);
            for (std::size_t i = 1; i < fails.size(); ++i)
                EXPECT_GE(fails[i] - fails[i - 1], sio::client::retry_pause - 50ms);
        }
        if (front) {
            EXPECT_GE(front->FailedHandshakes(), 3);
            EXPECT_EQ(front->Handshakes(), 0);
            EXPECT_EQ(front->BytesFromClients(), 0);
            EXPECT_EQ(backend.Connections(), 0) << "nothing passed the front";
        } else {
            EXPECT_GE(backend.Connections(), 3);
            EXPECT_TRUE(backend.Requests().empty()) << "no plain request after the refused TLS handshake";
        }
        const std::vector<std::string> log = Log();
        ASSERT_EQ(log.size(), 1u) << "one line for a reason that repeats";
        std::printf("%s: %s\n", c.label, log[0].c_str());
        EXPECT_EQ(log[0].rfind("Link relay: secure connection to " + where + " refused, nothing sent: " + c.why, 0), 0u)
            << log[0];
    }
}

// The websocket's TLS is checked as the handshake's is: a peer that shows a
// trusted certificate for the handshake and an untrusted one for the upgrade
// never gets an open websocket; the client retries after its pause.
TEST_F(SioClientTls, ChecksTheWebsocketCertificateToo)
{
    FakeHttpServer backend({FakeHttpServer::Reply{{kOk + "s1:60:60:websocket"}}});
    qn::test::TlsFront front(Dir() + "/relay", backend.Port(), Dir() + "/stranger");
    sio::client client;
    std::atomic<bool> opened{false};
    client.set_open_listener([&] { opened = true; });
    client.connect(front.Url(), "/socket.io");
    ASSERT_TRUE(WaitUntil([&] { return front.FailedHandshakes() >= 3; }, 20s));
    client.close();
    EXPECT_FALSE(opened);
    EXPECT_EQ(client.get_sid(), "s1");
    EXPECT_EQ(client.get_ws_url(), "wss://127.0.0.1:" + std::to_string(front.Port()) + "/socket.io/1/websocket/s1");
    EXPECT_EQ(front.Handshakes(), 1);
    EXPECT_EQ(backend.Requests().size(), 1u) << "only the socket.io handshake passed the front";
    const std::vector<std::string> log = Log();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0], "Link relay: secure connection to 127.0.0.1:" + std::to_string(front.Port()) +
                          " refused, nothing sent: the certificate does not verify (self-signed certificate)");
}
