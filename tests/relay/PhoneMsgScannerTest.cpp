// The scanner against the JSON tree it stands in for: every frame goes through
// a room with the scanner and through one without it, and both must send the
// same frames, log the same lines and count the same drops.
#include "relay/PhoneMsgScanner.h"
#include "relay/PhoneRequest.h"
#include "relay/RelayHub.h"
#include "relay/RelayLog.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace qn::relay;

namespace {

// Stands in for the network and records, in order, each frame sent and each connection closed, so
// two runs can be compared.
struct Recorder : RelaySink {
    std::vector<std::pair<ConnId, std::string>> sent;
    std::vector<ConnId> closed;
    void Send(ConnId conn, const std::string& frame) override { sent.emplace_back(conn, frame); }
    void Close(ConnId conn) override { closed.push_back(conn); }
};

// The defaulted == compares every member, so two runs match only with the same frames, closes, log
// lines in order and counts.
struct Outcome {
    std::vector<std::pair<ConnId, std::string>> sent;
    std::vector<ConnId> closed;
    std::vector<std::string> log;
    unsigned long long forwarded = 0;
    unsigned long long dropped = 0;
    bool operator==(const Outcome&) const = default;
};

// Gives each connection its own session id built from its number.
std::string Sid(ConnId id)
{
    return "sid" + std::to_string(id) + "_abcdefghijklmnopqrst";
}

// Desktop 1 with its room and phone 2 in it; then the phone's frames.
Outcome RunRoom(bool fast, const std::vector<std::string>& phoneFrames, RelayHub::Limits limits = {})
{
    Outcome outcome;
    RelayLog::SetObserver([&](RelayLog::Level level, const std::string& text) {
        outcome.log.push_back((level == RelayLog::Warning ? "W " : "I ") + text);
    });
    Recorder sink;
    // Each run gets a fresh hub, so no state passes between the two paths.
    RelayHub hub(sink, limits);
    // fast chooses whether the hub uses the scanner. With false, every frame goes through the JSON
    // tree.
    hub.SetFastPath(fast);
    const auto now = RelayHub::Clock::time_point() + std::chrono::hours(1);
    // Connection 1 is the desktop and 2 the phone. Each opens with its session id and then a
    // "1::/navi" frame.
    for (ConnId id : {1, 2}) {
        hub.Opened(id, Sid(id), now);
        hub.Frame(id, "1::/navi", now);
    }
    // The desktop creates a room under its own session id, and the phone joins it by that id.
    hub.Frame(1, R"(5::/navi:{"name":"create","args":[")" + Sid(1) + R"(",null]})", now);
    hub.Frame(2, R"(5::/navi:{"name":"join","args":[")" + Sid(1) + R"("]})", now);
    // Setup traffic and setup log lines are cleared, so the outcome holds only what the phone's
    // frames caused.
    sink.sent.clear();
    outcome.log.clear();
    // DroppedCount is a running total for the hub, so the drops from setup are subtracted.
    const auto before = hub.DroppedCount();
    for (const std::string& frame : phoneFrames)
        hub.Frame(2, frame, now);
    // The observer is removed before returning, since it refers to this call's outcome.
    RelayLog::SetObserver({});
    outcome.sent = sink.sent;
    outcome.closed = sink.closed;
    outcome.forwarded = hub.ForwardedCount();
    outcome.dropped = hub.DroppedCount() - before;
    return outcome;
}

std::string Msg(const std::string& request)
{
    return R"({"name":"msg","args":[)" + request + "]}";
}

// Builds a penwork request with the given strokes and intervals, 300 by 200 unless size is given.
std::string Penwork(const std::string& strokes, const std::string& intervals, const std::string& size = R"("width":300,"height":200)")
{
    return R"({"type":"penwork",)" + size + R"(,"strokes":[)" + strokes + R"(],"intervals":[)" + intervals + "]}";
}

// n numbers "v,v,...".
std::string Repeat(const std::string& v, size_t n)
{
    // Repeat("9", 3) gives "9,9,9", with no comma before the first value.
    std::string text;
    for (size_t i = 0; i < n; ++i)
        text += (i ? "," : "") + v;
    return text;
}

// Unread: a large event the scanner does not take is dropped without being
// read into a tree at all (with a line of its own).
enum Path { Scanner, JsonTree, Unread };

struct Case {
    const char* what;
    std::string event;  // the event's JSON, after "5::/navi:"
    Path path;          // who decides
    // Whether the JSON tree forwards the event. It is checked against the reference run only.
    bool forwarded;
};

std::vector<Case> Cases()
{
    // kMaxPairs coordinate pairs with one interval each is the largest penwork accepted. The "too
    // many pairs" case adds one more pair and is dropped unread.
    const size_t maxPairs = PhoneRequest::kMaxPairs;
    // The cases come in three groups: events the scanner handles itself, valid events it leaves to
    // the JSON tree (including forms the tree's reader is lax about), and events both refuse.
    // "large and escaped" pads an escaped request past kSmallFrameBytes: the tree forwards it,
    // while the scanner run drops it unread.
    return {
        // What the phone page sends, and variations the scanner takes itself.
        {"page penwork", Msg(Penwork("10,20,30,40,-1,0", "0,16,0")), Scanner, true},
        {"empty strokes", Msg(Penwork("", "")), Scanner, true},
        {"bounds", Msg(Penwork("1000000,-1,-1,0", "360000,0", R"("width":100000,"height":1)")), Scanner, true},
        {"minus zero", Msg(Penwork("-0,5", "-0")), Scanner, true},
        {"white space", " {\n\"name\" : \"msg\" ,\t\"args\" : [ { \"type\" : \"penwork\" , \"width\" : 7 , \"height\" : 9 ,"
                        " \"strokes\" : [ 1 , 2 , -1 , 0 ] , \"intervals\" : [ 0 , 3 ] } ] }\r\n",
         Scanner, true},
        {"members in any order", R"({"args":[{"intervals":[4],"strokes":[3,2],"height":5,"type":"penwork","width":6}],"name":"msg"})",
         Scanner, true},
        {"plain extra members", Msg(R"({"seq":12,"type":"penwork","width":3,"height":3,"strokes":[],"intervals":[],"a":"b","c":true,"d":false,"e":null,"":-7})"),
         Scanner, true},
        {"most pairs", Msg(Penwork(Repeat("9", 2 * maxPairs), Repeat("1", maxPairs))), Scanner, true},
        {"select", Msg(R"({"type":"select"})"), Scanner, true},
        {"select with a sequence number", Msg(R"({"type":"select","seq":"41"})"), Scanner, true},
        {"select ignores a value", Msg(R"({"value":"none","type":"select"})"), Scanner, true},
        {"commit space", Msg(R"({"type":"commit","value":"space"})"), Scanner, true},
        {"commit enter", Msg(R"({"value":"enter","type":"commit"})"), Scanner, true},
        {"commit backspace", Msg(R"({"type":"commit","value":"backspace"})"), Scanner, true},
        {"commit submit", Msg(R"({"type":"commit","value":"submit","width":1})"), Scanner, true},

        // Valid, but in a form the scanner leaves to the JSON tree.
        {"fraction and exponent", Msg(Penwork("20.0,1e2", "3E0")), JsonTree, true},
        {"leading zero", Msg(Penwork("07,1", "0")), JsonTree, true},
        {"escaped type", Msg(R"({"type":"sel\u0065ct"})"), JsonTree, true},
        {"escaped key", Msg(R"({"typ\u0065":"select"})"), JsonTree, true},
        {"nested extra member", Msg(R"({"type":"select","meta":{"a":[1]}})"), JsonTree, true},
        {"fraction in an extra member", Msg(R"({"type":"select","t":0.5})"), JsonTree, true},
        {"non-ASCII extra member", Msg(R"({"type":"select","note":"字"})"), JsonTree, true},
        {"too many extra members", Msg(R"({"type":"select","a":1,"b":1,"c":1,"d":1,"e":1,"f":1,"g":1,"h":1,"i":1})"), JsonTree, true},
        {"second argument", R"({"name":"msg","args":[{"type":"select"},1]})", JsonTree, true},
        {"extra event member", R"({"name":"msg","args":[{"type":"select"}],"id":1})", JsonTree, true},
        {"width of another type on select", Msg(R"({"type":"select","width":"wide"})"), JsonTree, true},
        // The JSON reader is lax here; the request is written anew all the same.
        {"trailing comma in strokes", Msg(Penwork("1,2,", "0")), JsonTree, true},
        {"control character in a string", Msg("{\"type\":\"select\",\"a\":\"\x01\"}"), JsonTree, true},
        {"NUL after the event", Msg(R"({"type":"select"})") + std::string(1, '\0'), JsonTree, true},
        {"comment", Msg(R"({"type":"select"/*x*/})"), JsonTree, true},

        // Refused by both, with the JSON tree's log line.
        {"width zero", Msg(Penwork("", "", R"("width":0,"height":3)")), JsonTree, false},
        {"width too large", Msg(Penwork("", "", R"("width":100001,"height":3)")), JsonTree, false},
        {"width as text", Msg(Penwork("", "", R"("width":"3","height":3)")), JsonTree, false},
        {"height missing", Msg(Penwork("", "", R"("width":3)")), JsonTree, false},
        {"strokes missing", Msg(R"({"type":"penwork","width":3,"height":3,"intervals":[]})"), JsonTree, false},
        {"strokes not an array", Msg(R"({"type":"penwork","width":3,"height":3,"strokes":{},"intervals":[]})"), JsonTree, false},
        {"odd strokes", Msg(Penwork("1,2,3", "0")), JsonTree, false},
        {"interval missing", Msg(Penwork("1,2", "")), JsonTree, false},
        {"interval extra", Msg(Penwork("1,2", "0,0")), JsonTree, false},
        {"coordinate below -1", Msg(Penwork("-2,2", "0")), JsonTree, false},
        {"coordinate too large", Msg(Penwork("1000001,2", "0")), JsonTree, false},
        {"negative interval", Msg(Penwork("1,2", "-1")), JsonTree, false},
        {"interval too large", Msg(Penwork("1,2", "360001")), JsonTree, false},
        {"ten digits", Msg(Penwork("1000000000,2", "0")), JsonTree, false},
        {"coordinate true", Msg(Penwork("true,2", "0")), JsonTree, false},
        {"coordinate null", Msg(Penwork("null,2", "0")), JsonTree, false},
        {"too many pairs", Msg(Penwork(Repeat("9", 2 * maxPairs + 2), Repeat("1", maxPairs + 1))), Unread, false},
        {"large and escaped", Msg(R"({"type":"sel\u0065ct","pad":")" + std::string(RelayHub::kSmallFrameBytes, 'x') + "\"}"), Unread,
         true},
        {"commit with another key", Msg(R"({"type":"commit","value":"Space"})"), JsonTree, false},
        {"commit without a value", Msg(R"({"type":"commit"})"), JsonTree, false},
        {"commit with a number", Msg(R"({"type":"commit","value":5})"), JsonTree, false},
        {"type in other case", Msg(R"({"type":"Penwork"})"), JsonTree, false},
        {"forged guest status", Msg(R"({"type":"guest_status","online":true})"), JsonTree, false},
        {"no type", Msg(R"({"value":"space"})"), JsonTree, false},
        {"type as number", Msg(R"({"type":1})"), JsonTree, false},
        {"empty request", Msg("{}"), JsonTree, false},
        {"request not an object", Msg(R"("select")"), JsonTree, false},
        {"duplicate type", Msg(R"({"type":"select","type":"select"})"), JsonTree, false},
        {"duplicate extra member", Msg(R"({"type":"select","a":1,"a":1})"), JsonTree, false},
        {"duplicate name", R"({"name":"msg","name":"msg","args":[{"type":"select"}]})", JsonTree, false},
        {"no args", R"({"name":"msg"})", JsonTree, false},
        {"empty args", R"({"name":"msg","args":[]})", JsonTree, false},
        {"args an object", R"({"name":"msg","args":{"type":"select"}})", JsonTree, false},
        {"other event", R"({"name":"msgs","args":[{"type":"select"}]})", JsonTree, false},
        {"trailing text", Msg(R"({"type":"select"})") + " x", JsonTree, false},
        {"two values", Msg(R"({"type":"select"})") + "{}", JsonTree, false},
        {"cut short", Msg(R"({"type":"select"})").substr(0, 30), JsonTree, false},
    };
}

