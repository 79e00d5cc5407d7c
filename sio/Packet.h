#pragma once
// One socket.io protocol-1 packet: "type:id:endpoint[:data]". Pure text work,
// no sockets, so the parser is tested and fuzzed on its own.
#include "sio/Acceptance.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace sio {

class Packet {
public:
    enum Type { Disconnect = 0, Connect, Heartbeat, Message, JsonMessage, Event, Ack, Error, Noop };

    int type = Noop;
    std::string id;          // digits, empty when none
    bool ackWanted = false;  // the id carried a "+" (relay acceptance only)
    std::string endpoint;    // "" or e.g. "/navi"
    std::string data;        // everything after the endpoint's ':'

    // Largest frame either way; a bigger one ends the connection.
    static constexpr std::size_t kMaxFrameSize = 1024 * 1024;
    // Relay acceptance only.
    static constexpr std::size_t kMaxIdLength = 10;
    static constexpr std::size_t kMaxEndpointLength = 64;

    // Nothing for text that is not a packet of types 0 to 8 (see Acceptance).
    static std::optional<Packet> Parse(std::string_view text, Acceptance acceptance);

    // "type:id:endpoint" and ":data" when data is not empty.
    std::string Format() const;

    // "5:" + id (empty when 0) + ":" + endpoint + ":" + event JSON
    static std::string EventFrame(std::string_view endpoint, std::string_view eventJson, unsigned messageId = 0);

private:
    static std::optional<Packet> ParseClient(std::string_view text);
    static std::optional<Packet> ParseRelay(std::string_view text);
};

} // namespace sio
