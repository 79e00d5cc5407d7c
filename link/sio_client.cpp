#include "link/sio_client.h"

#include "host/Log.h"
#include "platform/thread/SignalStack.h"
#include "sio/Handshake.h"
#include "sio/JsonText.h"
#include "sio/Packet.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/asio/ssl/host_name_verification.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <json/json.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <websocketpp/client.hpp>
#include <websocketpp/config/asio_client.hpp>
#include <websocketpp/config/asio_no_tls_client.hpp>
#include <websocketpp/uri.hpp>

#include <array>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

namespace sio {
namespace {

using ws_client = websocketpp::client<websocketpp::config::asio_client>;
using wss_client = websocketpp::client<websocketpp::config::asio_tls_client>;
using tcp = boost::asio::ip::tcp;
using error_code = boost::system::error_code;
namespace ssl = boost::asio::ssl;

// The websocket library's own timeouts, in milliseconds. A close must finish
// well inside close_bound; an unanswered opening handshake ends the attempt.
constexpr long ws_open_timeout_ms = 5000;
constexpr long ws_close_timeout_ms = 1000;
// How long close() lets the websocket close itself before stopping its I/O.
constexpr std::chrono::milliseconds graceful_close{1500};

// A client context for one attempt: the system's certificate authorities
// (SSL_CERT_FILE and SSL_CERT_DIR honoured), and only a chain that verifies
// and names `host` is accepted. *refusal gets why a peer was turned away.
// Made per attempt, so that a changed trust store counts at the next one.
std::shared_ptr<ssl::context> tls_context(const std::string& host, const std::shared_ptr<std::string>& refusal)
{
    try {
        auto context = std::make_shared<ssl::context>(ssl::context::tls_client);
        context->set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 | ssl::context::no_sslv3 |
                             ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1);
        context->set_default_verify_paths();
        context->set_verify_mode(ssl::verify_peer);
        context->set_verify_callback([host, refusal](bool preverified, ssl::verify_context& chain) {
            if (!preverified) {
                const int error = X509_STORE_CTX_get_error(chain.native_handle());
                *refusal = std::string("the certificate does not verify (") + X509_verify_cert_error_string(error) + ")";
                return false;
            }
            if (!ssl::host_name_verification(host)(preverified, chain)) {
                *refusal = "the certificate is not for " + host;
                return false;
            }
            return true;
        });
        return context;
    } catch (const boost::system::system_error& e) {
        *refusal = std::string("no TLS context: ") + e.what();
        return nullptr;
    }
}

bool is_address(const std::string& host)
{
    error_code ec;
    boost::asio::ip::make_address(host, ec);
    return !ec;
}

// The handshake answer is complete when the server ends the stream; a TLS
// server may do so without a close_notify (the answer's own form is checked).
bool is_end(const error_code& ec)
{
    return ec == boost::asio::error::eof || ec == ssl::error::stream_truncated;
}

} // namespace

// State shared by the callers' threads and the network thread.
struct client::impl {
    mutable std::mutex mutex;  // guards the fields up to `run`
    std::string sid, ws_url, server_uri, resource, transports;
    int heartbeat_timeout = 60;
    int close_timeout = 60;
    // The network thread and everything it touches; made by connect, ended by close.
    std::unique_ptr<session> run;

    std::mutex listener_mutex;
    EventDispatch::Listeners listeners;  // filled before connect, only read afterwards
    con_listener open_listener, fail_listener, close_listener;

    void call(con_listener impl::*which) noexcept
    {
        con_listener f;
        {
            std::lock_guard lock(listener_mutex);
            f = this->*which;
        }
        try {
            if (f)
                f();
        } catch (...) {
            // A listener's failure must not end the network thread.
        }
    }

    void send(std::string text);
};

// One run of the network thread: its I/O context, the thread, and the
// connection attempts made on it. Everything below the public part runs on
// that thread only; from outside, work is posted onto it.
class client::session {
public:
    explicit session(impl& owner)
        : owner_(owner), work_(boost::asio::make_work_guard(io_)), resolver_(io_), socket_(io_), deadline_(io_),
          pause_(io_), heartbeat_(io_)
    {
        set_up(endpoint_);
        set_up(tls_endpoint_);
        tls_endpoint_.set_tls_init_handler([this](websocketpp::connection_hdl) {
            tls_refusal_ = std::make_shared<std::string>();
            return tls_context(host_, tls_refusal_);
        });
    }

