#pragma once
// One socket.io protocol-1 packet: "type:id:endpoint[:data]". Pure text work,
// no sockets, so the parser is tested and fuzzed on its own.
#include <optional>
#include <string>
#include <string_view>

namespace qn::relay {

class SioPacket {
public:
    enum Type { Disconnect = 0, Connect, Heartbeat, Message, JsonMessage, Event, Ack, Error, Noop };

    int type = Noop;
    std::string id;        // digits, empty when none
    bool ackWanted = false; // the id carried a "+"
    std::string endpoint;  // "" or e.g. "/navi"
    std::string data;      // everything after the third colon

    static constexpr size_t kMaxIdLength = 10;
    static constexpr size_t kMaxEndpointLength = 64;

    // Returns nothing for text that is not a packet of types 0 to 8.
    static std::optional<SioPacket> Parse(std::string_view text);

    // "type:id:endpoint" and ":data" when data is not empty.
    std::string Format() const;

    static std::string EventFrame(std::string_view endpoint, std::string_view eventJson);
};

} // namespace qn::relay
