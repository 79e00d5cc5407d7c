/*
 * Builds and reads the socket.io protocol-1 handshake as text. Request writes an HTTP/1.0 POST,
 * and ReplyComplete tells the reader when enough bytes have arrived. ParseReply checks the status
 * and body and fills a Handshake whose error is empty on success. WebsocketUrl turns the session
 * id into the socket address. ReplyComplete and ParseReply share ContentLength, so both cut the
 * body at the same length.
 */
#include "sio/Handshake.h"

#include <boost/regex.hpp>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstring>
#include <sstream>

namespace sio {

namespace {

// Decimal digits to int, saturating instead of failing on overflow.
int ToIntSaturated(const std::string& digits)
{
    long long v = 0;
    for (char c : digits) {
        // v is a long long, so one more digit past INT_MAX still fits before the check;
        // "99999999999" returns INT_MAX at its tenth digit, and empty digits give 0.
        v = v * 10 + (c - '0');
        if (v > INT_MAX)
            return INT_MAX;
    }
    return int(v);
}

bool StartsWithNoCase(const std::string& line, const char* name)
{
    // name must be lowercase, because only the line's characters are folded.
    const std::size_t n = std::strlen(name);
    if (line.size() < n)
        return false;
    for (std::size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(line[i])) != name[i])
            return false;
    return true;
}

// The Content-Length of a head, npos when it names none.
std::size_t ContentLength(const std::string& head)
{
    std::istringstream lines(head);
    std::string line;
    // getline splits on '\n' only, so each line keeps its '\r', which the digit filter drops.
    while (std::getline(lines, line)) {
        if (!StartsWithNoCase(line, "content-length:"))
            continue;
        std::string digits;
        // Every digit after the colon is collected, even across other characters, so
        // "Content-Length: 12 3" reads as 123.
        for (char c : line.substr(15))
            if (c >= '0' && c <= '9')
                digits += c;
        // Under ten digits keeps the value below one billion, so stoul cannot throw; a longer
        // value is skipped and the search goes on with later lines.
        if (!digits.empty() && digits.size() < 10)
            return std::stoul(digits);
    }
    return std::string::npos;
}

} // namespace

std::string Handshake::Request(const std::string& resource, const std::string& host)
{
    return "POST " + resource + "/1/ HTTP/1.0\r\n" + "Host: " + host + "\r\n" + "Accept: */*\r\n" +
           "Connection: close\r\n\r\n";
}

bool Handshake::ReplyComplete(const std::string& answer)
{
    const std::size_t headEnd = answer.find("\r\n\r\n");
    if (headEnd == std::string::npos)
        return false;
    // The head keeps its last CRLF so its final header line is read. Example: "\r\n\r\n" at index
    // 100 and Content-Length 5 means the answer is complete at 109 bytes.
    const std::size_t length = ContentLength(answer.substr(0, headEnd + 2));
    return length != std::string::npos && answer.size() - (headEnd + 4) >= length;
}

Handshake Handshake::ParseReply(const std::string& answer)
{
    Handshake reply;
    const std::size_t headEnd = answer.find("\r\n\r\n");
    // An oversized answer gets the same "read_until" text as one without a complete head.
    if (answer.size() > kMaxReplyBytes || headEnd == std::string::npos) {
        reply.error = "read_until";
        return reply;
    }
    // Status line: version word, status code, the rest.
    std::istringstream status(answer.substr(0, answer.find("\r\n")));
    std::string version;
    unsigned code = 0;
    // A status line without a number leaves code 0, which then fails the 200 check.
    status >> version >> code;
    // Comparing only the first five characters also rejects a version word shorter than "HTTP/".
    if (version.compare(0, 5, "HTTP/") != 0) {
        reply.error = "SIO Handshake: Invalid HTTP protocol.";
        return reply;
    }
    if (code != 200) {
        reply.error = "SIO Handshake: Bad HTTP status code.";
        return reply;
    }
    std::string body = answer.substr(headEnd + 4);
    const std::size_t length = ContentLength(answer.substr(0, headEnd + 2));
    // Bytes past the Content-Length are dropped; without that header, everything after the head is
    // the body.
    if (length != std::string::npos && body.size() > length)
        body.resize(length);
    // find gives npos when there is no NUL, and min turns that into the full size.
    body.resize(std::min(body.size(), body.find('\0')));

    static const boost::regex pattern("([0-9a-zA-Z_-]*):([0-9]*):([0-9]*):(.*)");
    boost::smatch m;
    bool matched = false;
    try {
        matched = boost::regex_match(body, m, pattern);
    } catch (const std::exception&) {
        // Boost.Regex gives up on pathological input with an exception.
    }
    // Example: "4d5f:60:60:websocket,xhr-polling" gives sid "4d5f" and both timeouts 60. A
    // transports list without "websocket" fails with the same text as a body that does not match.
    if (!matched || m[4].str().find("websocket") == std::string::npos) {
        reply.error = "SIO Handshake: Server does not support websocket.";
        return reply;
    }
    reply.sid = m[1].str();
    reply.heartbeatTimeout = ToIntSaturated(m[2].str());
    reply.closeTimeout = ToIntSaturated(m[3].str());
    reply.transports = m[4].str();
    return reply;
}

std::string Handshake::WebsocketUrl(const std::string& host, std::uint16_t port, const std::string& resource,
                                    const std::string& sid, bool secure)
{
    return (secure ? "wss://" : "ws://") + host + ":" + std::to_string(port) + resource + "/1/websocket/" + sid;
}

} // namespace sio
