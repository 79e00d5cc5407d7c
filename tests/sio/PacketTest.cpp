// Packets as the desktop client and the relay each accept them.
#include "sio/Packet.h"

#include <gtest/gtest.h>

namespace {

using sio::Acceptance;
using sio::Packet;

// Each row is checked under both acceptances; the fields are compared only where a packet results,
// so rejected rows carry zeros.
struct Row {
    std::string text;
    bool client;  // accepted by the client
    bool relay;   // accepted by the relay
    int type;
    std::string id;
    bool ack;
    std::string endpoint, data;
};

TEST(SioPacket, ParseTable)
{
    // Only the first three colons split the frame: later colons, as in hello:world or the JSON
    // "a:b", stay in data. The type must be one accepted digit, so 9, 55 and x are refused.
    const std::vector<Row> rows{
        {"2::", true, true, 2, "", false, "", ""},
        {"1::/navi", true, true, 1, "", false, "/navi", ""},
        {"0::/navi", true, true, 0, "", false, "/navi", ""},
        {"3:::hello", true, true, 3, "", false, "", "hello"},
        {"3:7::hello:world", true, true, 3, "7", false, "", "hello:world"},
        {"5:12:/navi:{\"a\":1}", true, true, 5, "12", false, "/navi", "{\"a\":1}"},
        {"5:::{\"x\":\"a:b\"}", true, true, 5, "", false, "", "{\"x\":\"a:b\"}"},
        {"5:::line\nbreak", true, true, 5, "", false, "", "line\nbreak"},
        // The ack mark: the relay's, not in the client's pattern.
        {"5:12+:/navi:{}", false, true, 5, "12", true, "/navi", "{}"},
        {"5:1+:/navi:{}", false, true, 5, "1", true, "/navi", "{}"},
        {"5:+:/navi:{}", false, false, 0, "", false, "", ""},
        {"5:1+x:/navi:{}", false, false, 0, "", false, "", ""},
        // The relay bounds ids and endpoints; the client's pattern does not.
        {"5:12345678901::", true, false, 5, "12345678901", false, "", ""},
        {"1::/" + std::string(64, 'a'), true, false, 1, "", false, "/" + std::string(64, 'a'), ""},
        {"1::/" + std::string(63, 'a'), true, true, 1, "", false, "/" + std::string(63, 'a'), ""},
        {"9:::", false, false, 0, "", false, "", ""},
        {"9::", false, false, 0, "", false, "", ""},
        {"55::", false, false, 0, "", false, "", ""},
        {"x::", false, false, 0, "", false, "", ""},
        {"5:", false, false, 0, "", false, "", ""},
        {"5", false, false, 0, "", false, "", ""},
        {"", false, false, 0, "", false, "", ""},
        {":::", false, false, 0, "", false, "", ""},
    };
    for (const Row& row : rows) {
        for (const Acceptance acceptance : {Acceptance::Client, Acceptance::Relay}) {
            const bool relay = acceptance == Acceptance::Relay;
            SCOPED_TRACE(row.text.substr(0, 40) + (relay ? " (relay)" : " (client)"));
            const std::optional<Packet> p = Packet::Parse(row.text, acceptance);
            // ASSERT ends the whole test at the first wrong accept or refuse.
            ASSERT_EQ(p.has_value(), relay ? row.relay : row.client);
            if (!p)
                continue;
            EXPECT_EQ(p->type, row.type);
            EXPECT_EQ(p->id, row.id);
            EXPECT_EQ(p->ackWanted, row.ack);
            EXPECT_EQ(p->endpoint, row.endpoint);
            EXPECT_EQ(p->data, row.data);
        }
    }
}

TEST(SioPacket, ClientRefusesFramesOverTheLimit)
{
    // Four bytes of header plus kMaxFrameSize bytes of data; the cut copy of exactly kMaxFrameSize
    // bytes passes, so the limit counts the whole frame, header included.
    const std::string big = "3:::" + std::string(Packet::kMaxFrameSize, 'a');
    EXPECT_FALSE(Packet::Parse(big, Acceptance::Client));
    EXPECT_TRUE(Packet::Parse(big.substr(0, Packet::kMaxFrameSize), Acceptance::Client));
}

TEST(SioPacket, FormatsWhatItParses)
{
    // Parsed under the relay, so the ack mark is kept, and Format must give back the exact text.
    for (const char* text : {"1::/navi", "2::", "5:3+:/navi:{\"name\":\"msg\"}", "0::"}) {
        const auto packet = Packet::Parse(text, Acceptance::Relay);
        ASSERT_TRUE(packet) << text;
        EXPECT_EQ(packet->Format(), text);
    }
    // With no id, the id field stays empty; with id 3 no ack mark is written, and an empty
    // endpoint leaves two colons in a row.
    EXPECT_EQ(Packet::EventFrame("/navi", "{}"), "5::/navi:{}");
    EXPECT_EQ(Packet::EventFrame("", "{}", 3), "5:3::{}");
}

} // namespace
