// The desktop client's handshake answer comes from whatever answers on the
// relay's address: any bytes must parse to an accepted handshake or to one of
// the refusal texts, and an accepted one must be what its pattern allows.
#include "sio/Handshake.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

bool IsSidChar(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '-';
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string answer(reinterpret_cast<const char*>(data), size);
    (void)sio::Handshake::ReplyComplete(answer);
    const sio::Handshake reply = sio::Handshake::ParseReply(answer);
    if (!reply.error.empty()) {
        if (reply.error != "read_until" && reply.error != "SIO Handshake: Invalid HTTP protocol." &&
            reply.error != "SIO Handshake: Bad HTTP status code." &&
            reply.error != "SIO Handshake: Server does not support websocket.")
            std::abort();
        if (!reply.sid.empty() || reply.heartbeatTimeout != 0 || reply.closeTimeout != 0)
            std::abort();
        return 0;
    }
    for (char c : reply.sid)
        if (!IsSidChar(c))
            std::abort();
    if (reply.transports.find("websocket") == std::string::npos || reply.heartbeatTimeout < 0 || reply.closeTimeout < 0)
        std::abort();
    // What was taken out reads back the same from a plain answer.
    const sio::Handshake again = sio::Handshake::ParseReply(
        "HTTP/1.1 200 OK\r\n\r\n" + reply.sid + ":" + std::to_string(reply.heartbeatTimeout) + ":" +
        std::to_string(reply.closeTimeout) + ":" + reply.transports);
    if (!again.error.empty() || again.sid != reply.sid || again.heartbeatTimeout != reply.heartbeatTimeout ||
        again.closeTimeout != reply.closeTimeout || again.transports != reply.transports)
        std::abort();
    const std::string url = sio::Handshake::WebsocketUrl("h", 80, "/socket.io", reply.sid);
    if (url.compare(url.size() - reply.sid.size(), std::string::npos, reply.sid) != 0)
        std::abort();
    return 0;
}
