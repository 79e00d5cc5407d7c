// Phone requests: frame to queue, queue to dispatcher, strokes onto GLYPH_CELL.
#include "host/Log.h"
#include "link/DispatchCloudRequest.h"
#include "link/ILinkRequestSink.h"
#include "link/LinkQueue.h"
#include "sio/EventDispatch.h"
#include "sio/JsonText.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <sstream>
#include <thread>

namespace {

// Records every action as one text line.
class RecordingSink : public ILinkRequestSink {
public:
    // calls lists sink actions in order, as names. strokes keeps each AddStrokes argument so tests
    // can read decoded coordinates. Idle-timer restarts are only counted, so they never appear in
    // calls.
    std::vector<std::string> calls;
    std::vector<InkStrokeList> strokes;
    int idleRestarts = 0;

    void AddStrokes(const InkStrokeList& list) override
    {
        strokes.push_back(list);
        calls.push_back("AddStrokes");
    }
    void CommitGlyph() override { calls.push_back("CommitGlyph"); }
    void KeySpace() override { calls.push_back("KeySpace"); }
    void KeyLineBreak() override { calls.push_back("KeyLineBreak"); }
    void KeyDelete() override { calls.push_back("KeyDelete"); }
    void CopyAndSend() override { calls.push_back("CopyAndSend"); }
    // Records two distinct names so table rows can tell the online and offline notices apart.
    void SetGuestOnline(bool online) override { calls.push_back(online ? "GuestOnline" : "GuestOffline"); }
    void RestartGuestIdleTimer() override { ++idleRestarts; }
};

// Collects log lines as "level text".
class LogCapture {
public:
    LogCapture()
    {
        // Installs a process-wide observer for this object's lifetime. The mutex is needed because
        // lines can arrive from another thread while Lines() copies them. Wide text is narrowed
        // one character at a time, which is faithful only for ASCII.
        qn::SetLogObserverForTesting([this](int level, const std::wstring& module, const std::wstring& text) {
            EXPECT_EQ(module, L"Quillnote");
            std::lock_guard lock(mutex_);
            lines_.push_back(std::to_string(level) + " " + std::string(text.begin(), text.end()));
        });
    }
    // Clears the observer, so no later log line reaches a destroyed capture.
    ~LogCapture() { qn::SetLogObserverForTesting({}); }
    std::vector<std::string> Lines()
    {
        std::lock_guard lock(mutex_);
        return lines_;
    }
    // Lines without the two timing lines every dispatch starts with.
    std::vector<std::string> Outcome()
    {
        std::vector<std::string> out;
        for (const std::string& l : Lines())
            if (l.find("StartTime(") == std::string::npos)
                out.push_back(l);
        return out;
    }

private:
    std::mutex mutex_;
    std::vector<std::string> lines_;
};

// A stroke becomes "[(x,y,t)...]", an empty list becomes "", and nullopt becomes "none". This lets
// rows tell a decoded empty list apart from a refused request.
std::string Show(const std::optional<InkStrokeList>& list)
{
    if (!list)
        return "none";
    std::ostringstream out;
    for (const InkStroke& s : *list) {
        out << "[";
        for (const InkPoint& p : s)
            out << "(" << p.x << "," << p.y << "," << p.t << ")";
        out << "]";
    }
    return out.str();
}

// Fails the test if the text itself is not accepted as JSON, so every decoding row must be valid
// JSON and exercises DecodePenwork only.
std::optional<InkStrokeList> Decode(const std::string& json)
{
    Json::Value v;
    EXPECT_TRUE(sio::JsonText::Parse(json, v, sio::Acceptance::Client)) << json;
    return DecodePenwork(v);
}

// Nested(3) gives "[[[]]]". The dispatch table uses depth 5000 and expects the parser to refuse it
// as bad JSON.
std::string Nested(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

} // namespace

TEST(PenworkDecoding, Table)
{
    struct Row {
        const char* json;
        const char* strokes;  // Show() of the result
    };
    // Holds kMaxPenworkPairs + 1 coordinate pairs plus the final pen-up pair, so it is over the
    // pair limit and its row expects "none".
    const std::string many = [] {
        std::string s = R"({"width":608,"height":608,"intervals":[],"strokes":[)";
        for (std::size_t i = 0; i < kMaxPenworkPairs + 1; ++i)
            s += "1,1,";
        return s + "-1,0]}";
    }();
    // Sizes scale points onto 608: width 304 gives a factor of 2, so (10,20) becomes (20,40).
    // intervals is indexed by pair position, pen-ups included. The pair -1,0 closes a stroke, and
    // two pen-ups in a row give an empty stroke.
    const Row rows[] = {
        {R"({"width":304,"height":304,"strokes":[10,20,30,40,-1,0],"intervals":[0,16,0]})", "[(20,40,0)(60,80,16)]"},
        // Points after the last pen-up are dropped.
        {R"({"width":304,"height":304,"strokes":[10,20,30,40],"intervals":[0,16]})", ""},
        {R"({"width":304,"height":304,"strokes":[1,2,-1,0,-1,0,3,4,-1,0],"intervals":[5,0,0,6,0]})",
         "[(2,4,5)][][(6,8,6)]"},
        {R"({"width":304,"height":304,"strokes":[],"intervals":[]})", ""},
        // No size: every point lands on (0, 0). A zero size likewise.
        {R"({"strokes":[100,200,-1,0],"intervals":[3,0]})", "[(0,0,3)]"},
        {R"({"width":304,"strokes":[100,200,-1,0],"intervals":[3,0]})", "[(0,0,3)]"},
        {R"({"width":0,"height":0,"strokes":[100,200,-1,0],"intervals":[3,0]})", "[(0,0,3)]"},
        // Short intervals read as 0.
        {R"({"width":608,"height":608,"strokes":[1,2,3,4,-1,0],"intervals":[7]})", "[(1,2,7)(3,4,0)]"},
        // Single precision: 608/300 as float times 150 rounds up to 304.
        {R"({"width":300,"height":300,"strokes":[150,75,-1,0],"intervals":[1,0]})", "[(304,152,1)]"},
        // Truncation toward zero, negatives and outside the cell kept.
        {R"({"width":400,"height":400,"strokes":[-3,1000,-1,0],"intervals":[0,0]})", "[(-4,1520,0)]"},
        // Odd length: the lone x pairs with y = 0 and stays unfinished.
        {R"({"width":608,"height":608,"strokes":[5,6,-1,0,9],"intervals":[1,2,3]})", "[(5,6,1)]"},
        // Wrong types read as 0, fractions truncate, huge values saturate.
        {R"({"width":"a","height":608,"strokes":[1,1,-1,0],"intervals":[0,0]})", "[(0,0,0)]"},
        {R"({"width":608,"height":608,"strokes":["x",null,10.9,true,-1,0],"intervals":[{},1e30,0]})",
         "[(0,0,0)(10,1,2147483647)]"},
        {R"({"width":1,"height":1,"strokes":[1e12,-1e12,-1,0],"intervals":[-5,0]})",
         "[(2147483647,-2147483648,-5)]"},
        {R"({"width":608,"height":608,"strokes":[-1,0.5,-1,0],"intervals":[0,0]})", "[][]"},
        // Nothing to hand over without both arrays.
        {R"({"width":304,"height":304,"intervals":[0]})", "none"},
        {R"({"width":304,"height":304,"strokes":[1,2,-1,0]})", "none"},
        {R"({"strokes":{"0":1},"intervals":[]})", "none"},
        {many.c_str(), "none"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(Show(Decode(row.json)), row.strokes) << row.json;
}

TEST(DispatchCloudRequest, Table)
{
    // log holds the expected capture lines after Outcome() drops the two timing lines. 32 is the
    // level of accepted requests and 64 the level of refused ones.
    struct Row {
        std::string json;
        std::vector<std::string> calls;
        std::vector<std::string> log;  // without the two StartTime lines
    };
    // The type is matched case-sensitively. A penwork request without both arrays, a commit with
    // an unknown or non-string value, and a guest_status without a boolean online are all logged
    // as ordinary requests but make no sink call. The width/height line appears only when a size
    // is given.
    const std::vector<Row> rows{
        {R"({"type":"penwork","width":304,"height":304,"strokes":[10,20,-1,0],"intervals":[0,0]})",
         {"AddStrokes"},
         {"32 width = 304, height = 304",
          R"(32 WLAN request : {"type":"penwork","width":304,"height":304,"strokes":[10,20,-1,0],"intervals":[0,0]})"}},
        {R"({"type":"penwork","strokes":[],"intervals":[]})",
         {"AddStrokes"},
         {R"(32 WLAN request : {"type":"penwork","strokes":[],"intervals":[]})"}},
        {R"({"type":"penwork"})", {}, {R"(32 WLAN request : {"type":"penwork"})"}},
        {R"({"type":"Penwork"})", {}, {R"(64 WLAN request - Unknown type : {"type":"Penwork"})"}},
        {R"({"type":"commit","value":"space"})", {"KeySpace"}, {R"(32 WLAN request : {"type":"commit","value":"space"})"}},
        {R"({"type":"commit","value":"enter"})", {"KeyLineBreak"}, {R"(32 WLAN request : {"type":"commit","value":"enter"})"}},
        {R"({"type":"commit","value":"backspace"})", {"KeyDelete"}, {R"(32 WLAN request : {"type":"commit","value":"backspace"})"}},
        {R"({"type":"commit","value":"submit"})", {"CopyAndSend"}, {R"(32 WLAN request : {"type":"commit","value":"submit"})"}},
        {R"({"type":"commit","value":"tab"})", {}, {R"(32 WLAN request : {"type":"commit","value":"tab"})"}},
        {R"({"type":"commit","value":5})", {}, {R"(32 WLAN request : {"type":"commit","value":5})"}},
        {R"({"type":"commit"})", {}, {R"(32 WLAN request : {"type":"commit"})"}},
        {R"({"type":"select"})", {"CommitGlyph"}, {R"(32 WLAN request : {"type":"select"})"}},
        {R"({"type":"guest_status","online":true})", {"GuestOnline"}, {R"(32 WLAN request : {"type":"guest_status","online":true})"}},
        {R"({"type":"guest_status","online":false})", {"GuestOffline"}, {R"(32 WLAN request : {"type":"guest_status","online":false})"}},
        {R"({"type":"guest_status","online":"true"})", {}, {R"(32 WLAN request : {"type":"guest_status","online":"true"})"}},
        {R"({"type":"guest_status"})", {}, {R"(32 WLAN request : {"type":"guest_status"})"}},
        {R"({"type":5})", {}, {R"(64 WLAN request - Unknown type : {"type":5})"}},
        {"null", {}, {"64 WLAN request - Bad request, type required : null"}},
        {"[1,2]", {}, {"64 WLAN request - Bad request, type required : [1,2]"}},
        {"\"select\"", {}, {"64 WLAN request - Bad request, type required : \"select\""}},
        {R"({"value":"space"})", {}, {R"(64 WLAN request - Bad request, type required : {"value":"space"})"}},
        {R"({"type":"select")", {}, {R"(64 WLAN request - Bad Json string : {"type":"select")"}},
        {"", {}, {"64 WLAN request - Bad Json string : "}},
        {Nested(5000), {}, {"64 WLAN request - Bad Json string : " + Nested(5000)}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.json.substr(0, 80));
        // A fresh capture and sink per row keep each row's calls and lines separate.
        LogCapture log;
        RecordingSink sink;
        DispatchCloudRequest(CloudRequest{"2024-01-02 03:04:05.006", row.json}, sink);
        EXPECT_EQ(sink.calls, row.calls);
        EXPECT_EQ(log.Outcome(), row.log);
        const std::vector<std::string> lines = log.Lines();
        ASSERT_GE(lines.size(), 2u);
        // The first timing line echoes the received-time text. The second holds the processing
        // time, which changes per run, so only its prefix and a 23-character value are checked; 23
        // is the length of "2024-01-02 03:04:05.006".
        EXPECT_EQ(lines[0], "32 StartTime(T1):ReceiveCloudRequest:2024-01-02 03:04:05.006");
        EXPECT_EQ(lines[1].rfind("32 StartTime(T2):ProcessCloudRequest:", 0), 0u);
        EXPECT_EQ(lines[1].size(), std::string("32 StartTime(T2):ProcessCloudRequest:").size() + 23);
    }
}

// Each drain takes exactly one request in arrival order. The unparsable third request is consumed
// without a sink call, so the call count stays at 2 on that tick. The idle timer restarts for
// every request taken, but not when the queue is empty.
TEST(LinkQueueDrain, OneRequestPerTickInArrivalOrder)
{
    LinkQueue queue;
    RecordingSink sink;
    const char* requests[] = {R"({"type":"commit","value":"space"})", R"({"type":"select"})", "{bad",
                              R"({"type":"commit","value":"enter"})", R"({"type":"guest_status","online":false})"};
    for (const char* r : requests)
        ASSERT_TRUE(queue.Append(r, sio::EventDispatch::LocalTimeText()));

    const std::vector<std::string> expected{"KeySpace", "CommitGlyph", "KeyLineBreak", "GuestOffline"};
    const std::vector<std::size_t> callsAfterTick{1, 2, 2, 3, 4};
    for (std::size_t tick = 0; tick < 5; ++tick) {
        EXPECT_TRUE(DrainOneCloudRequest(queue, sink));
        EXPECT_EQ(queue.Size(), 4 - tick);
        EXPECT_EQ(sink.calls.size(), callsAfterTick[tick]);
        EXPECT_EQ(sink.idleRestarts, int(tick + 1));  // every request, the bad one too
    }
    EXPECT_EQ(sink.calls, expected);
    EXPECT_FALSE(DrainOneCloudRequest(queue, sink));
    EXPECT_EQ(sink.idleRestarts, 5);
}

TEST(LinkQueueDrain, NetworkThreadAppendsWhileTheUiThreadDrains)
{
    LinkQueue queue;
    RecordingSink sink;
    // The listener only appends to the queue, so all decoding and sink calls happen on the
    // draining thread.
    sio::EventDispatch::Listeners listeners{{"msg", [&](const std::string& json, const std::string& at) { queue.Append(json, at); }}};
    constexpr int kCount = 500;
    // Each frame carries one penwork event whose single point has x = i. With width 608 the scale
    // is 1, so the drained x values reveal the arrival order.
    std::thread network([&] {
        for (int i = 0; i < kCount; ++i)
            sio::EventDispatch::Dispatch(R"(5::/navi:{"name":"msg","args":[{"type":"penwork","width":608,"height":608,"strokes":[)" +
                                  std::to_string(i) + R"(,0,-1,0],"intervals":[0,0]}]})",
                              listeners, sio::EventDispatch::LocalTimeText());
    });
    LogCapture quiet;
    // Busy-drains until all kCount stroke lists have arrived; DrainOneCloudRequest returns false
    // while the queue is momentarily empty.
    while (sink.strokes.size() < std::size_t(kCount))
        DrainOneCloudRequest(queue, sink);
    network.join();
    for (int i = 0; i < kCount; ++i)
        ASSERT_EQ(sink.strokes[i][0][0].x, i);
}

// A full queue refuses the next request and logs it at level 64 with that request's received-time
// text.
TEST(LinkQueue, RefusesBeyondItsBoundAndClears)
{
    LogCapture log;
    LinkQueue queue;
    for (std::size_t i = 0; i < LinkQueue::kMaxPending; ++i)
        ASSERT_TRUE(queue.Append("{}", "t"));
    EXPECT_FALSE(queue.Append("{}", "t"));
    EXPECT_EQ(queue.Size(), LinkQueue::kMaxPending);
    EXPECT_EQ(log.Lines(), std::vector<std::string>{"64 WLAN request - Queue full, dropped : t"});
    queue.Clear();
    EXPECT_TRUE(queue.Empty());
    // TakeFront on an empty queue yields a value that tests false.
    EXPECT_FALSE(queue.TakeFront());
    // The byte bound holds as well.
    const std::string big(LinkQueue::kMaxPendingBytes / 2, 'x');
    // Two requests of half of kMaxPendingBytes do not both fit. Taking one out makes room again,
    // so the byte count goes down when an entry is taken.
    EXPECT_TRUE(queue.Append(big, "t"));
    EXPECT_FALSE(queue.Append(big, "t"));
    EXPECT_TRUE(queue.TakeFront());
    EXPECT_TRUE(queue.Append(big, "t"));
}
