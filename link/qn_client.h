#pragma once
// The session client of the phone link: wraps the socket.io client, creates
// the pairing room on every open, and turns the network thread's callbacks
// into UM_LINK_NOTIFY posts to the main window and requests in its LinkQueue.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace sio {
class client;
}

class LinkQueue;

namespace qn {

class MessagePort;
enum LinkNotifyCode : std::uintptr_t; // platform/MessageRegistry.h (Qt there must not meet sio_client.h)

class qn_client {
public:
    static constexpr const char* kEndpoint = "/navi";
    static constexpr const char* kResource = "/socket.io";

    qn_client();
    ~qn_client();
    qn_client(const qn_client&) = delete;
    qn_client& operator=(const qn_client&) = delete;

    // Set right after construction, before connect. Notifications carry the
    // tag as lParam, so the window can tell an earlier client's late ones apart.
    void set_window(MessagePort* window, std::intptr_t tag = 0)
    {
        tag_ = tag;
        window_ = window;
    }
    void set_queue(LinkQueue* queue) { queue_ = queue; }

    // Starts (or restarts, after disconnect) the network thread.
    void connect(const std::string& server_url);
    // Asks the relay to drop the phone of the room.
    void dismiss_guest();
    // The ink colour ("#rrggbb") the phone page draws in; told to the relay now
    // when connected and again on every open.
    void set_ink(const std::string& color);
    // Ends the room ("dismiss") when connected, then closes the socket.io client.
    void disconnect();

    bool connected() const { return connected_; }
    std::string room_id() const;
    const std::string& endpoint() const { return endpoint_; }

private:
    void on_open();
    void on_fail();
    void on_close();
    void on_request(const std::string& json, const std::string& receivedAt);
    void notify(LinkNotifyCode what);
    void emit_ink(const std::string& room, const std::string& color);

    std::atomic<bool> connected_{false};
    const std::string endpoint_ = kEndpoint;
    mutable std::mutex room_mutex_;
    std::string room_id_;
    std::string ink_;  // under room_mutex_
    std::atomic<LinkQueue*> queue_{nullptr};
    std::unique_ptr<sio::client> client_;
    std::atomic<std::intptr_t> tag_{0};
    std::atomic<MessagePort*> window_{nullptr};
};

} // namespace qn
