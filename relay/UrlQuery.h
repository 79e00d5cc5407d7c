#pragma once
// The query of a request target ("a=1&b=%E5%A5%BD"): its decoded values, and
// the percent-encoding used to build addresses.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qn::relay {

class UrlQuery {
public:
    // The part of `target` after the first '?'; "+" stays "+".
    explicit UrlQuery(std::string_view target);

    // The decoded value of the first pair with that key; empty when absent.
    std::string Get(std::string_view key) const;
    bool Has(std::string_view key) const;

    // %XX sequences decoded; a malformed one is kept as it is.
    static std::string Decode(std::string_view text);
    // Every byte but the unreserved ones (A-Z a-z 0-9 - . _ ~) as %XX, upper-case hex.
    static std::string Encode(std::string_view text);

private:
    std::vector<std::pair<std::string, std::string>> m_pairs;
};

} // namespace qn::relay