TEST(PhoneMsgScannerTest, SendsAndRefusesExactlyWhatTheJsonTreeDoes)
{
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.what);
        const std::string frame = "5::/navi:" + c.event;
        // The same frame goes through a run with the scanner and a run without it.
        const Outcome fast = RunRoom(true, {frame});
        const Outcome reference = RunRoom(false, {frame});
        // Unread cases are not compared with the reference. The scanner run forwards nothing and
        // logs one line about a large event.
        if (c.path == Unread) {
            EXPECT_EQ(fast.forwarded, 0u);
            ASSERT_EQ(fast.log.size(), 1u);
            EXPECT_NE(fast.log[0].find("large event"), std::string::npos) << fast.log[0];
        } else {
            // Otherwise the whole outcome must match, log lines included. On a mismatch, the first
            // log line of each run is printed.
            EXPECT_TRUE(fast == reference) << "scanner log: " << (fast.log.empty() ? "" : fast.log[0])
                                           << "\nreference log: " << (reference.log.empty() ? "" : reference.log[0]);
        }
        // The reference run either forwards or drops each case, exactly once.
        EXPECT_EQ(reference.forwarded, c.forwarded ? 1u : 0u);
        EXPECT_EQ(reference.dropped, c.forwarded ? 0u : 1u);
        // A fresh scanner on its own accepts only the Scanner cases and writes the request into
        // out.
        PhoneMsgScanner scanner;
        std::string out;
        EXPECT_EQ(scanner.Scan(c.event, out), c.path == Scanner);
        // The scanner's output, with the "5::/navi:" prefix added, must be the very frame the JSON
        // tree sent.
        if (c.path == Scanner && reference.sent.size() == 1) {
            EXPECT_EQ("5::/navi:" + out, reference.sent[0].second);
        }
    }
}

