/*
 * Parses the query of a request target into decoded key/value pairs kept in order, and
 * percent-encodes text for building addresses. The constructor takes what follows the first '?',
 * cuts it at '#', splits on '&' and then on each pair's first '=', decoding both sides. Get and
 * Has scan the pairs from the front, so the first of duplicate keys wins.
 */
#include "relay/UrlQuery.h"

namespace qn::relay {

namespace {

// Value of one hex digit in either case, or -1 so Decode can reject a non-hex character.
int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

UrlQuery::UrlQuery(std::string_view target)
{
    const size_t q = target.find('?');
    if (q == std::string_view::npos)
        return;
    std::string_view rest = target.substr(q + 1);
    const size_t hash = rest.find('#');
    if (hash != std::string_view::npos)
        rest = rest.substr(0, hash);
    while (!rest.empty()) {
        const size_t amp = rest.find('&');
        const std::string_view pair = rest.substr(0, amp);
        // With no '&' left the rest becomes empty and the loop ends after this pair.
        rest = amp == std::string_view::npos ? std::string_view() : rest.substr(amp + 1);
        // Empty pairs from "a=1&&b=2" or a trailing '&' are skipped.
        if (pair.empty())
            continue;
        const size_t eq = pair.find('=');
        // A key without '=' is kept with an empty value, so Has finds it while Get returns the
        // same as for an absent key.
        if (eq == std::string_view::npos)
            m_pairs.emplace_back(Decode(pair), std::string());
        else
            m_pairs.emplace_back(Decode(pair.substr(0, eq)), Decode(pair.substr(eq + 1)));
    }
}

std::string UrlQuery::Get(std::string_view key) const
{
    for (const auto& [k, v] : m_pairs) {
        if (k == key)
            return v;
    }
    return {};
}

bool UrlQuery::Has(std::string_view key) const
{
    for (const auto& pair : m_pairs) {
        if (pair.first == key)
            return true;
    }
    return false;
}

std::string UrlQuery::Decode(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // Two characters must follow '%': "%41" decodes to 'A', while a trailing "%4" or "%zz" is
        // copied unchanged.
        if (text[i] == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 && HexValue(text[i + 2]) >= 0) {
            out += char(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::string UrlQuery::Encode(std::string_view text)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    // Worst case every byte becomes three characters.
    out.reserve(text.size() * 3);
    for (char c : text) {
        const unsigned char b = static_cast<unsigned char>(c);
        const bool unreserved = (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '-'
                                || b == '.' || b == '_' || b == '~';
        if (unreserved) {
            out += c;
        } else {
            out += '%';
            // High nibble first; a space (0x20) becomes "%20".
            out += kHex[b >> 4];
            out += kHex[b & 15];
        }
    }
    return out;
}

} // namespace qn::relay
