#pragma once
// JSON reading and writing for the relay: bounded nesting, exceptions caught,
// compact output with members in ascending key order.
#include <json/value.h>
#include <string>
#include <string_view>

namespace qn::relay {

class RelayJson {
public:
    static constexpr int kMaxDepth = 32;

    // False (with a short reason) for text that is not one complete JSON value.
    static bool Parse(std::string_view text, Json::Value& value, std::string& error);
    static std::string Write(const Json::Value& value);
    // {"args":[...],"name":"..."} as socket.io puts an event.
    static std::string Event(std::string_view name, const Json::Value& args);
};

} // namespace qn::relay
