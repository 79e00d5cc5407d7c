// Feeds arbitrary frames from four connections into the relay's packet
// handling: the first byte of each line picks the connection, the rest is the
// frame. A desktop and a phone are paired first so that room logic, request
// checks and forwarding are all reached. Every frame the relay sends must
// itself be a well-formed packet, and whatever the request scanner accepts the
// JSON tree must accept and write with the same bytes.
#include "relay/PhoneMsgScanner.h"
#include "relay/PhoneRequest.h"
#include "relay/RelayHub.h"
#include "relay/RelayLog.h"
#include "sio/JsonText.h"
#include "sio/Packet.h"

#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>

using namespace qn::relay;

namespace {

struct CheckingSink : RelaySink {
    std::set<ConnId> closed;
    void Send(ConnId, const std::string& frame) override
    {
        if (!sio::Packet::Parse(frame, sio::Acceptance::Relay))
            std::abort();
    }
    void Close(ConnId conn) override { closed.insert(conn); }
};

std::string Sid(ConnId id)
{
    return "fuzzSid" + std::to_string(id) + "_0123456789abcd";
}

void CheckScannerAgainstJsonTree(std::string_view frame)
{
    const std::optional<sio::Packet> packet = sio::Packet::Parse(frame, sio::Acceptance::Relay);
    if (!packet || packet->type != sio::Packet::Event)
        return;
    PhoneMsgScanner scanner;
    std::string fast;
    if (!scanner.Scan(packet->data, fast))
        return;
    Json::Value event;
    std::string error;
    if (!sio::JsonText::Parse(packet->data, event, sio::Acceptance::Relay, &error) || !event.isObject() || event["name"] != "msg" || !event["args"].isArray()
        || event["args"].empty())
        std::abort();
    const std::optional<Json::Value> request = PhoneRequest::Normalize(event["args"][0], error);
    if (!request)
        std::abort();
    Json::Value args(Json::arrayValue);
    args.append(*request);
    if (sio::JsonText::Event("msg", args) != fast)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool quiet = (RelayLog::SetQuiet(true), true);
    (void)quiet;
    const std::string input(reinterpret_cast<const char*>(data), size);
    sio::Packet::Parse(input, sio::Acceptance::Relay);
    sio::Packet::Parse(input, sio::Acceptance::Client);

    CheckingSink sink;
    RelayHub hub(sink);
    auto now = RelayHub::Clock::time_point() + std::chrono::hours(1);
    for (ConnId id = 1; id <= 4; ++id) {
        hub.Opened(id, Sid(id), now);
        hub.Frame(id, "1::/navi", now);
    }
    hub.Frame(1, "5::/navi:{\"name\":\"create\",\"args\":[\"" + Sid(1) + "\",null]}", now);
    hub.Frame(2, "5::/navi:{\"name\":\"join\",\"args\":[\"" + Sid(1) + "\"]}", now);

    size_t start = 0;
    while (start < input.size()) {
        size_t end = input.find('\n', start);
        if (end == std::string::npos)
            end = input.size();
        const std::string line = input.substr(start, end - start);
        start = end + 1;
        if (line.empty())
            continue;
        const unsigned char selector = static_cast<unsigned char>(line[0]);
        const ConnId conn = 1 + selector % 4;
        const std::string frame = line.substr(1);
        if (selector >= 0xF0) {
            // Lifecycle: the connection ends (if asked to) and comes back, or time passes.
            if (selector & 1) {
                hub.Closed(conn);
                sink.closed.erase(conn);
                hub.Opened(conn, Sid(conn), now);
            } else {
                now += std::chrono::seconds(selector & 0x0F) * 10;
                hub.Tick(now);
            }
            continue;
        }
        hub.Frame(conn, frame, now);
        CheckScannerAgainstJsonTree(frame);
    }
    for (ConnId id = 1; id <= 4; ++id)
        hub.Closed(id);
    if (hub.RoomCount() != 0 || hub.ConnectionCount() != 0)
        std::abort();
    return 0;
}
