#pragma once
// The socket.io protocol-1 handshake as the desktop client makes it: the
// request it writes and what it takes from the answer. Pure text work.
#include <cstddef>
#include <cstdint>
#include <string>

namespace sio {

class Handshake {
public:
    // Largest answer accepted (the body is a few dozen bytes).
    static constexpr std::size_t kMaxReplyBytes = 64 * 1024;

    // Empty when accepted; else "read_until" (no complete head) or one of the
    // three "SIO Handshake: ..." texts.
    std::string error;
    std::string sid;
    int heartbeatTimeout = 0;
    int closeTimeout = 0;
    std::string transports;

    // "POST <resource>/1/ HTTP/1.0" with the host (without port).
    static std::string Request(const std::string& resource, const std::string& host);

    // True once the head and, when it names a Content-Length, that much body
    // are in. Without one the answer ends with the connection (HTTP/1.0).
    static bool ReplyComplete(const std::string& answer);

    // Status line, then the whole body (up to a NUL) against
    // "([0-9a-zA-Z_-]*):([0-9]*):([0-9]*):(.*)"; the transports must name websocket.
    static Handshake ParseReply(const std::string& answer);

    // "ws://host:port<resource>/1/websocket/<sid>", "wss://..." when secure.
    static std::string WebsocketUrl(const std::string& host, std::uint16_t port, const std::string& resource,
                                    const std::string& sid, bool secure = false);
};

} // namespace sio