    // Apart from the constructor, so that the owner has published the session
    // before its thread can send through it.
    void start()
    {
        boost::asio::post(io_, [this] { start_attempt(); });
        thread_ = qn::StartThread([this] { run_thread(); });
    }

    ~session()
    {
        if (thread_.joinable()) {
            io_.stop();
            thread_.join();
        }
    }

    session(const session&) = delete;
    session& operator=(const session&) = delete;

    // Any thread.
    void post_send(std::string text)
    {
        boost::asio::post(io_, [this, text = std::move(text)] { send(text); });
    }

    // Caller's thread: an open websocket sends "0::" and closes itself within
    // graceful_close; whatever is left then is stopped. Always joins.
    void stop_and_join()
    {
        const auto start = std::chrono::steady_clock::now();
        boost::asio::post(io_, [this] { stop(); });
        {
            std::unique_lock lock(done_mutex_);
            if (!done_changed_.wait_until(lock, start + graceful_close, [this] { return done_; }))
                io_.stop();
        }
        thread_.join();
    }

private:
    template <class Endpoint>
    void set_up(Endpoint& endpoint)
    {
        endpoint.clear_access_channels(websocketpp::log::alevel::all);
        endpoint.clear_error_channels(websocketpp::log::elevel::all);
        endpoint.set_max_message_size(Packet::kMaxFrameSize);
        endpoint.set_open_handshake_timeout(ws_open_timeout_ms);
        endpoint.set_close_handshake_timeout(ws_close_timeout_ms);
        websocketpp::lib::error_code ec;
        endpoint.init_asio(&io_, ec);
        endpoint.set_open_handler([this](websocketpp::connection_hdl h) { on_ws_open(h); });
        endpoint.set_close_handler([this](websocketpp::connection_hdl) { on_ws_close(); });
        endpoint.set_fail_handler([this](websocketpp::connection_hdl h) { on_ws_fail(h); });
        endpoint.set_message_handler([this](websocketpp::connection_hdl, typename Endpoint::message_ptr msg) {
            if (msg->get_opcode() == websocketpp::frame::opcode::text)
                on_message(msg->get_payload());
        });
    }

    // The endpoint of the websocket that is opening or open.
    template <class F>
    void with_endpoint(F&& f)
    {
        if (ws_secure_)
            f(tls_endpoint_);
        else
            f(endpoint_);
    }

    // The handshake's stream: TLS over the socket, or the socket itself.
    template <class F>
    void with_stream(F&& f)
    {
        if (tls_stream_)
            f(*tls_stream_);
        else
            f(socket_);
    }

    void run_thread()
    {
        for (;;) {
            try {
                io_.run();
                break;
            } catch (...) {
                // Handlers report errors by code; should one still throw, the
                // attempt it belonged to ends as a failure and the loop goes on.
                boost::asio::post(io_, [this] { abandon_attempt(); });
            }
        }
        std::lock_guard lock(done_mutex_);
        done_ = true;
        done_changed_.notify_all();
    }

    // ---- attempts ------------------------------------------------------

    void start_attempt()
    {
        if (!running_) {
            finish();
            return;
        }
        ++attempt_;
        {
            std::lock_guard lock(owner_.mutex);
            uri_text_ = owner_.server_uri;
            resource_ = owner_.resource;
        }
        // No stream operation is pending here: the last attempt's stream can go.
        tls_stream_.reset();
        tls_context_.reset();
        const websocketpp::uri uri(uri_text_);
        if (!uri.get_valid()) {
            fail_attempt();
            return;
        }
        host_ = uri.get_host();
        port_ = uri.get_port();
        secure_ = uri.get_secure();
        answer_.clear();
        deadline_.expires_after(handshake_limit);
        deadline_.async_wait([this, attempt = attempt_](const error_code& ec) {
            if (ec || attempt != attempt_)
                return;
            resolver_.cancel();
            error_code ignored;
            socket_.close(ignored);
        });
        resolver_.async_resolve(host_, std::to_string(port_),
                                [this](const error_code& ec, const tcp::resolver::results_type& addresses) {
                                    on_resolved(ec, addresses);
                                });
    }

