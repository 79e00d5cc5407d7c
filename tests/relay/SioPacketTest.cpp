/*
 * Checks that SioPacket::Parse splits a protocol-one frame, type:id:endpoint:data, into its fields
 * and refuses malformed text. It also checks that the endpoint length is bounded, and that Format
 * and EventFrame rebuild the exact text that Parse reads.
 */
#include "relay/SioPacket.h"

#include <gtest/gtest.h>

using qn::relay::SioPacket;

namespace {

// One table row: the input frame and whether Parse must succeed. On success it also holds the
// expected type, id, ack flag, endpoint and data; rows with ok false leave the other fields
// unused.
struct ParseCase {
    const char* text;
    bool ok;
    int type;
    const char* id;
    bool ack;
    const char* endpoint;
    const char* data;
};

TEST(SioPacket, ParsesProtocolOneFrames)
{
    // In "5:12+:/navi:{}" the + after the id sets ackWanted and is dropped from the id, which
    // leaves "12". In "3:7::hello:world" only the first three colons split fields, so the colon in
    // the data stays. The refused rows cover a type of 9, missing fields, a non-digit in the id,
    // an id that is only +, a two-digit type, an eleven-digit id and a non-digit type.
    const ParseCase cases[] = {
        {"1::", true, 1, "", false, "", ""},
        {"1::/navi", true, 1, "", false, "/navi", ""},
        {"2::", true, 2, "", false, "", ""},
        {"0::/navi", true, 0, "", false, "/navi", ""},
        {"5::/navi:{\"name\":\"x\"}", true, 5, "", false, "/navi", "{\"name\":\"x\"}"},
        {"5:::{\"a\":\"b:c\"}", true, 5, "", false, "", "{\"a\":\"b:c\"}"},
        {"5:12+:/navi:{}", true, 5, "12", true, "/navi", "{}"},
        {"3:7::hello:world", true, 3, "7", false, "", "hello:world"},
        {"", false, 0, "", false, "", ""},
        {"9::", false, 0, "", false, "", ""},
        {"5:", false, 0, "", false, "", ""},
        {"5:1+x:/navi:{}", false, 0, "", false, "", ""},
        {"5:+:/navi:{}", false, 0, "", false, "", ""},
        {"55::", false, 0, "", false, "", ""},
        {"5:12345678901::", false, 0, "", false, "", ""},
        {"x::", false, 0, "", false, "", ""},
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(c.text);
        const auto packet = SioPacket::Parse(c.text);
        // ASSERT ends the test on a mismatch, so the field checks below never read through an
        // empty optional.
        ASSERT_EQ(packet.has_value(), c.ok);
        if (!c.ok)
            continue;
        EXPECT_EQ(packet->type, c.type);
        EXPECT_EQ(packet->id, c.id);
        EXPECT_EQ(packet->ackWanted, c.ack);
        EXPECT_EQ(packet->endpoint, c.endpoint);
        EXPECT_EQ(packet->data, c.data);
    }
}

TEST(SioPacket, EndpointLengthIsBounded)
{
    // Slash plus 63 letters, 64 characters in all, is the longest endpoint accepted; one more
    // letter is refused.
    EXPECT_TRUE(SioPacket::Parse("1::/" + std::string(63, 'a')));
    EXPECT_FALSE(SioPacket::Parse("1::/" + std::string(64, 'a')));
}

TEST(SioPacket, FormatsWhatItParses)
{
    for (const char* text : {"1::/navi", "2::", "5:3+:/navi:{\"name\":\"msg\"}", "0::"}) {
        const auto packet = SioPacket::Parse(text);
        ASSERT_TRUE(packet) << text;
        // Formatting must give back the input byte for byte, including the + ack marker and an
        // empty id.
        EXPECT_EQ(packet->Format(), text);
    }
    EXPECT_EQ(SioPacket::EventFrame("/navi", "{}"), "5::/navi:{}");
}

} // namespace
