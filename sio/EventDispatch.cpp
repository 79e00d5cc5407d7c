/*
 * Turns one received socket.io frame into a listener call. The client-acceptance parser keeps only
 * event packets, and Decode reads the event JSON. Dispatch then looks up the name in the caller's
 * map and passes the first argument as compact JSON with the given time text. Every failure
 * becomes an empty optional or false, never an exception.
 */
#include "sio/EventDispatch.h"

#include "sio/JsonText.h"
#include "sio/Packet.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <string_view>

namespace sio {

std::optional<EventDispatch::Event> EventDispatch::Decode(const std::string& data)
{
    try {
        Json::Value root;
        if (!JsonText::Parse(data, root, Acceptance::Client) || !root.isObject())
            return std::nullopt;
        static constexpr std::string_view kName = "name", kArgs = "args";
        // find looks the members up without inserting them and gives null when they are absent.
        const Json::Value* name = root.find(kName.data(), kName.data() + kName.size());
        const Json::Value* args = root.find(kArgs.data(), kArgs.data() + kArgs.size());
        if (!name || !name->isString() || !args || !args->isArray())
            return std::nullopt;
        Event event;
        event.name = name->asString();
        // Only the first argument is kept: args ["a",1] gives "\"a\"", and [] gives "null" because
        // a default Json::Value is null.
        event.argJson = JsonText::Write(args->empty() ? Json::Value() : (*args)[0]);
        return event;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

bool EventDispatch::Dispatch(const std::string& payload, const Listeners& listeners, const std::string& receivedAt)
{
    try {
        const std::optional<Packet> packet = Packet::Parse(payload, Acceptance::Client);
        if (!packet || packet->type != Packet::Event)
            return false;
        const std::optional<Event> event = Decode(packet->data);
        if (!event)
            return false;
        const auto it = listeners.find(event->name);
        // A name registered with an empty std::function counts as unknown instead of throwing
        // bad_function_call.
        if (it == listeners.end() || !it->second)
            return false;
        it->second(event->argJson, receivedAt);
        return true;
    } catch (...) {
        // A listener's failure must not reach the network thread's I/O loop.
        return false;
    }
}

std::string EventDispatch::LocalTimeText()
{
    using namespace std::chrono;
    const auto now = system_clock::now();
    const std::time_t secs = system_clock::to_time_t(now);
    // The milliseconds come from the same time point as the seconds, so the fraction belongs to
    // the printed second.
    const int ms = int(duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000);
    std::tm tm{};
    // localtime_r fills a local tm, so concurrent callers do not share the static buffer that
    // localtime uses.
    localtime_r(&secs, &tm);
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%03d", tm.tm_year + 1900, tm.tm_mon + 1,
                  tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, ms);
    return text;
}

} // namespace sio
