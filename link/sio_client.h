#pragma once
// socket.io protocol 1 client over the websocket transport. connect() starts
// one network thread that owns the I/O: it handshakes, runs the websocket,
// sends heartbeats, calls the listeners and reconnects until close(). Sends
// from any thread are posted onto it; close() stops and joins it, bounded.
// The websocket library stays inside sio_client.cpp (it builds only as C++17).
#include "sio/EventDispatch.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace Json {
class Value;
}

namespace sio {

class client {
public:
    using con_listener = std::function<void()>;
    using event_listener = EventDispatch::Listener;

    client();
    ~client();
    client(const client&) = delete;
    client& operator=(const client&) = delete;

    // Starts the network thread (unless one runs) and returns at once.
    // connect and close are for the owner's thread.
    void connect(const std::string& server_uri, const std::string& resource);
    // Sends "0::", stops the network thread and joins it; no listener runs
    // after it returns.
    void close();

    void connect_endpoint(const std::string& endpoint);

    // Keeps the first listener registered for a name; false if one was there.
    bool on(const std::string& event_name, event_listener listener);
    void set_open_listener(con_listener listener);
    void set_fail_listener(con_listener listener);
    void set_close_listener(con_listener listener);

    // Sends are queued onto the network thread, from any thread; without a
    // live connection they are dropped.
    // Sets member "name" and sends the object as an event packet.
    void emit(Json::Value object, unsigned message_id, const std::string& event_name, const std::string& endpoint);
    // {"args":[text]} under the event name.
    void emit(const std::string& event_name, const std::string& text, const std::string& endpoint,
              unsigned message_id);

    std::string get_sid() const;
    int get_heartbeat_timeout() const;
    int get_close_timeout() const;
    std::string get_transports() const;
    std::string get_ws_url() const;

    // close() waits about this long at most for the network thread.
    static constexpr std::chrono::milliseconds close_bound{3000};
    // Pause after a failed attempt before the next one.
    static constexpr std::chrono::milliseconds retry_pause{500};
    // A handshake that has not completed by then counts as failed.
    static constexpr std::chrono::seconds handshake_limit{20};

private:
    struct impl;
    class session;
    std::unique_ptr<impl> d_;
};

} // namespace sio