    void on_resolved(const error_code& ec, const tcp::resolver::results_type& addresses)
    {
        if (ec || !running_) {
            fail_attempt();
            return;
        }
        boost::asio::async_connect(socket_, addresses,
                                   [this](const error_code& e, const tcp::endpoint&) { on_connected(e); });
    }

    void on_connected(const error_code& ec)
    {
        if (ec || !running_) {
            fail_attempt();
            return;
        }
        if (secure_)
            start_tls();
        else
            write_request();
    }

    void start_tls()
    {
        tls_refusal_ = std::make_shared<std::string>();
        tls_context_ = tls_context(host_, tls_refusal_);
        if (!tls_context_) {
            log_tls_failure(*tls_refusal_);
            fail_attempt();
            return;
        }
        tls_stream_.emplace(socket_, *tls_context_);
        // Server name indication carries names only, never an address.
        if (!is_address(host_))
            SSL_set_tlsext_host_name(tls_stream_->native_handle(), host_.c_str());
        tls_stream_->async_handshake(ssl::stream_base::client, [this](const error_code& ec) {
            if (ec && running_) {
                log_tls_failure(tls_refusal_->empty() ? ec.message() : *tls_refusal_);
                fail_attempt();
                return;
            }
            if (!running_) {
                fail_attempt();
                return;
            }
            write_request();
        });
    }

    // One line per new reason, so that a relay that keeps refusing does not
    // fill the log at every retry.
    void log_tls_failure(const std::string& reason)
    {
        const std::string where = host_ + ":" + std::to_string(port_);
        const std::string line = where + ": " + reason;
        if (line == last_tls_failure_)
            return;
        last_tls_failure_ = line;
        qn::Log(64, qn::kLogQuillnote, L"Link relay: secure connection to %S refused, nothing sent: %S", where.c_str(),
                reason.c_str());
    }

    void write_request()
    {
        request_ = Handshake::Request(resource_, host_);
        with_stream([this](auto& stream) {
            boost::asio::async_write(stream, boost::asio::buffer(request_),
                                     [this](const error_code& e, std::size_t) { on_written(e); });
        });
    }

    void on_written(const error_code& ec)
    {
        if (ec || !running_) {
            fail_attempt();
            return;
        }
        read_answer();
    }

    // The whole answer is read: the server closes after it (HTTP/1.0,
    // Connection: close), and the body may come in a later segment than the
    // head. A Content-Length, when given, ends the read earlier.
    void read_answer()
    {
        with_stream([this](auto& stream) {
            stream.async_read_some(boost::asio::buffer(chunk_),
                                   [this](const error_code& ec, std::size_t n) { on_read(ec, n); });
        });
    }

    void on_read(const error_code& ec, std::size_t n)
    {
        answer_.append(chunk_.data(), n);
        if (!running_ || answer_.size() > Handshake::kMaxReplyBytes || (ec && !is_end(ec))) {
            fail_attempt();
            return;
        }
        if (!is_end(ec) && !Handshake::ReplyComplete(answer_)) {
            read_answer();
            return;
        }
        end_handshake_io();
        const Handshake reply = Handshake::ParseReply(answer_);
        if (!reply.error.empty()) {
            fail_attempt();
            return;
        }
        heartbeat_seconds_ = reply.heartbeatTimeout;
        const std::string url = Handshake::WebsocketUrl(host_, port_, resource_, reply.sid, secure_);
        {
            std::lock_guard lock(owner_.mutex);
            owner_.sid = reply.sid;
            owner_.heartbeat_timeout = reply.heartbeatTimeout;
            owner_.close_timeout = reply.closeTimeout;
            owner_.transports = reply.transports;
            owner_.ws_url = url;
        }
        open_websocket(url);
    }

    void end_handshake_io()
    {
        deadline_.cancel();
        error_code ignored;
        socket_.close(ignored);
    }

    void open_websocket(const std::string& url)
    {
        ws_secure_ = secure_;
        bool opening = false;
        with_endpoint([&](auto& endpoint) {
            websocketpp::lib::error_code ec;
            auto con = endpoint.get_connection(url, ec);
            if (ec)
                return;
            websocket_ = opening = true;
            endpoint.connect(con);
        });
        if (!opening)
            fail_attempt();
    }

