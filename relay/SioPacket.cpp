/*
 * Reads and writes socket.io protocol-1 text packets. Parse checks the type digit, takes an
 * optional numeric id with '+', caps the id and endpoint lengths and leaves everything after the
 * next colon as data. Format and EventFrame write the same layout back.
 */
#include "relay/SioPacket.h"

namespace qn::relay {

std::optional<SioPacket> SioPacket::Parse(std::string_view text)
{
    // At least three bytes, so "1:" is refused but "1::" passes.
    if (text.size() < 3 || text[0] < '0' || text[0] > '8' || text[1] != ':')
        return std::nullopt;
    SioPacket packet;
    packet.type = text[0] - '0';

    size_t pos = 2;
    const size_t idStart = pos;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9')
        ++pos;
    // An id of 11 or more digits is refused, so it always fits in kMaxIdLength.
    if (pos - idStart > kMaxIdLength)
        return std::nullopt;
    packet.id = std::string(text.substr(idStart, pos - idStart));
    if (pos < text.size() && text[pos] == '+') {
        if (packet.id.empty())
            return std::nullopt;
        packet.ackWanted = true;
        ++pos;
    }
    if (pos >= text.size() || text[pos] != ':')
        return std::nullopt;
    ++pos;

    // Data starts after the first colon following the endpoint, so colons inside it stay:
    // "5:::{"a":1}" gives endpoint "" and data {"a":1}.
    const size_t colon = text.find(':', pos);
    const std::string_view endpoint = text.substr(pos, colon == std::string_view::npos ? std::string_view::npos : colon - pos);
    if (endpoint.size() > kMaxEndpointLength)
        return std::nullopt;
    packet.endpoint = std::string(endpoint);
    if (colon != std::string_view::npos)
        packet.data = std::string(text.substr(colon + 1));
    return packet;
}

std::string SioPacket::Format() const
{
    std::string text;
    text.reserve(4 + id.size() + endpoint.size() + data.size());
    text += static_cast<char>('0' + type);
    text += ':';
    text += id;
    if (ackWanted)
        text += '+';
    text += ':';
    text += endpoint;
    // Empty data drops the last colon, so "5:::" parses and formats back as "5::".
    if (!data.empty()) {
        text += ':';
        text += data;
    }
    return text;
}

std::string SioPacket::EventFrame(std::string_view endpoint, std::string_view eventJson)
{
    std::string text = "5::";
    text += endpoint;
    text += ':';
    text += eventJson;
    return text;
}

} // namespace qn::relay
