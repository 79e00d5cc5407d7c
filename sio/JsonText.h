#pragma once
// JSON text of socket.io events: bounded nesting, exceptions caught, compact
// output with members in ascending key order and no trailing line end.
#include "sio/Acceptance.h"

#include <json/value.h>
#include <string>
#include <string_view>

namespace sio {

class JsonText {
public:
    // Nesting allowed in received JSON; requests are a few levels deep.
    static constexpr int kClientMaxDepth = 64;
    static constexpr int kRelayMaxDepth = 32;

    // False for text that is not JSON (see Acceptance); error, when given,
    // gets a short reason. Never throws.
    static bool Parse(std::string_view text, Json::Value& value, Acceptance acceptance, std::string* error = nullptr);
    static std::string Write(const Json::Value& value);
    // {"args":[...],"name":"..."} as socket.io puts an event.
    static std::string Event(std::string_view name, const Json::Value& args);
};

} // namespace sio