    // A failed handshake (or a refused websocket URL): pause, report, retry.
    void fail_attempt()
    {
        end_handshake_io();
        if (!running_) {
            finish();
            return;
        }
        pause_then([this] {
            owner_.call(&impl::fail_listener);
            start_attempt();
        });
    }

    void abandon_attempt()
    {
        if (!websocket_)
            fail_attempt();
    }

    // After retry_pause, unless close() comes first (then the thread ends
    // without reporting a failure).
    void pause_then(std::function<void()> next)
    {
        pause_.expires_after(retry_pause);
        pause_.async_wait([this, next = std::move(next)](const error_code&) {
            if (!running_) {
                finish();
                return;
            }
            next();
        });
    }

    // No more attempts: the context runs out of work once the last handlers are done.
    void finish()
    {
        end_handshake_io();
        pause_.cancel();
        stop_heartbeat();
        work_.reset();
    }

    // ---- websocket -----------------------------------------------------

    void on_ws_open(websocketpp::connection_hdl h)
    {
        connection_ = h;
        last_tls_failure_.clear();
        // A server with heartbeats switched off announces 0 (or nothing).
        if (heartbeat_seconds_ > 0) {
            heartbeat_.expires_after(std::chrono::seconds(heartbeat_seconds_ / 2));
            wait_heartbeat();
        }
        owner_.call(&impl::open_listener);
    }

    void wait_heartbeat()
    {
        heartbeat_.async_wait([this, generation = heartbeat_generation_](const error_code& ec) {
            if (ec || generation != heartbeat_generation_)
                return;
            send("2::");
            heartbeat_.expires_at(heartbeat_.expiry() + std::chrono::seconds(heartbeat_seconds_));
            wait_heartbeat();
        });
    }

    void stop_heartbeat()
    {
        ++heartbeat_generation_;
        heartbeat_.cancel();
    }

    void on_message(const std::string& payload)
    {
        EventDispatch::Dispatch(payload, owner_.listeners, EventDispatch::LocalTimeText());
    }

    void on_ws_close()
    {
        websocket_ = false;
        stop_heartbeat();
        connection_.reset();
        owner_.call(&impl::close_listener);
        start_attempt();  // at once: a dropped connection is re-established
    }

    // The websocket never opened after a good handshake: no failure report,
    // but a pause, so that a relay that keeps refusing it is not hammered.
    void on_ws_fail(websocketpp::connection_hdl h)
    {
        websocket_ = false;
        if (ws_secure_) {
            // Only the TLS part is logged; other websocket failures are not, as on plain connections.
            namespace socket_error = websocketpp::transport::asio::socket::error;
            std::string reason = tls_refusal_ ? *tls_refusal_ : std::string();
            if (reason.empty())
                with_endpoint([&](auto& endpoint) {
                    websocketpp::lib::error_code ec;
                    auto con = endpoint.get_con_from_hdl(h, ec);
                    if (con && con->get_ec() == websocketpp::transport::asio::socket::make_error_code(
                                                    socket_error::tls_handshake_failed))
                        reason = con->get_ec().message();
                });
            if (!reason.empty())
                log_tls_failure(reason);
        }
        if (!running_) {
            finish();
            return;
        }
        pause_then([this] { start_attempt(); });
    }

    void send(const std::string& text)
    {
        if (text.size() > Packet::kMaxFrameSize || connection_.expired())
            return;  // not connected: dropped
        websocketpp::lib::error_code ec;
        with_endpoint([&](auto& endpoint) { endpoint.send(connection_, text, websocketpp::frame::opcode::text, ec); });
        // A send that fails is dropped like one without a connection.
    }

    void stop()
    {
        running_ = false;
        if (!connection_.expired()) {
            // The close listener runs when the close handshake ends.
            send("0::");
            websocketpp::lib::error_code ec;
            with_endpoint([&](auto& endpoint) { endpoint.close(connection_, websocketpp::close::status::going_away, "", ec); });
            if (!ec)
                return;
        }
        if (websocket_) {
            io_.stop();  // an opening websocket has nothing to close cleanly
            return;
        }
        // Waiting in a handshake or in the pause: cut it short.
        resolver_.cancel();
        finish();
    }

