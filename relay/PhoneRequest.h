#pragma once
// Checks one request of the phone page and rebuilds it with only the members
// the desktop reads, so that what reaches the desktop is always well formed.
#include <json/value.h>
#include <optional>
#include <string>

namespace qn::relay {

class PhoneRequest {
public:
    // A character is written as a few thousand points; this bounds a request
    // far above that and far below the frame limit.
    static constexpr Json::ArrayIndex kMaxPairs = 32768;
    static constexpr int kMaxPadSize = 100000;
    static constexpr int kMaxCoordinate = 1000000;
    static constexpr int kMaxInterval = 360000;

    // The request as it is forwarded, or nothing with the reason in error.
    static std::optional<Json::Value> Normalize(const Json::Value& request, std::string& error);
};

} // namespace qn::relay
