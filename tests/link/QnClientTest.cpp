// The session client against the real socket.io 0.9.19 server: the room it
// creates, the events it sends, the notifications it posts and the requests it
// queues; and against a relay that refuses every handshake.
#include "platform/MessageRegistry.h"
#include "link/LinkQueue.h"
#include "link/qn_client.h"
#include "platform/MessagePort.h"
#include "support/WaitUntil.h"
#include "tests/link/LinkPeers.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

using namespace linktest;

namespace {

// The main window's side: notifications as they arrive on the UI thread.
struct Window {
    // Each UM_LINK_NOTIFY is kept as (kind, tag) in arrival order, so a test reads the
    // notification kind from first and the client's tag from second.
    std::vector<std::pair<qn::WPARAM, qn::LPARAM>> notes;
    // The handler keeps only link notifications and returns 0 for every message, so other traffic
    // on the port leaves notes unchanged.
    qn::MessagePort port{[this](std::uint32_t msg, qn::WPARAM w, qn::LPARAM l) -> qn::LRESULT {
        if (msg == qn::UM_LINK_NOTIFY)
            notes.emplace_back(w, l);
        return 0;
    }};

    // Counts the notes of one kind; after an open and a close, Count(LINK_NOTIFY_OPENED) is 1
    // whatever else arrived.
    std::size_t Count(qn::WPARAM what) const
    {
        return std::size_t(std::count_if(notes.begin(), notes.end(), [&](const auto& n) { return n.first == what; }));
    }
};

// Builds the line the server prints for an event, for example EventLine("abc", "create",
// "[\"abc\",null]") gives "EVENT abc create [\"abc\",null]".
std::string EventLine(const std::string& sid, const std::string& name, const std::string& args)
{
    return "EVENT " + sid + " " + name + " " + args;
}

} // namespace

TEST(QnClient, CreatesTheRoomQueuesRequestsAndEndsIt)
{
    NodeSioServer server;
    ASSERT_TRUE(server.Start());
    Window window;
    LinkQueue queue;
    qn::qn_client client;
    // The tag 7 given here comes back as the LPARAM of every notification, which the check after
    // the open relies on.
    client.set_window(&window.port, 7);
    client.set_queue(&queue);
    EXPECT_EQ(client.endpoint(), "/navi");
    EXPECT_TRUE(client.room_id().empty());

    // Notifications arrive through the window's port, so the test waits on its notes instead of on
    // connected().
    client.connect(server.Url() + "/");
    ASSERT_TRUE(qn::test::WaitUntil([&] { return window.Count(qn::LINK_NOTIFY_OPENED) == 1; }));
    EXPECT_EQ(window.notes.back().second, 7) << "notifications carry the client's tag";
    EXPECT_TRUE(client.connected());
    // room_id() is read only after the OPENED notification; before it the id is empty.
    const std::string room = client.room_id();
    ASSERT_FALSE(room.empty());
    // The pairing id is the socket.io session id, announced in "create" on "/navi".
    ASSERT_TRUE(server.WaitForLine([&](const std::string& l) { return l == "CONNECT " + room + " /navi"; }, 10s));
    ASSERT_TRUE(server.WaitForLine([&](const std::string& l) { return l == EventLine(room, "create", "[\"" + room + "\",null]"); }, 10s));

    // "msg" and "notify" both queue their first argument, in order; other names are dropped.
    server.Command("emit msg {\"type\":\"select\"}");
    // An event named "other" is not queued, so the queue reaches two entries only through "msg"
    // and "notify".
    server.Command("emit other {\"type\":\"space\"}");
    server.Command("emit notify {\"type\":\"guest_status\",\"online\":true}");
    ASSERT_TRUE(qn::test::WaitUntil([&] { return queue.Size() == 2; }));
    EXPECT_EQ(queue.TakeFront()->json, "{\"type\":\"select\"}");
    // The queued text is the argument written out again, not the bytes the server sent: the server
    // sent "type" first and the queue holds the keys in sorted order.
    EXPECT_EQ(queue.TakeFront()->json, "{\"online\":true,\"type\":\"guest_status\"}");

    // The guest is dismissed while the session stays up; the room id is the event's only argument.
    client.dismiss_guest();
    ASSERT_TRUE(server.WaitForLine([&](const std::string& l) { return l == EventLine(room, "dismiss_guest", "[\"" + room + "\"]"); }, 10s));

    // connected() turns false at once, before the server has logged the "dismiss" event and the
    // disconnect.
    client.disconnect();
    EXPECT_FALSE(client.connected());
    ASSERT_TRUE(server.WaitForLine([&](const std::string& l) { return l == EventLine(room, "dismiss", "[\"" + room + "\"]"); }, 10s));
    ASSERT_TRUE(server.WaitForLine([&](const std::string& l) { return l == "DISCONNECT " + room; }, 10s));
    // Once disconnected nothing more is sent.
    client.dismiss_guest();
    client.disconnect();
    // Calling disconnect() twice still gives exactly one CLOSED notification.
    EXPECT_TRUE(qn::test::WaitUntil([&] { return window.Count(qn::LINK_NOTIFY_CLOSED) == 1; }));
    // The substring " dismiss" matches both "dismiss_guest" and "dismiss", so 2 means the calls
    // after disconnect() put nothing more on the wire.
    EXPECT_EQ(server.Count([](const std::string& l) { return l.find(" dismiss") != std::string::npos; }), 2u);
    EXPECT_EQ(window.Count(qn::LINK_NOTIFY_FAILED), 0u);
}

