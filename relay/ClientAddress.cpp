/*
 * Parses proxy lists and X-Forwarded-For entries with Boost.Asio and reduces every address to a
 * plain form, with IPv4-mapped IPv6 turned into IPv4, so that comparisons with the trusted list,
 * and the keys made from addresses, agree however the address was written. Of walks the header
 * from its right end through ParseEntry and IsTrustedProxy.
 */
#include "relay/ClientAddress.h"

#include <algorithm>

namespace qn::relay {

namespace asio = boost::asio;

namespace {

std::string_view Trim(std::string_view text)
{
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

bool IsPort(std::string_view digits)
{
    // Only the form is checked: one to five decimal digits.
    return !digits.empty() && digits.size() <= 5 && digits.find_first_not_of("0123456789") == std::string_view::npos;
}

} // namespace

ClientAddress::Address ClientAddress::Plain(const Address& address)
{
    if (address.is_v6() && address.to_v6().is_v4_mapped())
        return asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6());
    return address;
}

bool ClientAddress::ParseEntry(std::string_view entry, Address& address)
{
    entry = Trim(entry);
    std::string_view host = entry;
    // "[2001:db8::1]:443" gives host "2001:db8::1" and rest ":443"; anything after the bracket
    // other than a colon and a port is refused.
    if (!entry.empty() && entry.front() == '[') {
        const auto close = entry.find(']');
        if (close == std::string_view::npos)
            return false;
        host = entry.substr(1, close - 1);
        const std::string_view rest = entry.substr(close + 1);
        if (!rest.empty() && (rest.front() != ':' || !IsPort(rest.substr(1))))
            return false;
        if (host.find(':') == std::string_view::npos)
            return false;  // brackets are for IPv6 only
    } else if (const auto colon = entry.find(':'); colon != std::string_view::npos && entry.find(':', colon + 1) == std::string_view::npos) {
        host = entry.substr(0, colon);  // IPv4 with a port
        if (!IsPort(entry.substr(colon + 1)))
            return false;
    }
    // Zone ids ("fe80::1%eth0") name an interface of the proxy, not a client.
    if (host.empty() || host.find('%') != std::string_view::npos)
        return false;
    boost::system::error_code ec;
    const Address parsed = asio::ip::make_address(std::string(host), ec);
    if (ec)
        return false;
    if (parsed.is_v4() && host.find(':') != std::string_view::npos)
        return false;
    address = Plain(parsed);
    return true;
}

bool ClientAddress::TrustProxies(std::string_view list, std::string* bad)
{
    std::vector<Address> added;
    // The loop runs once more than there are commas, so an empty list or a trailing comma yields
    // an empty entry and fails; nothing reaches m_proxies until every entry has parsed.
    for (size_t start = 0; start <= list.size();) {
        const auto comma = std::min(list.find(',', start), list.size());
        const std::string_view entry = Trim(list.substr(start, comma - start));
        boost::system::error_code ec;
        const Address address = entry.empty() ? Address() : asio::ip::make_address(std::string(entry), ec);
        if (entry.empty() || ec) {
            if (bad)
                *bad = std::string(entry);
            return false;
        }
        added.push_back(Plain(address));
        start = comma + 1;
    }
    m_proxies.insert(m_proxies.end(), added.begin(), added.end());
    return true;
}

bool ClientAddress::IsTrustedProxy(const Address& peer) const
{
    return std::find(m_proxies.begin(), m_proxies.end(), Plain(peer)) != m_proxies.end();
}

ClientAddress::Choice ClientAddress::Of(const Address& peer, std::string_view forwardedFor) const
{
    if (!IsTrustedProxy(peer))
        return {Plain(peer), Source::Peer};
    if (Trim(forwardedFor).empty())
        return {Plain(peer), Source::HeaderMissing};
    // From the right: each entry was added by the proxy in front of the next
    // one; the first that is not a trusted proxy is the client. Whatever lies
    // to its left the client wrote itself.
    Address address;
    size_t end = forwardedFor.size();
    for (;;) {
        const auto comma = forwardedFor.rfind(',', end == 0 ? 0 : end - 1);
        const size_t start = comma == std::string_view::npos || comma >= end ? 0 : comma + 1;
        if (!ParseEntry(forwardedFor.substr(start, end - start), address))
            return {Plain(peer), Source::HeaderMalformed};
        // When every entry is a trusted proxy, the left-most one is returned.
        if (!IsTrustedProxy(address) || start == 0)
            return {address, Source::Forwarded};
        end = start - 1;
    }
}

std::string ClientAddress::Key(const Address& address)
{
    const Address plain = Plain(address);
    if (plain.is_v6()) {
        asio::ip::address_v6::bytes_type bytes = plain.to_v6().to_bytes();
        // Zeroing the low eight bytes keeps the /64: "2001:db8::1" becomes "2001:db8::/64".
        std::fill(bytes.begin() + 8, bytes.end(), 0);
        return asio::ip::address_v6(bytes).to_string() + "/64";
    }
    return plain.to_string();
}

} // namespace qn::relay
