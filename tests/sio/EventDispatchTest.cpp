// The client's receive path for one frame, and the event text it writes.
#include "sio/EventDispatch.h"
#include "sio/JsonText.h"
#include "sio/Packet.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <stdexcept>

namespace {

// Checks sio::EventDispatch::Dispatch on single frames against listeners named msg and notify, and
// then the text written for outgoing events and the local time stamp. The table expects a listener
// to be called only for a type-5 frame whose JSON is an object holding a string name that matches
// a listener and an args array. That listener gets the first argument as compact JSON with sorted
// keys, or null when args is empty. Dispatch's result says whether a listener was called, and a
// listener that throws counts as not called.
std::string Nested(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST(SioEventDispatch, FramesReachListenersOnlyWhenWellFormed)
{
    struct Row {
        std::string frame;
        std::string received;  // "" = no listener call
    };
    // An id between the colons, as in 5:7:, still dispatches; Nested(3000) yields 3000 brackets
    // deep, which must be rejected instead of delivered.
    const std::vector<Row> rows{
        {R"(5::/navi:{"name":"msg","args":[{"type":"select"}]})", R"(msg {"type":"select"})"},
        {R"(5:::{"name":"msg","args":[{"type":"select"}]})", R"(msg {"type":"select"})"},
        {R"(5:7:/other:{"args":[{"b":1,"a":[1, 2]}],"name":"notify"})", R"(notify {"a":[1,2],"b":1})"},
        {R"(5::/navi:{"name":"msg","args":[]})", "msg null"},
        {R"(5::/navi:{"name":"msg","args":["x",1]})", R"(msg "x")"},
        {R"(5::/navi:{"name":"other","args":[{}]})", ""},
        {R"(5::/navi:{"name":5,"args":[{}]})", ""},
        {R"(5::/navi:{"name":"msg"})", ""},
        {R"(5::/navi:{"name":"msg","args":{"0":1}})", ""},
        {R"(5::/navi:["msg"])", ""},
        {R"(5::/navi:{"name":"msg","args":[}})", ""},
        {"5::/navi:" + Nested(3000), ""},
        {R"(4::/navi:{"name":"msg","args":[{}]})", ""},
        {"2::", ""},
        {"1::/navi", ""},
        {"3:::hello", ""},
        {"", ""},
    };
    for (const Row& row : rows) {
        std::vector<std::string> got;
        sio::EventDispatch::Listeners listeners;
        for (const char* name : {"msg", "notify"})
            listeners[name] = [&got, name](const std::string& arg, const std::string&) {
                got.push_back(std::string(name) + " " + arg);
            };
        const bool called = sio::EventDispatch::Dispatch(row.frame, listeners, "t");
        EXPECT_EQ(called, !row.received.empty()) << row.frame.substr(0, 80);
        EXPECT_EQ(got, row.received.empty() ? std::vector<std::string>{} : std::vector<std::string>{row.received})
            << row.frame.substr(0, 80);
    }
}

TEST(SioEventDispatch, ThrowingListenerIsContained)
{
    sio::EventDispatch::Listeners listeners{{"msg", [](const std::string&, const std::string&) { throw std::runtime_error("x"); }}};
    EXPECT_FALSE(sio::EventDispatch::Dispatch(R"(5:::{"name":"msg","args":[1]})", listeners, "t"));
}

TEST(SioEventDispatch, OutgoingEventsAreCompactWithSortedKeys)
{
    // Keys are inserted args first here and name first below, yet both frames must come out sorted
    // and without spaces.
    Json::Value create(Json::objectValue);
    create["args"].append("ID");
    create["args"].append(Json::Value());
    create["name"] = "create";
    EXPECT_EQ(sio::Packet::EventFrame("/navi", sio::JsonText::Write(create)), R"(5::/navi:{"args":["ID",null],"name":"create"})");

    Json::Value dismiss(Json::objectValue);
    dismiss["name"] = "dismiss";
    dismiss["args"].append("x");
    EXPECT_EQ(sio::Packet::EventFrame("/navi", sio::JsonText::Write(dismiss)), R"(5::/navi:{"args":["x"],"name":"dismiss"})");
}

TEST(SioEventDispatch, LocalTimeFormat)
{
    const std::string t = sio::EventDispatch::LocalTimeText();
    // The shape YYYY-MM-DD HH:MM:SS.mmm: 23 characters, with separators at 4, 7, 10, 13, 16 and
    // 19.
    ASSERT_EQ(t.size(), 23u);
    for (std::size_t i : {4u, 7u})
        EXPECT_EQ(t[i], '-');
    EXPECT_EQ(t[10], ' ');
    EXPECT_EQ(t[13], ':');
    EXPECT_EQ(t[16], ':');
    EXPECT_EQ(t[19], '.');
}

} // namespace
