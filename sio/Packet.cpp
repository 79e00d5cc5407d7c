/*
 * Parses and formats socket.io protocol-1 packets. Parse picks one of two readers by acceptance.
 * The client reader accepts whatever its regular expression matches. The relay reader scans by
 * hand, understands the "+" ack mark and bounds the id and endpoint lengths. Format and EventFrame
 * write packets back as text, and Format restores the "+" when ackWanted is set.
 */
#include "sio/Packet.h"

#include <boost/regex.hpp>

namespace sio {

std::optional<Packet> Packet::Parse(std::string_view text, Acceptance acceptance)
{
    return acceptance == Acceptance::Client ? ParseClient(text) : ParseRelay(text);
}

std::optional<Packet> Packet::ParseClient(std::string_view text)
{
    // Example: "3:::hi" gives an empty id and endpoint and data "hi", while "5:1+::{}" fails
    // because '+' is neither a digit nor ':'.
    static const boost::regex pattern("([0-8]):([0-9]*):([^:]*)[:]?(.*)");
    // Checked before matching, so an oversized frame never reaches the regex engine.
    if (text.size() > kMaxFrameSize)
        return std::nullopt;
    try {
        boost::cmatch m;
        if (!boost::regex_match(text.data(), text.data() + text.size(), m, pattern))
            return std::nullopt;
        Packet packet;
        // m[1] is exactly one digit, so its first character gives the type.
        packet.type = *m[1].first - '0';
        packet.id = m[2].str();
        packet.endpoint = m[3].str();
        packet.data = m[4].str();
        return packet;
    } catch (const std::exception&) {
        // Boost.Regex gives up on pathological input with an exception.
        return std::nullopt;
    }
}

std::optional<Packet> Packet::ParseRelay(std::string_view text)
{
    // The shortest relay packet is three characters, for example "2::".
    if (text.size() < 3 || text[0] < '0' || text[0] > '8' || text[1] != ':')
        return std::nullopt;
    Packet packet;
    packet.type = text[0] - '0';

    std::size_t pos = 2;
    const std::size_t idStart = pos;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9')
        ++pos;
    // Example: a 10-digit id passes and an 11-digit id is rejected.
    if (pos - idStart > kMaxIdLength)
        return std::nullopt;
    packet.id = std::string(text.substr(idStart, pos - idStart));
    if (pos < text.size() && text[pos] == '+') {
        // A "+" without an id is rejected, because there is nothing to acknowledge.
        if (packet.id.empty())
            return std::nullopt;
        packet.ackWanted = true;
        ++pos;
    }
    if (pos >= text.size() || text[pos] != ':')
        return std::nullopt;
    ++pos;

    const std::size_t colon = text.find(':', pos);
    // Without a further ':' the rest is the endpoint and data stays empty: "1::/navi" gives
    // endpoint "/navi".
    const std::string_view endpoint = text.substr(pos, colon == std::string_view::npos ? std::string_view::npos : colon - pos);
    if (endpoint.size() > kMaxEndpointLength)
        return std::nullopt;
    packet.endpoint = std::string(endpoint);
    if (colon != std::string_view::npos)
        packet.data = std::string(text.substr(colon + 1));
    return packet;
}

std::string Packet::Format() const
{
    std::string text;
    text.reserve(4 + id.size() + endpoint.size() + data.size());
    // Only a type from 0 to 9 is written as one digit.
    text += static_cast<char>('0' + type);
    text += ':';
    text += id;
    if (ackWanted)
        text += '+';
    text += ':';
    text += endpoint;
    // Empty data drops its colon, so "3:::" read by the relay reader is formatted back as "3::".
    if (!data.empty()) {
        text += ':';
        text += data;
    }
    return text;
}

std::string Packet::EventFrame(std::string_view endpoint, std::string_view eventJson, unsigned messageId)
{
    std::string text = "5:";
    // A message id of 0 means none, and the id field is left empty.
    if (messageId != 0)
        text += std::to_string(messageId);
    text += ':';
    text += endpoint;
    text += ':';
    text += eventJson;
    return text;
}

} // namespace sio
