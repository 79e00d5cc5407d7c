/*
 * Bridges the socket.io client's network-thread callbacks to the main window and the request
 * queue. The constructor registers listeners for open, fail and close and for the "msg" and
 * "notify" events. On open, on_open joins the endpoint, fixes the room id and emits create and the
 * ink colour; fail and close clear connected_ and post a notification tagged for the window.
 * room_id_ and ink_ are shared between threads under room_mutex_, and window_, queue_, tag_ and
 * connected_ are atomics.
 */
#include "link/qn_client.h"

#include "link/LinkQueue.h"
#include "link/sio_client.h"
#include "platform/MessageRegistry.h"

#include <json/value.h>

// Qt's "emit" keyword macro would eat the socket.io client's emit().
#undef emit

namespace qn {

qn_client::qn_client() : client_(std::make_unique<sio::client>())
{
    client_->set_open_listener([this] { on_open(); });
    client_->set_fail_listener([this] { on_fail(); });
    client_->set_close_listener([this] { on_close(); });
    // Both event names feed the same queue path.
    for (const char* name : {"msg", "notify"})
        client_->on(name, [this](const std::string& json, const std::string& at) { on_request(json, at); });
}

qn_client::~qn_client()
{
    // No notification may reach the window once destruction has begun.
    window_ = nullptr;
    // window_ is already null when close runs, so on_close neither clears the room nor posts.
    // queue_ is cleared only after the client is gone.
    client_->close();
    client_.reset();
    queue_ = nullptr;
}

void qn_client::connect(const std::string& server_url) { client_->connect(server_url, kResource); }

void qn_client::dismiss_guest()
{
    if (connected_)
        client_->emit("dismiss_guest", room_id(), endpoint_, 0);
}

void qn_client::set_ink(const std::string& color)
{
    // The colour is stored even while disconnected, so on_open sends it after the next connect.
    // The room is copied under the lock so that the emit happens outside it.
    std::string room;
    {
        std::lock_guard lock(room_mutex_);
        ink_ = color;
        room = room_id_;
    }
    if (connected_ && !room.empty())
        emit_ink(room, color);
}

void qn_client::emit_ink(const std::string& room, const std::string& color)
{
    Json::Value ink(Json::objectValue);
    ink["args"].append(room);
    ink["args"].append(color);
    client_->emit(ink, 0, "ink", endpoint_);
}

void qn_client::disconnect()
{
    // exchange sends the dismiss at most once, even when disconnect is called twice; close runs
    // either way.
    if (connected_.exchange(false))
        client_->emit("dismiss", room_id(), endpoint_, 0);
    client_->close();
}

std::string qn_client::room_id() const
{
    std::lock_guard lock(room_mutex_);
    return room_id_;
}

// Network thread. The pairing id is the session id of the first handshake
// after construction or after a close; failed attempts keep it.
void qn_client::on_open()
{
    // After a failed attempt the existing room id is reused, because only on_close clears it; the
    // first open takes the session id.
    client_->connect_endpoint(endpoint_);
    std::string room;
    std::string ink;
    {
        std::lock_guard lock(room_mutex_);
        if (room_id_.empty())
            room_id_ = client_->get_sid();
        room = room_id_;
        ink = ink_;
    }
    Json::Value create(Json::objectValue);
    create["args"].append(room);
    // The second argument of create goes out as JSON null.
    create["args"].append(Json::Value());
    client_->emit(create, 0, "create", endpoint_);
    if (!ink.empty())
        emit_ink(room, ink);
    // Set after the emits and before the window is told that the link opened.
    connected_ = true;
    notify(LINK_NOTIFY_OPENED);
}

void qn_client::on_fail()
{
    connected_ = false;
    notify(LINK_NOTIFY_FAILED);
}

void qn_client::on_close()
{
    connected_ = false;
    // Without a window (during destruction) the room id is kept and nothing is posted.
    if (window_.load()) {
        {
            std::lock_guard lock(room_mutex_);
            room_id_.clear();
        }
        notify(LINK_NOTIFY_CLOSED);
    }
}

void qn_client::on_request(const std::string& json, const std::string& receivedAt)
{
    // Requests that arrive before set_queue, or after destruction has begun, are dropped; a
    // refusal from a full queue is ignored here.
    if (LinkQueue* queue = queue_.load())
        queue->Append(json, receivedAt);
}

void qn_client::notify(LinkNotifyCode what)
{
    // lParam carries the tag given to set_window, so the window can ignore notifications from a
    // previous client.
    if (MessagePort* window = window_.load())
        window->Post(UM_LINK_NOTIFY, what, static_cast<std::uintptr_t>(tag_.load()));
}

} // namespace qn
