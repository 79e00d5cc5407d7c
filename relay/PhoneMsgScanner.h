#pragma once
// The relay's busiest path without a JSON tree: a phone's "msg" event whose
// request has the form the phone page sends is checked and written out in one
// pass, members in ascending key order and numbers as plain integers, exactly
// as the full path (sio::JsonText + PhoneRequest) writes it. Whatever it is not
// sure of (escapes, fractions, nested or unexpected members, any mistake) it
// leaves to the full path, which accepts or refuses and logs as before.
#include <optional>
#include <string>
#include <string_view>

namespace qn::relay {

class PhoneMsgScanner {
public:
    // At most this many members beyond the known ones, each with a plain value.
    static constexpr size_t kMaxExtraMembers = 8;

    // True: eventJson is a valid "msg" event with a valid request, and
    // {"args":[request],"name":"msg"} was appended to out. False: take the full
    // path; out may hold a partial text then.
    bool Scan(std::string_view eventJson, std::string& out);

    // The "name" of an event object, found in one pass without reading the
    // rest into a tree; nothing when it is not a plain string member at the
    // top level or the text is not an object.
    static std::optional<std::string_view> EventName(std::string_view eventJson);

private:
    // Reused between requests so that a steady stream allocates nothing.
    std::string m_strokes;
    std::string m_intervals;
};

} // namespace qn::relay
