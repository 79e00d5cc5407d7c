/*
 * Drives RelayHub through its callbacks alone, with no sockets: each test feeds socket.io-style
 * text frames into Opened, Frame, Closed and Tick at a clock value it moves by hand. The frames
 * are "1::" connect, "5::/navi:" event JSON, "2::" heartbeat and "0::" disconnect. A Recorder sink
 * captures what the hub sends, whom it closes and which offence it reports. A log observer
 * collects warning lines so tests can demand exactly one line per dropped frame. The fixture
 * helpers Connect, Emit and Pair set up the usual cast: desktop 1 creates a room named by its own
 * sid, and phone 2 joins it.
 */
#include "relay/RandomId.h"
#include "relay/RelayHub.h"
#include "relay/RelayLog.h"

#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <vector>

using namespace qn::relay;

namespace {

// Stands in for the transport: it performs no I/O and only records each call, so assertions can
// read back the hub's output in order.
struct Recorder : RelaySink {
    // Every frame in send order with its target connection; To and Last filter it.
    std::vector<std::pair<ConnId, std::string>> sent;
    std::set<ConnId> closed;
    // Keeps only the latest offence per connection, because each call overwrites the entry; the
    // bool argument is ignored.
    std::map<ConnId, std::string> offences;
    void Send(ConnId conn, const std::string& frame) override { sent.emplace_back(conn, frame); }
    void Close(ConnId conn) override { closed.insert(conn); }
    void Offence(ConnId conn, const char* what, bool) override { offences[conn] = what; }

    // Returns one connection's frames from sent, in the order they were sent.
    std::vector<std::string> To(ConnId conn) const
    {
        std::vector<std::string> frames;
        for (const auto& [c, f] : sent)
            if (c == conn)
                frames.push_back(f);
        return frames;
    }
    std::string Last(ConnId conn) const
    {
        const auto frames = To(conn);
        // An empty string when nothing was sent, so a comparison against an expected frame fails
        // instead of reading past an empty vector.
        return frames.empty() ? "" : frames.back();
    }
};

class RelayHubTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Only Warning lines are kept; tests compare warnings.size() before and after a frame to
        // require exactly one warning.
        RelayLog::SetObserver([this](RelayLog::Level level, const std::string& text) {
            if (level == RelayLog::Warning)
                warnings.push_back(text);
        });
    }
    // Clears the observer so the lambda, which captures this fixture, is not called after the
    // fixture is gone.
    void TearDown() override { RelayLog::SetObserver({}); }

    // Opens a connection on "/navi" with sid = "sid<id>".
    void Connect(ConnId id)
    {
        // The hub greets a newly opened connection with "1::" (checked in
        // GreetsAndAnswersTheEndpointConnect).
        hub.Opened(id, Sid(id), now);
        // Joins the "/navi" endpoint, which the hub echoes; event frames on other endpoints are
        // dropped.
        hub.Frame(id, "1::/navi", now);
    }
    // For example, Sid(1) is "sid1_abcdefghijklmnopqrst", which is 25 characters. Room ids in
    // these tests are such sids.
    static std::string Sid(ConnId id) { return "sid" + std::to_string(id) + "_abcdefghijklmnopqrst"; }
    // Wraps an event object into a "/navi" event frame stamped with the fixture's current time.
    void Emit(ConnId id, const std::string& json) { hub.Frame(id, "5::/navi:" + json, now); }
    // Desktop 1 with its room, phone 2 in it.
    void Pair()
    {
        Connect(1);
        // A create names the room after the desktop's own sid; the second argument is null here.
        Emit(1, R"({"name":"create","args":[")" + Sid(1) + R"(",null]})");
        Connect(2);
        // A join with the room id only and no resume token.
        Emit(2, R"({"name":"join","args":[")" + Sid(1) + R"("]})");
    }

    Recorder sink;
    RelayHub hub{sink};
    // Starts an hour past the clock's epoch; tests advance it explicitly to drive rate limits,
    // heartbeats and idle timeouts.
    RelayHub::Clock::time_point now = RelayHub::Clock::time_point() + std::chrono::hours(1);
    std::vector<std::string> warnings;
};

