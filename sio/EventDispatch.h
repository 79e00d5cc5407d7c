#pragma once
// The desktop client's receive path for one websocket frame: the packet, the
// event in it, and the listener registered for the event's name.
#include <functional>
#include <map>
#include <optional>
#include <string>

namespace sio {

class EventDispatch {
public:
    // Gets the event's first argument as compact JSON ("null" when there is
    // none) and the receive time text.
    using Listener = std::function<void(const std::string& argJson, const std::string& receivedAt)>;
    using Listeners = std::map<std::string, Listener>;

    struct Event {
        std::string name;
        std::string argJson;
    };

    // Event data: an object with a string "name" and an array "args".
    static std::optional<Event> Decode(const std::string& data);

    // Packet, event, listener call; true when a listener was called. Frames
    // that are not events, bad JSON, unknown names and a throwing listener are
    // all dropped silently. Never throws.
    static bool Dispatch(const std::string& payload, const Listeners& listeners, const std::string& receivedAt);

    // Local time as "%04d-%02d-%02d %02d:%02d:%02d.%03d".
    static std::string LocalTimeText();
};

} // namespace sio