TEST(PhoneMsgScannerTest, WritesTheDesktopsFormOfEachRequest)
{
    // Each row shows the forwarded form: members in alphabetical order, no white space, seq left
    // out, and -0 written as 0.
    const struct {
        std::string event, forwarded;
    } rows[] = {
        {Msg(Penwork(" 10, 20 ,-1,-0 ", "0, 16")),
         R"({"args":[{"height":200,"intervals":[0,16],"strokes":[10,20,-1,0],"type":"penwork","width":300}],"name":"msg"})"},
        {Msg(R"({"seq":3,"type":"select"})"), R"({"args":[{"type":"select"}],"name":"msg"})"},
        {Msg(R"({"value":"backspace","type":"commit"})"), R"({"args":[{"type":"commit","value":"backspace"}],"name":"msg"})"},
    };
    for (const auto& row : rows) {
        const Outcome outcome = RunRoom(true, {"5::/navi:" + row.event});
        ASSERT_EQ(outcome.sent.size(), 1u) << row.event;
        // The request goes to connection 1, the desktop.
        EXPECT_EQ(outcome.sent[0], std::make_pair(ConnId(1), "5::/navi:" + row.forwarded));
    }
}

TEST(PhoneMsgScannerTest, ReusesItsBuffersAcrossRequests)
{
    // A short request after a long one must not carry any of the long one's points.
    PhoneMsgScanner scanner;
    std::string out;
    // One hundred pairs first, then a single pair. The second output must hold only 1,2 and
    // interval 3.
    ASSERT_TRUE(scanner.Scan(Msg(Penwork(Repeat("5", 200), Repeat("1", 100))), out));
    out.clear();
    ASSERT_TRUE(scanner.Scan(Msg(Penwork("1,2", "3")), out));
    EXPECT_EQ(out, R"({"args":[{"height":200,"intervals":[3],"strokes":[1,2],"type":"penwork","width":300}],"name":"msg"})");
}

TEST(PhoneMsgScannerTest, RateLimitAndOrderMatchTheJsonTree)
{
    // A burst past the bucket, mixing requests the scanner takes with ones it leaves.
    RelayHub::Limits limits;
    // A burst of 20 and one per second. All 30 frames arrive at the same instant, so nothing
    // refills: 20 pass and 10 are dropped.
    limits.phoneBurst = 20;
    limits.phoneRatePerSecond = 1;
    std::vector<std::string> frames;
    // Frames whose index divides by 3 write their coordinate as i.0, a fraction the scanner leaves
    // to the JSON tree. The two paths therefore take turns, and their counts and order must still
    // match the reference.
    for (int i = 0; i < 30; ++i)
        frames.push_back("5::/navi:" + (i % 3 ? Msg(Penwork(std::to_string(i) + ",1", "0")) : Msg(Penwork(std::to_string(i) + ".0,1", "0"))));
    const Outcome fast = RunRoom(true, frames, limits);
    const Outcome reference = RunRoom(false, frames, limits);
    EXPECT_TRUE(fast == reference);
    EXPECT_EQ(fast.forwarded, 20u);
    EXPECT_EQ(fast.dropped, 10u);
}

} // namespace
