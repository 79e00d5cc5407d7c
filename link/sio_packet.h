#pragma once
// socket.io protocol 1 packets in text form: "type:id:endpoint[:data]".
// Pure functions so the frame path is tested and fuzzed without a socket.
#include <functional>
#include <map>
#include <optional>
#include <string>

namespace Json {
class Value;
}

namespace sio {

struct packet {
    int type = -1;          // 0..8
    std::string id;         // message id digits, possibly empty
    std::string endpoint;   // possibly empty
    std::string data;       // everything after the endpoint's ':'
};

// A received event reduced to what listeners get: its name and its first
// argument written back as compact JSON ("null" when there is none).
struct event {
    std::string name;
    std::string arg_json;
};

using event_listener = std::function<void(const std::string& arg_json, const std::string& received_at)>;
using listener_map = std::map<std::string, event_listener>;

// Largest frame either way; a bigger one ends the connection.
constexpr std::size_t max_frame_size = 1024 * 1024;
// Nesting depth allowed in received JSON; requests are a few levels deep.
constexpr int max_json_depth = 64;

// Matches "([0-8]):([0-9]*):([^:]*)[:]?(.*)" against the whole payload.
std::optional<packet> parse_packet(const std::string& payload);

// Event data: an object with a string "name" and an array "args".
std::optional<event> decode_event(const std::string& data);

// The whole receive path of one frame: packet, event, listener call.
// Returns true when a listener was called. Nothing here throws.
bool handle_frame(const std::string& payload, const listener_map& listeners, const std::string& received_at);

// Compact JSON: no spaces, no line breaks, members in ascending key order.
std::string write_compact(const Json::Value& value);

// Strict parse of untrusted text (depth-limited, never throws).
bool parse_json(const std::string& text, Json::Value& out);

// Local time as "%04d-%02d-%02d %02d:%02d:%02d.%03d".
std::string local_time_text();

// "5:" + id (empty when 0) + ":" + endpoint + ":" + json
std::string event_packet(unsigned message_id, const std::string& endpoint, const std::string& json);

// The answer to the handshake POST, as far as it has been read.
struct handshake_reply {
    // Empty when accepted; else "read_until" or one of the "SIO Handshake: ..." texts.
    std::string error;
    std::string sid;
    int heartbeat_timeout = 0;
    int close_timeout = 0;
    std::string transports;
};

// Largest handshake answer accepted (the body is a few dozen bytes).
constexpr std::size_t max_handshake_bytes = 64 * 1024;

// True once the head and, when it names a Content-Length, that much body
// are in. Without one the answer ends with the connection (HTTP/1.0).
bool handshake_reply_complete(const std::string& answer);

// Status line, then the whole body against
// "([0-9a-zA-Z_-]*):([0-9]*):([0-9]*):(.*)"; the transports must name websocket.
handshake_reply parse_handshake_reply(const std::string& answer);

} // namespace sio
