// Event JSON as the client and the relay each read it, and the one way it is written.
#include "sio/JsonText.h"

#include <gtest/gtest.h>

namespace {

using sio::Acceptance;
using sio::JsonText;

// Nested(3) is "[[[]]]": arrays nested depth deep.
std::string Nested(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST(SioJsonText, AcceptanceTable)
{
    struct Row {
        std::string text;
        bool client, relay;
    };
    // The client is looser than the relay: it allows trailing text and duplicate keys. Each side
    // has its own depth limit, and a depth of 5000 must return false rather than throw.
    const std::vector<Row> rows{
        {R"({"name":"msg","args":[{"a":1}]})", true, true},
        {R"({"a":1} trailing)", true, false},
        {R"({"a":1,"a":2})", true, false},
        {Nested(JsonText::kRelayMaxDepth - 2), true, true},
        {Nested(JsonText::kRelayMaxDepth + 2), true, false},
        {Nested(JsonText::kClientMaxDepth + 2), false, false},
        {Nested(5000), false, false},  // jsoncpp throws here: caught
        {"{bad", false, false},
        {"", false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text.substr(0, 40));
        Json::Value value;
        EXPECT_EQ(JsonText::Parse(row.text, value, Acceptance::Client), row.client);
        std::string error;
        EXPECT_EQ(JsonText::Parse(row.text, value, Acceptance::Relay, &error), row.relay);
        // On a relay failure the error must be filled in, and on success it must stay empty; it
        // never exceeds 120 bytes.
        EXPECT_EQ(error.empty(), row.relay);
        EXPECT_LE(error.size(), 120u);
    }
}

TEST(SioJsonText, WritesCompactSortedUtf8)
{
    Json::Value args(Json::arrayValue);
    Json::Value request(Json::objectValue);
    request["type"] = "select";
    request["b"] = 1;
    request["a"] = "中";
    args.append(request);
    // Keys come out sorted at every level, with no spaces, and the non-ASCII character is written
    // raw, not escaped.
    EXPECT_EQ(JsonText::Event("msg", args), "{\"args\":[{\"a\":\"中\",\"b\":1,\"type\":\"select\"}],\"name\":\"msg\"}");
    EXPECT_EQ(JsonText::Write(Json::Value()), "null");
}

} // namespace