    impl& owner_;
    // First member: destroyed last, after everything that uses it.
    boost::asio::io_context io_;
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_;
    tcp::resolver resolver_;
    tcp::socket socket_;
    boost::asio::steady_timer deadline_;   // ends a handshake that takes too long
    boost::asio::steady_timer pause_;      // between attempts
    boost::asio::steady_timer heartbeat_;  // while the websocket is open
    ws_client endpoint_;
    wss_client tls_endpoint_;
    websocketpp::connection_hdl connection_;  // the open websocket; empty otherwise
    // This attempt's TLS, when its scheme asks for it (https, wss); the stream
    // uses socket_ and the context.
    std::shared_ptr<ssl::context> tls_context_;
    std::optional<ssl::stream<tcp::socket&>> tls_stream_;
    std::shared_ptr<std::string> tls_refusal_;  // why the peer's certificate was refused
    std::string last_tls_failure_;

    bool running_ = true;
    bool websocket_ = false;  // a websocket connection is opening or open
    bool secure_ = false;     // this attempt speaks TLS
    bool ws_secure_ = false;  // the websocket is tls_endpoint_'s
    unsigned attempt_ = 0;
    unsigned heartbeat_generation_ = 0;
    int heartbeat_seconds_ = 0;
    std::string uri_text_, resource_, host_, request_, answer_;
    std::uint16_t port_ = 0;
    std::array<char, 4096> chunk_{};

    std::mutex done_mutex_;
    std::condition_variable done_changed_;
    bool done_ = false;
    std::thread thread_;  // last: starts once everything above exists
};

void client::impl::send(std::string text)
{
    std::lock_guard lock(mutex);
    if (run)
        run->post_send(std::move(text));
}

client::client() : d_(std::make_unique<impl>()) {}

client::~client()
{
    close();
}

void client::connect(const std::string& server_uri, const std::string& resource)
{
    std::lock_guard lock(d_->mutex);
    d_->server_uri = server_uri;
    d_->resource = resource;
    if (!d_->run) {
        d_->run = std::make_unique<session>(*d_);
        d_->run->start();
    }
    // else: the running thread takes the new values at its next attempt
}

void client::close()
{
    session* run = nullptr;
    {
        std::lock_guard lock(d_->mutex);
        run = d_->run.get();
    }
    if (!run)
        return;
    // The lock is not held here: listeners on the network thread may send.
    run->stop_and_join();
    std::unique_ptr<session> ended;
    {
        std::lock_guard lock(d_->mutex);
        ended = std::move(d_->run);
    }
}

void client::connect_endpoint(const std::string& endpoint)
{
    d_->send("1::" + endpoint);
}

bool client::on(const std::string& event_name, event_listener listener)
{
    std::lock_guard lock(d_->listener_mutex);
    return d_->listeners.emplace(event_name, std::move(listener)).second;
}

void client::set_open_listener(con_listener listener)
{
    std::lock_guard lock(d_->listener_mutex);
    d_->open_listener = std::move(listener);
}

void client::set_fail_listener(con_listener listener)
{
    std::lock_guard lock(d_->listener_mutex);
    d_->fail_listener = std::move(listener);
}

void client::set_close_listener(con_listener listener)
{
    std::lock_guard lock(d_->listener_mutex);
    d_->close_listener = std::move(listener);
}

void client::emit(Json::Value object, unsigned message_id, const std::string& event_name, const std::string& endpoint)
{
    object["name"] = event_name;
    d_->send(Packet::EventFrame(endpoint, JsonText::Write(object), message_id));
}

void client::emit(const std::string& event_name, const std::string& text, const std::string& endpoint,
                  unsigned message_id)
{
    Json::Value object(Json::objectValue);
    object["args"].append(text);
    emit(std::move(object), message_id, event_name, endpoint);
}

std::string client::get_sid() const
{
    std::lock_guard lock(d_->mutex);
    return d_->sid;
}

int client::get_heartbeat_timeout() const
{
    std::lock_guard lock(d_->mutex);
    return d_->heartbeat_timeout;
}

int client::get_close_timeout() const
{
    std::lock_guard lock(d_->mutex);
    return d_->close_timeout;
}

std::string client::get_transports() const
{
    std::lock_guard lock(d_->mutex);
    return d_->transports;
}

std::string client::get_ws_url() const
{
    std::lock_guard lock(d_->mutex);
    return d_->ws_url;
}

} // namespace sio