// The notify frame the desktop gets when its phone comes or goes; keys come out sorted ("args"
// before "name") because the hub serialises the JSON itself.
const std::string kOnline = R"(5::/navi:{"args":[{"online":true,"type":"guest_status"}],"name":"notify"})";
const std::string kOffline = R"(5::/navi:{"args":[{"online":false,"type":"guest_status"}],"name":"notify"})";

TEST_F(RelayHubTest, GreetsAndAnswersTheEndpointConnect)
{
    Connect(1);
    EXPECT_EQ(sink.To(1), (std::vector<std::string>{"1::", "1::/navi"}));
}

TEST_F(RelayHubTest, PhoneJoinsAndItsRequestsReachTheDesktopInOrder)
{
    Pair();
    EXPECT_EQ(hub.RoomCount(), 1u);
    EXPECT_TRUE(hub.RoomHasPhone(Sid(1)));
    EXPECT_EQ(sink.Last(1), kOnline);
    // The phone's last frame is "joined", and its first argument is a string: the resume token
    // used in ResumeTokenLetsTheSamePageReplaceItsOldConnection.
    EXPECT_EQ(sink.Last(2).rfind(R"(5::/navi:{"args":[")", 0), 0u) << sink.Last(2);
    EXPECT_NE(sink.Last(2).find(R"("name":"joined")"), std::string::npos);

    // Traced against the expected frame below: the unknown "x" field is dropped, 20.0 is written
    // as 20, and the keys are re-ordered alphabetically.
    Emit(2, R"({"name":"msg","args":[{"type":"penwork","width":304,"height":304,"strokes":[10,20.0,-1,0],"intervals":[0,0],"x":1}]})");
    Emit(2, R"({"name":"msg","args":[{"type":"select"}]})");
    Emit(2, R"({"name":"msg","args":[{"type":"commit","value":"submit"}]})");
    const auto frames = sink.To(1);
    ASSERT_GE(frames.size(), 3u);
    EXPECT_EQ(frames[frames.size() - 3],
              R"(5::/navi:{"args":[{"height":304,"intervals":[0,0],"strokes":[10,20,-1,0],"type":"penwork","width":304}],"name":"msg"})");
    EXPECT_EQ(frames[frames.size() - 2], R"(5::/navi:{"args":[{"type":"select"}],"name":"msg"})");
    EXPECT_EQ(frames[frames.size() - 1], R"(5::/navi:{"args":[{"type":"commit","value":"submit"}],"name":"msg"})");
    // Counts only phone messages relayed to a desktop, so the three above give 3.
    EXPECT_EQ(hub.ForwardedCount(), 3u);
}

TEST_F(RelayHubTest, RefusesWhatTheRoomRulesForbid)
{
    Pair();
    Connect(3);
    // "busy" means the room already has a phone; "room" means the id is taken by an existing room;
    // "no_room" means no room has that id.
    Emit(3, R"({"name":"join","args":[")" + Sid(1) + R"("]})");
    EXPECT_EQ(sink.Last(3), R"(5::/navi:{"args":["busy"],"name":"refused"})");
    Emit(3, R"({"name":"create","args":[")" + Sid(1) + R"(",null]})");
    EXPECT_EQ(sink.Last(3), R"(5::/navi:{"args":["room"],"name":"refused"})");

    Connect(4);
    Emit(4, R"({"name":"create","args":[")" + Sid(1) + R"(",null]})");
    EXPECT_EQ(sink.Last(4), R"(5::/navi:{"args":["room"],"name":"refused"})");
    Emit(4, R"({"name":"join","args":["unknownRoom"]})");
    EXPECT_EQ(sink.Last(4), R"(5::/navi:{"args":["no_room"],"name":"refused"})");

    // A foreign desktop may not dismiss; the phone may not hop rooms or dismiss.
    Connect(5);
    Emit(5, R"({"name":"create","args":[")" + Sid(5) + R"(",null]})");
    // None of these four requests changes who is in which room, and none closes a connection, as
    // the checks below confirm.
    Emit(5, R"({"name":"dismiss_guest","args":[")" + Sid(1) + R"("]})");
    Emit(5, R"({"name":"dismiss","args":[")" + Sid(1) + R"("]})");
    Emit(2, R"({"name":"dismiss","args":[")" + Sid(1) + R"("]})");
    Emit(2, R"({"name":"join","args":[")" + Sid(5) + R"("]})");
    EXPECT_TRUE(hub.RoomHasPhone(Sid(1)));
    EXPECT_FALSE(hub.RoomHasPhone(Sid(5)));
    EXPECT_TRUE(sink.closed.empty());
    // A desktop's requests are not forwarded anywhere.
    const size_t before = sink.sent.size();
    // A desktop's msg produces no frame at all.
    Emit(1, R"({"name":"msg","args":[{"type":"select"}]})");
    EXPECT_EQ(sink.sent.size(), before);
}

TEST_F(RelayHubTest, DismissGuestDropsThePhoneAndFreesTheRoom)
{
    Pair();
    Emit(1, R"({"name":"dismiss_guest","args":[")" + Sid(1) + R"("]})");
    // end()[-2] is the second-to-last frame: the "dismissed" notice with reason "guest", followed
    // by the "0::/navi" disconnect.
    EXPECT_EQ(sink.To(2).end()[-2], R"(5::/navi:{"args":["guest"],"name":"dismissed"})");
    EXPECT_EQ(sink.Last(2), "0::/navi");
    EXPECT_TRUE(sink.closed.count(2));
    EXPECT_FALSE(hub.RoomHasPhone(Sid(1)));
    // Reports the transport close the hub asked for; only then could an offline notify go out.
    hub.Closed(2);
    EXPECT_NE(sink.Last(1), kOffline) << "the desktop asked for it and is not told again";
    Connect(3);
    Emit(3, R"({"name":"join","args":[")" + Sid(1) + R"("]})");
    // With the phone gone, the same room accepts a new phone.
    EXPECT_TRUE(hub.RoomHasPhone(Sid(1)));
}

TEST_F(RelayHubTest, DismissAndDesktopLossEndTheRoom)
{
    Pair();
    // Dismiss ends the whole room; the phone's notice carries reason "room" instead of "guest".
    Emit(1, R"({"name":"dismiss","args":[")" + Sid(1) + R"("]})");
    EXPECT_EQ(hub.RoomCount(), 0u);
    EXPECT_TRUE(sink.closed.count(2));
    EXPECT_EQ(sink.To(2).end()[-2], R"(5::/navi:{"args":["room"],"name":"dismissed"})");

    Connect(3);
    Emit(3, R"({"name":"create","args":[")" + Sid(3) + R"(",null]})");
    Connect(4);
    Emit(4, R"({"name":"join","args":[")" + Sid(3) + R"("]})");
    // Losing the desktop's connection removes its room and closes the phone that was in it.
    hub.Closed(3);
    EXPECT_EQ(hub.RoomCount(), 0u);
    EXPECT_TRUE(sink.closed.count(4));
}

TEST_F(RelayHubTest, PhoneThatLeavesIsReportedOffline)
{
    Pair();
    // The phone's own endpoint disconnect makes the hub close it; the offline notify waits for
    // Closed.
    hub.Frame(2, "0::/navi", now);
    EXPECT_TRUE(sink.closed.count(2));
    hub.Closed(2);
    EXPECT_EQ(sink.Last(1), kOffline);
    EXPECT_FALSE(hub.RoomHasPhone(Sid(1)));
}

TEST_F(RelayHubTest, ResumeTokenLetsTheSamePageReplaceItsOldConnection)
{
    Pair();
    const std::string joined = sink.Last(2);
    // The joined frame starts with {"args":[" so the token begins two characters after the first
    // [" and runs 24 characters, the RandomId length.
    const std::string token = joined.substr(joined.find("[\"") + 2, 24);
    ASSERT_TRUE(RandomId::IsWellFormed(token));
    Connect(3);
    // A wrong token is treated like no token: the room stays busy.
    Emit(3, R"({"name":"join","args":[")" + Sid(1) + R"(","wrongtoken"]})");
    EXPECT_EQ(sink.Last(3), R"(5::/navi:{"args":["busy"],"name":"refused"})");
    Connect(4);
    // The right token makes the hub close the old phone connection 2 and seat connection 4 in its
    // place.
    Emit(4, R"({"name":"join","args":[")" + Sid(1) + R"(",")" + token + R"("]})");
    EXPECT_TRUE(sink.closed.count(2));
    hub.Closed(2);
    EXPECT_EQ(sink.Last(1), kOnline) << "no offline flicker for a resumed phone";
    Emit(4, R"({"name":"msg","args":[{"type":"select"}]})");
    EXPECT_EQ(sink.Last(1), R"(5::/navi:{"args":[{"type":"select"}],"name":"msg"})");
}

TEST_F(RelayHubTest, DropsMalformedInputWithALogLineAndNoAnswer)
{
    Pair();
    // Each frame breaks the accepted shape in a different way, for example strokes [1,2,3] with
    // intervals [0]: the accepted penwork above has two intervals for four stroke numbers, and a
    // stroke of -2 is refused although -1 passes.
    const char* frames[] = {
        "",
        "hello",
        "9::",
        "5::/navi:{",
        "5::/navi:[1,2]",
        "5::/navi:{\"name\":5,\"args\":[]}",
        "5::/navi:{\"name\":\"msg\",\"args\":{}}",
        "5::/other:{\"name\":\"msg\",\"args\":[{\"type\":\"select\"}]}",
        "5:::{\"name\":\"msg\",\"args\":[{\"type\":\"select\"}]}",
        "5::/navi:{\"name\":\"msg\",\"args\":[]}",
        "5::/navi:{\"name\":\"msg\",\"args\":[{\"type\":\"Select\"}]}",
        "5::/navi:{\"name\":\"msg\",\"args\":[{\"type\":\"guest_status\",\"online\":false}]}",
        "5::/navi:{\"name\":\"msg\",\"args\":[{\"type\":\"commit\",\"value\":\"delete\"}]}",
        "5::/navi:{\"name\":\"msg\",\"args\":[{\"type\":\"penwork\",\"width\":0,\"height\":300,\"strokes\":[],\"intervals\":[]}]}",
        "5::/navi:{\"name\":\"msg\",\"args\":[{\"type\":\"penwork\",\"width\":300,\"height\":300,\"strokes\":[1,2,3],\"intervals\":[0]}]}",
        "5::/navi:{\"name\":\"msg\",\"args\":[{\"type\":\"penwork\",\"width\":300,\"height\":300,\"strokes\":[1,2],\"intervals\":[]}]}",
        "5::/navi:{\"name\":\"msg\",\"args\":[{\"type\":\"penwork\",\"width\":300,\"height\":300,\"strokes\":[1.5,2],\"intervals\":[0]}]}",
        "5::/navi:{\"name\":\"msg\",\"args\":[{\"type\":\"penwork\",\"width\":300,\"height\":300,\"strokes\":[\"1\",2],\"intervals\":[0]}]}",
        "5::/navi:{\"name\":\"msg\",\"args\":[{\"type\":\"penwork\",\"width\":300,\"height\":300,\"strokes\":[-2,2],\"intervals\":[0]}]}",
        "5::/navi:{\"name\":\"msg\",\"args\":[{\"type\":\"select\"}]} trailing",
        "5::/navi:{\"name\":\"msg\",\"name\":\"msg\",\"args\":[]}",
        "5::/navi:{\"name\":\"launch\",\"args\":[]}",
        "4:::{\"a\":1}",
        "1::/elsewhere",
    };
    for (const char* frame : frames) {
        SCOPED_TRACE(frame);
        const size_t sent = sink.sent.size();
        const size_t logged = warnings.size();
        hub.Frame(2, frame, now);
        EXPECT_EQ(sink.sent.size(), sent);
        // Every bad frame is dropped with no reply and exactly one warning line.
        EXPECT_EQ(warnings.size(), logged + 1);
    }
    // 5000 levels of nested arrays; the checks below require only that the hub keeps the pair
    // intact, closes nothing and forwards nothing.
    const std::string deep = "5::/navi:" + std::string(5000, '[') + std::string(5000, ']');
    hub.Frame(2, deep, now);
    EXPECT_TRUE(hub.RoomHasPhone(Sid(1)));
    EXPECT_TRUE(sink.closed.empty());
    EXPECT_EQ(hub.ForwardedCount(), 0u);
}

TEST_F(RelayHubTest, BoundsStrokeRequests)
{
    Pair();
    // penwork(n) builds n stroke pairs "1,2" with n intervals of 0, so penwork(2) gives strokes
    // [1,2,1,2] and intervals [0,0].
    auto penwork = [](int pairs) {
        std::string s = R"({"name":"msg","args":[{"type":"penwork","width":300,"height":300,"strokes":[)";
        std::string t;
        for (int i = 0; i < pairs; ++i) {
            s += i ? ",1,2" : "1,2";
            t += i ? ",0" : "0";
        }
        return s + "],\"intervals\":[" + t + "]}]}";
    };
    // 32768 pairs are forwarded and 32769 are not, so the bound sits exactly at 32768 pairs.
    Emit(2, penwork(32768));
    EXPECT_EQ(hub.ForwardedCount(), 1u);
    Emit(2, penwork(32769));
    EXPECT_EQ(hub.ForwardedCount(), 1u);
}

TEST_F(RelayHubTest, RateLimitsAFloodingPhone)
{
    Pair();
    // All 1000 arrive at the same instant, and only 200 get through under the default limits.
    for (int i = 0; i < 1000; ++i)
        Emit(2, R"({"name":"msg","args":[{"type":"select"}]})");
    EXPECT_EQ(hub.ForwardedCount(), 200u);
    // One second later the allowance has refilled at least enough for one more message.
    now += std::chrono::seconds(1);
    Emit(2, R"({"name":"msg","args":[{"type":"select"}]})");
    EXPECT_EQ(hub.ForwardedCount(), 201u);
}

TEST_F(RelayHubTest, PassesTheDesktopsPingToItsPhoneOnly)
{
    Connect(1);
    Emit(1, R"({"name":"create","args":[")" + Sid(1) + R"(",null]})");
    const size_t before = sink.sent.size();
    Emit(1, R"({"name":"ping","args":["1"]})");
    // A ping with no phone in the room is dropped quietly, without even a warning.
    EXPECT_EQ(sink.sent.size(), before) << "no phone yet: nothing to send";
    EXPECT_TRUE(warnings.empty());

    Connect(2);
    Emit(2, R"({"name":"join","args":[")" + Sid(1) + R"("]})");
    Emit(1, R"({"name":"ping","args":["17"]})");
    // The desktop's ping reaches the phone with its argument unchanged.
    EXPECT_EQ(sink.Last(2), R"(5::/navi:{"args":["17"],"name":"ping"})");

    const struct {
        ConnId from;
        const char* args;
    } refused[] = {
        {2, R"(["1"])"},  // a phone may not ping the desktop
        {3, R"(["1"])"},  // nor a connection without a room
        {1, R"([])"},
        {1, R"([1])"},
        {1, R"(["a","b"])"},
        {1, R"(["0123456789012345678901234567890123456789012345678901234567890123456789"])"},
    };
    // Connection 3 is connected but in no room, for the second refused row.
    Connect(3);
    for (const auto& row : refused) {
        SCOPED_TRACE(row.args);
        const size_t sent = sink.sent.size();
        const size_t logged = warnings.size();
        // Each row below gives no frame and one warning: the wrong sender, no room, no argument, a
        // number, two arguments, and a 70-character string.
        Emit(row.from, std::string(R"({"name":"ping","args":)") + row.args + "}");
        EXPECT_EQ(sink.sent.size(), sent);
        EXPECT_EQ(warnings.size(), logged + 1);
    }
}

TEST_F(RelayHubTest, GivesTheDesktopsInkColourToItsPhoneNowAndOnJoining)
{
    Connect(1);
    Emit(1, R"({"name":"create","args":[")" + Sid(1) + R"(",null]})");
    // The colour is # followed by six hex digits; mixed case is accepted and passed on as written.
    Emit(1, R"({"name":"ink","args":[")" + Sid(1) + R"(","#1a2B3c"]})");
    Connect(2);
    Emit(2, R"({"name":"join","args":[")" + Sid(1) + R"("]})");
    const auto joined = sink.To(2);
    ASSERT_GE(joined.size(), 2u);
    // The stored colour goes to a new phone as the frame right after "joined".
    EXPECT_EQ(joined.back(), R"(5::/navi:{"args":["#1a2B3c"],"name":"ink"})") << "right after joined";
    Emit(1, R"({"name":"ink","args":[")" + Sid(1) + R"(","#ff0000"]})");
    EXPECT_EQ(sink.Last(2), R"(5::/navi:{"args":["#ff0000"],"name":"ink"})");
    EXPECT_TRUE(warnings.empty());

    const struct {
        ConnId from;
        std::string args;
    } refused[] = {
        {2, R"([")" + Sid(1) + R"(","#000000"])"},  // the phone may not set it
        {1, R"(["otherroom","#000000"])"},
        {1, R"([")" + Sid(1) + R"(","red"])"},
        {1, R"([")" + Sid(1) + R"(","#12345g"])"},
        {1, R"([")" + Sid(1) + R"(",16711680])"},
        {1, R"([")" + Sid(1) + R"("])"},
    };
    for (const auto& row : refused) {
        SCOPED_TRACE(row.args);
        const size_t sent = sink.sent.size();
        const size_t logged = warnings.size();
        // Refused: a phone sender, another room's id, a colour name, a non-hex digit, a number,
        // and a missing colour.
        Emit(row.from, R"({"name":"ink","args":)" + row.args + "}");
        EXPECT_EQ(sink.sent.size(), sent);
        EXPECT_EQ(warnings.size(), logged + 1);
    }
}

TEST_F(RelayHubTest, SendsHeartbeatsAndClosesSilentConnections)
{
    Connect(1);
    Connect(2);
    Emit(2, R"({"name":"create","args":[")" + Sid(2) + R"(",null]})");
    // 25 seconds in, Tick sends heartbeats to both connections; only connection 2 has sent
    // anything since connecting.
    now += std::chrono::seconds(25);
    hub.Frame(2, "2::", now);
    hub.Tick(now);
    EXPECT_EQ(sink.Last(1), "2::");
    EXPECT_EQ(sink.Last(2), "2::");
    now += std::chrono::seconds(61);
    hub.Frame(2, "2::", now);
    hub.Tick(now);
    // Connection 1 has been silent for 86 s since connecting, while connection 2 sent heartbeats
    // and stays open.
    EXPECT_TRUE(sink.closed.count(1)) << "silent for 86 s";
    EXPECT_FALSE(sink.closed.count(2));
}

TEST_F(RelayHubTest, HeartbeatsAloneDoNotKeepAConnection)
{
    Pair();
    Connect(3);
    Emit(3, R"({"name":"create","args":[")" + Sid(3) + R"(",null]})");
    // Runs 31 simulated seconds, with heartbeats from connections 1, 2 and 3 at seconds 1, 6, …,
    // 31 and a Tick every second.
    for (int s = 0; s < 31; ++s) {
        now += std::chrono::seconds(1);
        if (s % 5 == 0)
            for (ConnId id : {1, 2, 3})
                hub.Frame(id, "2::", now);
        hub.Tick(now);
    }
    EXPECT_FALSE(sink.closed.count(2)) << "a phone in a room";
    EXPECT_FALSE(sink.closed.count(3)) << "a desktop with its room";
    Connect(4);
    now += std::chrono::seconds(31);
    // Connection 4 belongs to no room and sends only a heartbeat, so at 31 s it is closed although
    // it was not silent.
    hub.Frame(4, "2::", now);
    hub.Tick(now);
    EXPECT_TRUE(sink.closed.count(4)) << "only heartbeats and no room for 31 s";
    // Advances past the default heartbeatsOnly limit; even a desktop with a room is closed when it
    // sends nothing but heartbeats for that long.
    now += RelayHub::Limits{}.heartbeatsOnly;
    hub.Frame(3, "2::", now);
    hub.Tick(now);
    EXPECT_TRUE(sink.closed.count(3)) << "only heartbeats for an hour";
}

TEST_F(RelayHubTest, SettlesWhatAFrameMayBeBeforeReadingIt)
{
    Pair();
    Connect(3);
    // The limit depends on the role: desktops and roomless connections get the small limit, and a
    // phone in a room gets the larger one.
    EXPECT_EQ(hub.FrameLimit(1), RelayHub::kSmallFrameBytes);
    EXPECT_EQ(hub.FrameLimit(2), RelayHub::kPhoneFrameBytes);
    EXPECT_EQ(hub.FrameLimit(3), RelayHub::kSmallFrameBytes);
    // A pad of kSmallFrameBytes alone makes any small-role event frame too large.
    const std::string pad(RelayHub::kSmallFrameBytes, 'x');
    const struct {
        ConnId from;
        std::string event;
        const char* line;
    } rows[] = {
        {3, R"({"name":"create","args":[")" + pad + R"("]})", "frame too large for the connection's role"},
        {1, R"({"name":"ping","args":[")" + pad + R"("]})", "frame too large for the connection's role"},
        {2, R"({"name":"launch","args":[")" + pad + R"("]})", "large event"},
        {2, R"({"args":[{"type":"select"}],"name":"launch"})", "unknown event"},
        {3, R"({"name":"msg","args":[{"type":"select"}]})", "msg from a connection that joined no room"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.line);
        const size_t logged = warnings.size();
        Emit(row.from, row.event);
        ASSERT_EQ(warnings.size(), logged + 1);
        EXPECT_NE(warnings.back().find(row.line), std::string::npos) << warnings.back();
    }
    EXPECT_TRUE(sink.closed.empty());
    EXPECT_EQ(hub.ForwardedCount(), 0u);
}

TEST_F(RelayHubTest, ClosesOffendersAndSaysWhy)
{
    // A burst of 10 and 1 frame per second; for example, 60 frames at one instant exceed the burst
    // by 50, which is floodCloseAfter.
    RelayHub::Limits limits;
    limits.frameBurst = 10;
    limits.frameRatePerSecond = 1;
    limits.floodCloseAfter = 50;
    using Clock = RelayHub::Clock;
    struct Case {
        const char* name;
        std::function<void(RelayHub&, Clock::time_point&)> act;
        const char* offence;  // nullptr: stays open
        // Each case expects at most this many warning lines.
        size_t maxWarnings = 2;  // a flood must not become a flood of log lines
    };
    const Case cases[] = {
        {"frames over the rate", [](RelayHub& h, Clock::time_point& t) {
             for (int i = 0; i < 60; ++i)
                 h.Frame(1, "1::/navi", t);
         }, "it keeps sending over its rate"},
        {"heartbeats ten a second", [](RelayHub& h, Clock::time_point& t) {
             for (int i = 0; i < 20; ++i, t += std::chrono::milliseconds(100))
                 h.Frame(1, "2::", t);
         }, "it floods heartbeats"},
        {"heartbeats at a client's pace, three at once after a stall", [](RelayHub& h, Clock::time_point& t) {
             // Two minutes of heartbeats every 5 s and then three at once: a client's pace after a
             // stall, which must not close the connection.
             for (int i = 0; i < 24; ++i, t += std::chrono::seconds(5))
                 h.Frame(1, "2::", t);
             for (int i = 0; i < 3; ++i)
                 h.Frame(1, "2::", t);
         }, nullptr},
        {"room ids guessed", [](RelayHub& h, Clock::time_point& t) {
             // As many refused joins as the default maxFailedJoins; the case allows one warning
             // per join plus one more.
             for (unsigned i = 0; i < RelayHub::Limits{}.maxFailedJoins; ++i)
                 h.Frame(1, R"(5::/navi:{"name":"join","args":["NoSuchRoom_0123456789abcd"]})", t);
         }, "too many refused joins", RelayHub::Limits{}.maxFailedJoins + 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Recorder recorder;
        // A fresh hub and recorder per case, so offences and closes from one case cannot leak into
        // the next.
        RelayHub strict(recorder, limits);
        Clock::time_point t = now;
        strict.Opened(1, Sid(1), t);
        strict.Frame(1, "1::/navi", t);
        // Drops the setup's warnings so only the act's lines are counted.
        warnings.clear();
        c.act(strict, t);
        EXPECT_EQ(recorder.closed.count(1), c.offence ? 1u : 0u);
        // Compares the recorded offence text, or an empty string when none was recorded, with the
        // expected text.
        EXPECT_EQ(recorder.offences.count(1) ? recorder.offences[1] : std::string(), c.offence ? c.offence : "");
        EXPECT_LE(warnings.size(), c.maxWarnings);
    }
}

TEST(RandomId, IsLongRandomAndInTheHandshakeCharacterSet)
{
    std::set<std::string> seen;
    for (int i = 0; i < 1000; ++i) {
        // Each id must be 24 characters and well-formed, and the set confirms that all 1000 are
        // distinct.
        const std::string id = RandomId::Make();
        EXPECT_EQ(id.size(), 24u);
        EXPECT_TRUE(RandomId::IsWellFormed(id)) << id;
        seen.insert(id);
    }
    EXPECT_EQ(seen.size(), 1000u);
    EXPECT_FALSE(RandomId::IsWellFormed("a.b"));
    EXPECT_FALSE(RandomId::IsWellFormed(""));
}

} // namespace
