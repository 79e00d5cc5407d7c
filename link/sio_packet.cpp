/*
 * Turns socket.io protocol 1 text frames and handshake answers into plain structs, and events back
 * into frames. A received frame goes through parse_packet, then decode_event (JSON read by
 * parse_json, first argument rewritten by write_compact), and handle_frame then calls the matching
 * listener. Every step of that path reports failure as nullopt or false instead of throwing. The
 * handshake answer is checked with handshake_reply_complete as bytes arrive, then
 * parse_handshake_reply checks it whole. The JSON reader and writer are built once per thread.
 */
#include "link/sio_packet.h"

#include <boost/regex.hpp>
#include <json/json.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <climits>
#include <cstring>
#include <ctime>
#include <memory>
#include <sstream>
#include <string_view>

namespace sio {

std::optional<packet> parse_packet(const std::string& payload)
{
    // Example: "5::/chat:{...}" gives type 5, an empty id, endpoint "/chat" and the JSON as data;
    // "2::" gives type 2 with empty endpoint and data.
    static const boost::regex pattern("([0-8]):([0-9]*):([^:]*)[:]?(.*)");
    // The size check comes first so an oversized payload never reaches the regex engine.
    if (payload.size() > max_frame_size)
        return std::nullopt;
    try {
        boost::smatch m;
        if (!boost::regex_match(payload, m, pattern))
            return std::nullopt;
        packet p;
        // Group 1 is exactly one digit from 0 to 8, so subtracting '0' yields 0..8.
        p.type = m[1].str()[0] - '0';
        p.id = m[2].str();
        p.endpoint = m[3].str();
        p.data = m[4].str();
        return p;
    } catch (const std::exception&) {
        // Boost.Regex gives up on pathological input with an exception.
        return std::nullopt;
    }
}

bool parse_json(const std::string& text, Json::Value& out)
{
    // A CharReader keeps parse state: one per thread (network and UI both parse).
    thread_local const std::unique_ptr<Json::CharReader> reader = [] {
        Json::CharReaderBuilder builder;
        builder["collectComments"] = false;
        // Nesting deeper than max_json_depth makes jsoncpp throw, which the catch below turns into
        // false.
        builder["stackLimit"] = max_json_depth;
        return std::unique_ptr<Json::CharReader>(builder.newCharReader());
    }();
    try {
        // A null error pointer means no error text is collected; malformed text just returns
        // false.
        return reader->parse(text.data(), text.data() + text.size(), &out, nullptr);
    } catch (const std::exception&) {
        return false;  // jsoncpp throws past its depth limit
    }
}

std::string write_compact(const Json::Value& value)
{
    thread_local const std::unique_ptr<Json::StreamWriter> writer = [] {
        Json::StreamWriterBuilder builder;
        builder["indentation"] = "";
        return std::unique_ptr<Json::StreamWriter>(builder.newStreamWriter());
    }();
    std::ostringstream out;
    writer->write(value, &out);
    return out.str();
}

std::optional<event> decode_event(const std::string& data)
{
    try {
        Json::Value root;
        if (!parse_json(data, root) || !root.isObject())
            return std::nullopt;
        static constexpr std::string_view kName = "name", kArgs = "args";
        // find() with a begin and end pointer only looks the member up, whereas operator[] on this
        // non-const root would insert a missing one.
        const Json::Value* name = root.find(kName.data(), kName.data() + kName.size());
        const Json::Value* args = root.find(kArgs.data(), kArgs.data() + kArgs.size());
        if (!name || !name->isString() || !args || !args->isArray())
            return std::nullopt;
        event e;
        e.name = name->asString();
        // Only the first argument is kept. Example: {"name":"greet","args":[{"a":1},2]} gives
        // arg_json {"a":1}, and an empty args array gives "null".
        e.arg_json = write_compact(args->empty() ? Json::Value() : (*args)[0]);
        return e;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

bool handle_frame(const std::string& payload, const listener_map& listeners, const std::string& received_at)
{
    try {
        std::optional<packet> p = parse_packet(payload);
        // Only event packets (type 5) reach listeners; heartbeats and other types return false
        // here.
        if (!p || p->type != 5)
            return false;
        std::optional<event> e = decode_event(p->data);
        if (!e)
            return false;
        auto it = listeners.find(e->name);
        // An empty std::function stored under the name counts as absent, so calling it cannot
        // throw bad_function_call.
        if (it == listeners.end() || !it->second)
            return false;
        it->second(e->arg_json, received_at);
        return true;
    } catch (...) {
        // A listener's failure must not reach the network thread's I/O loop.
        return false;
    }
}

std::string local_time_text()
{
    using namespace std::chrono;
    const auto now = system_clock::now();
    const std::time_t secs = system_clock::to_time_t(now);
    const int ms = int(duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000);
    std::tm tm{};
    // localtime_r fills the caller's tm rather than a shared static buffer, so the network and UI
    // threads can both call this.
    localtime_r(&secs, &tm);
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%03d", tm.tm_year + 1900, tm.tm_mon + 1,
                  tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, ms);
    return text;
}

std::string event_packet(unsigned message_id, const std::string& endpoint, const std::string& json)
{
    std::string frame = "5:";
    // Id 0 means no id. Example: (0, "", "{}") gives "5:::{}" and (7, "/a", "{}") gives
    // "5:7:/a:{}".
    if (message_id != 0)
        frame += std::to_string(message_id);
    frame += ':';
    frame += endpoint;
    frame += ':';
    frame += json;
    return frame;
}

namespace {

// Decimal digits to int, saturating instead of failing on overflow.
int to_int_saturated(const std::string& digits)
{
    // v is at most INT_MAX before each multiply, so v*10+9 stays within long long. Example:
    // "99999999999" returns INT_MAX at its tenth digit, and an empty string returns 0.
    long long v = 0;
    for (char c : digits) {
        v = v * 10 + (c - '0');
        if (v > INT_MAX)
            return INT_MAX;
    }
    return int(v);
}

bool iequals_prefix(const std::string& line, const char* name)
{
    // Only the line is lowered, so name must be passed in lower case.
    const std::size_t n = std::strlen(name);
    if (line.size() < n)
        return false;
    for (std::size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(line[i])) != name[i])
            return false;
    return true;
}

// The Content-Length of a head, npos when it names none.
std::size_t content_length(const std::string& head)
{
    std::istringstream lines(head);
    std::string line;
    while (std::getline(lines, line)) {
        if (!iequals_prefix(line, "content-length:"))
            continue;
        std::string digits;
        // 15 is the length of "content-length:". Keeping only digits drops the spaces and the '\r'
        // that getline leaves.
        for (char c : line.substr(15))
            if (c >= '0' && c <= '9')
                digits += c;
        // Fewer than 10 digits keeps the value below 10^9, so stoul cannot throw. A longer value
        // is skipped and later lines are still tried.
        if (!digits.empty() && digits.size() < 10)
            return std::stoul(digits);
    }
    return std::string::npos;
}

} // namespace

bool handshake_reply_complete(const std::string& answer)
{
    const std::size_t header_end = answer.find("\r\n\r\n");
    if (header_end == std::string::npos)
        return false;
    // header_end + 2 keeps the last header's CRLF; the body starts at header_end + 4. Example: if
    // the blank line is found at 100 and Content-Length is 20, the answer is complete at 124
    // bytes.
    const std::size_t length = content_length(answer.substr(0, header_end + 2));
    return length != std::string::npos && answer.size() - (header_end + 4) >= length;
}

handshake_reply parse_handshake_reply(const std::string& answer)
{
    handshake_reply reply;
    const std::size_t header_end = answer.find("\r\n\r\n");
    if (answer.size() > max_handshake_bytes || header_end == std::string::npos) {
        reply.error = "read_until";
        return reply;
    }
    // Status line: version word, status code, the rest.
    std::istringstream status(answer.substr(0, answer.find("\r\n")));
    std::string version;
    unsigned code = 0;
    // If no number follows the version, code stays 0 and is refused as a bad status.
    status >> version >> code;
    if (version.compare(0, 5, "HTTP/") != 0) {
        reply.error = "SIO Handshake: Invalid HTTP protocol.";
        return reply;
    }
    if (code != 200) {
        reply.error = "SIO Handshake: Bad HTTP status code.";
        return reply;
    }
    std::string body = answer.substr(header_end + 4);
    const std::size_t length = content_length(answer.substr(0, header_end + 2));
    if (length != std::string::npos && body.size() > length)
        body.resize(length);
    // With no NUL, find returns npos and min leaves the size unchanged.
    body.resize(std::min(body.size(), body.find('\0')));

    static const boost::regex pattern("([0-9a-zA-Z_-]*):([0-9]*):([0-9]*):(.*)");
    boost::smatch m;
    bool matched = false;
    try {
        matched = boost::regex_match(body, m, pattern);
    } catch (const std::exception&) {
        // Boost.Regex gives up on pathological input with an exception.
    }
    // The transports field only has to contain "websocket" somewhere. Example:
    // "abc:60:25:websocket,xhr-polling" gives sid "abc", heartbeat 60 and close 25.
    if (!matched || m[4].str().find("websocket") == std::string::npos) {
        reply.error = "SIO Handshake: Server does not support websocket.";
        return reply;
    }
    reply.sid = m[1].str();
    reply.heartbeat_timeout = to_int_saturated(m[2].str());
    reply.close_timeout = to_int_saturated(m[3].str());
    reply.transports = m[4].str();
    return reply;
}

} // namespace sio