TEST(QnClient, ALostConnectionClosesAndTheNextOpenHasANewRoom)
{
    NodeSioServer server;
    ASSERT_TRUE(server.Start());
    Window window;
    // With no queue, the "msg" the server emits below has nowhere to go and must not disturb the
    // reconnection.
    qn::qn_client client;  // no queue: requests are dropped
    // No tag is given here, so the LPARAM is left unchecked.
    client.set_window(&window.port);
    client.connect(server.Url());
    ASSERT_TRUE(qn::test::WaitUntil([&] { return window.Count(qn::LINK_NOTIFY_OPENED) == 1; }));
    const std::string first = client.room_id();
    server.Command("emit msg {\"type\":\"select\"}");

    // The server cuts the socket; the client reconnects by itself, so a second OPENED arrives
    // without another connect().
    server.Command("drop");
    ASSERT_TRUE(qn::test::WaitUntil([&] { return window.Count(qn::LINK_NOTIFY_OPENED) == 2; }));
    EXPECT_GE(window.Count(qn::LINK_NOTIFY_CLOSED), 1u);
    const std::string second = client.room_id();
    EXPECT_FALSE(second.empty());
    // A reconnection gets a new socket.io session, and the room id follows it.
    EXPECT_NE(second, first) << "a reconnection through a close pairs anew";
    ASSERT_TRUE(server.WaitForLine([&](const std::string& l) { return l == EventLine(second, "create", "[\"" + second + "\",null]"); }, 10s));
    client.disconnect();
}

TEST(QnClient, ARefusedHandshakeReportsFailuresAndKeepsTrying)
{
    // Every handshake is answered with status 500, so no attempt ever opens.
    FakeHttpServer server({FakeHttpServer::Reply{{"HTTP/1.1 500 Internal Server Error\r\n\r\n"}}});
    Window window;
    qn::qn_client client;
    client.set_window(&window.port, 3);
    client.connect(server.Url());
    // Waiting for at least two FAILED notifications shows that the client tries again after a
    // refusal.
    ASSERT_TRUE(qn::test::WaitUntil([&] { return window.Count(qn::LINK_NOTIFY_FAILED) >= 2; }));
    EXPECT_EQ(window.Count(qn::LINK_NOTIFY_OPENED), 0u);
    EXPECT_FALSE(client.connected());
    // The room id stays empty because no session was ever opened.
    EXPECT_TRUE(client.room_id().empty());
    client.disconnect();
}
