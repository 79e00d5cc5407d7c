#include "link/sio_client.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <boost/regex.hpp>
#include <json/json.h>
#include <websocketpp/client.hpp>
#include <websocketpp/config/asio_no_tls_client.hpp>
#include <websocketpp/uri.hpp>

#include <array>
#include <cctype>
#include <cstring>
#include <sstream>
#include <atomic>
#include <climits>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace sio {
namespace {

using ws_client = websocketpp::client<websocketpp::config::asio_client>;
using tcp = boost::asio::ip::tcp;

// The websocket library's own timeouts, in milliseconds. A close must finish
// well inside close_bound; an unanswered opening handshake ends the attempt.
constexpr long ws_open_timeout_ms = 5000;
constexpr long ws_close_timeout_ms = 1000;
// How long close() lets the websocket close itself before stopping its I/O.
constexpr std::chrono::milliseconds graceful_close{1500};
// Largest handshake answer accepted (the body is a few dozen bytes).
constexpr std::size_t max_handshake_bytes = 64 * 1024;

struct interrupted : std::runtime_error {
    interrupted() : std::runtime_error("SIO: stopped") {}
};

// Decimal digits to int, saturating instead of failing on overflow.
int to_int_saturated(const std::string& digits)
{
    long long v = 0;
    for (char c : digits) {
        v = v * 10 + (c - '0');
        if (v > INT_MAX)
            return INT_MAX;
    }
    return int(v);
}

bool iequals_prefix(const std::string& line, const char* name)
{
    std::size_t n = std::strlen(name);
    if (line.size() < n)
        return false;
    for (std::size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(line[i])) != name[i])
            return false;
    return true;
}

} // namespace

struct client::impl {
    // Guards everything below that other threads read or write.
    mutable std::mutex mutex;
    std::string sid, ws_url, server_uri, resource, transports;
    int heartbeat_timeout = 60;
    int close_timeout = 60;
    bool running = false;
    boost::asio::io_context* handshake_io = nullptr;  // while a handshake runs
    std::shared_ptr<ws_client> endpoint;              // while an attempt runs
    websocketpp::connection_hdl connection;           // while the websocket is open
    std::condition_variable wake;                     // ends the pause after a failure
    bool thread_done = true;
    std::condition_variable done;

    std::thread thread;

    std::mutex listener_mutex;
    listener_map listeners;
    con_listener open_listener, fail_listener, close_listener;

    // Network thread only.
    std::unique_ptr<boost::asio::steady_timer> heartbeat;
    unsigned heartbeat_generation = 0;
    bool opened_this_attempt = false;

    bool is_running() const
    {
        std::lock_guard lock(mutex);
        return running;
    }

    void call(const con_listener& which_) noexcept
    {
        con_listener f;
        {
            std::lock_guard lock(listener_mutex);
            f = which_;
        }
        try {
            if (f)
                f();
        } catch (...) {
            // A listener's failure must not end the network thread.
        }
    }

    void send(const std::string& text)
    {
        if (text.size() > max_frame_size)
            return;
        std::lock_guard lock(mutex);
        if (!endpoint || connection.expired())
            return;
        websocketpp::lib::error_code ec;
        endpoint->send(connection, text, websocketpp::frame::opcode::text, ec);
        // Not connected any more: the packet is dropped, as without a connection.
    }

    // ---- network thread ----------------------------------------------------

    void run_thread()
    {
        while (is_running()) {
            bool failed = false;
            opened_this_attempt = false;
            try {
                handshake();
                run_websocket();
            } catch (const std::exception&) {
                failed = true;
            }
            end_attempt();
            if (failed) {
                pause();
                if (!is_running())
                    break;  // stopped by close(): not a failure to report
                call(fail_listener);
            } else if (!opened_this_attempt) {
                // The websocket never opened after a good handshake: do not
                // hammer a relay that keeps refusing it.
                pause();
            }
        }
        std::lock_guard lock(mutex);
        thread_done = true;
        done.notify_all();
    }

    void pause()
    {
        std::unique_lock lock(mutex);
        wake.wait_for(lock, retry_pause, [this] { return !running; });
    }

    void end_attempt()
    {
        heartbeat.reset();  // before the endpoint and its I/O service go
        std::shared_ptr<ws_client> old;
        {
            std::lock_guard lock(mutex);
            connection.reset();
            old = std::move(endpoint);
        }
    }

    // Runs the handshake's I/O until `finished`; close() stops it from outside.
    void run_step(boost::asio::io_context& io, const bool& finished)
    {
        {
            std::lock_guard lock(mutex);
            if (!running)
                throw interrupted();
            io.restart();
        }
        while (!finished)
            if (io.run_one() == 0)
                break;
        if (!finished)
            throw interrupted();
    }

    void handshake()
    {
        std::string uri_text, res;
        {
            std::lock_guard lock(mutex);
            uri_text = server_uri;
            res = resource;
        }
        websocketpp::uri uri(uri_text);
        if (!uri.get_valid())
            throw std::runtime_error("SIO Handshake: Invalid server URI.");
        const std::string host = uri.get_host();
        const uint16_t port = uri.get_port();

        boost::asio::io_context io;
        {
            std::lock_guard lock(mutex);
            if (!running)
                throw interrupted();
            handshake_io = &io;
        }
        struct unregister {
            impl* self;
            ~unregister()
            {
                std::lock_guard lock(self->mutex);
                self->handshake_io = nullptr;
            }
        } guard{this};

        tcp::resolver resolver(io);
        tcp::socket socket(io);
        boost::asio::steady_timer deadline(io);
        deadline.expires_after(handshake_limit);
        deadline.async_wait([&](const boost::system::error_code& ec) {
            if (ec)
                return;
            resolver.cancel();
            boost::system::error_code ignored;
            socket.close(ignored);
        });

        boost::system::error_code ec;
        bool finished = false;

        tcp::resolver::results_type addresses;
        resolver.async_resolve(host, std::to_string(port),
                               [&](const boost::system::error_code& e, tcp::resolver::results_type r) {
                                   ec = e;
                                   addresses = std::move(r);
                                   finished = true;
                               });
        run_step(io, finished);
        if (ec)
            throw boost::system::system_error(ec, "resolve");

        finished = false;
        boost::asio::async_connect(socket, addresses, [&](const boost::system::error_code& e, const tcp::endpoint&) {
            ec = e;
            finished = true;
        });
        run_step(io, finished);
        if (ec)
            throw boost::system::system_error(ec, "connect");

        const std::string request = "POST " + res + "/1/ HTTP/1.0\r\n" + "Host: " + host + "\r\n" +
                                    "Accept: */*\r\n" + "Connection: close\r\n\r\n";
        finished = false;
        boost::asio::async_write(socket, boost::asio::buffer(request), [&](const boost::system::error_code& e, std::size_t) {
            ec = e;
            finished = true;
        });
        run_step(io, finished);
        if (ec)
            throw boost::system::system_error(ec, "write");

        // Read the whole answer: the server closes after it (HTTP/1.0,
        // Connection: close), and the body may come in a later segment than
        // the head. A Content-Length, when given, ends the read earlier.
        std::string answer;
        std::size_t header_end = std::string::npos;
        std::size_t content_length = std::string::npos;
        std::array<char, 4096> chunk;
        for (;;) {
            finished = false;
            std::size_t got = 0;
            socket.async_read_some(boost::asio::buffer(chunk), [&](const boost::system::error_code& e, std::size_t n) {
                ec = e;
                got = n;
                finished = true;
            });
            run_step(io, finished);
            answer.append(chunk.data(), got);
            if (answer.size() > max_handshake_bytes)
                throw std::runtime_error("read_until");
            if (header_end == std::string::npos) {
                header_end = answer.find("\r\n\r\n");
                if (header_end != std::string::npos)
                    content_length = find_content_length(answer.substr(0, header_end + 2));
            }
            if (ec == boost::asio::error::eof)
                break;
            if (ec)
                throw boost::system::system_error(ec, "read_until");
            if (header_end != std::string::npos && content_length != std::string::npos &&
                answer.size() - (header_end + 4) >= content_length)
                break;
        }
        deadline.cancel();
        if (header_end == std::string::npos)
            throw std::runtime_error("read_until");

        // Status line: version word, status code, the rest.
        const std::string status_line = answer.substr(0, answer.find("\r\n"));
        std::istringstream status(status_line);
        std::string version;
        unsigned code = 0;
        status >> version >> code;
        if (version.compare(0, 5, "HTTP/") != 0)
            throw std::runtime_error("SIO Handshake: Invalid HTTP protocol.");
        if (code != 200)
            throw std::runtime_error("SIO Handshake: Bad HTTP status code.");

        std::string body = answer.substr(header_end + 4);
        if (content_length != std::string::npos && body.size() > content_length)
            body.resize(content_length);
        body = body.substr(0, body.find('\0'));

        static const boost::regex pattern("([0-9a-zA-Z_-]*):([0-9]*):([0-9]*):(.*)");
        boost::smatch m;
        if (!boost::regex_match(body, m, pattern) || m[4].str().find("websocket") == std::string::npos)
            throw std::runtime_error("SIO Handshake: Server does not support websocket.");

        std::lock_guard lock(mutex);
        sid = m[1].str();
        heartbeat_timeout = to_int_saturated(m[2].str());
        close_timeout = to_int_saturated(m[3].str());
        transports = m[4].str();
        ws_url = "ws://" + host + ":" + std::to_string(port) + res + "/1/websocket/" + sid;
    }

    static std::size_t find_content_length(const std::string& head)
    {
        std::istringstream lines(head);
        std::string line;
        while (std::getline(lines, line)) {
            if (!iequals_prefix(line, "content-length:"))
                continue;
            std::string digits;
            for (char c : line.substr(15))
                if (c >= '0' && c <= '9')
                    digits += c;
            if (!digits.empty() && digits.size() < 10)
                return std::stoul(digits);
        }
        return std::string::npos;
    }

    void run_websocket()
    {
        auto ep = std::make_shared<ws_client>();
        ep->clear_access_channels(websocketpp::log::alevel::all);
        ep->clear_error_channels(websocketpp::log::elevel::all);
        ep->set_max_message_size(max_frame_size);
        ep->set_open_handshake_timeout(ws_open_timeout_ms);
        ep->set_close_handshake_timeout(ws_close_timeout_ms);
        ep->init_asio();
        ep->set_open_handler([this](websocketpp::connection_hdl h) { on_open(h); });
        ep->set_close_handler([this](websocketpp::connection_hdl) { on_close(); });
        ep->set_message_handler([this](websocketpp::connection_hdl, ws_client::message_ptr msg) {
            if (msg->get_opcode() == websocketpp::frame::opcode::text)
                on_message(msg->get_payload());
        });

        std::string url;
        {
            std::lock_guard lock(mutex);
            url = ws_url;
        }
        websocketpp::lib::error_code ec;
        ws_client::connection_ptr con = ep->get_connection(url, ec);
        if (ec)
            throw websocketpp::exception(ec);
        {
            // Published under the lock that close() takes, so its stop()
            // cannot slip in between the check and the run.
            std::lock_guard lock(mutex);
            if (!running)
                throw interrupted();
            endpoint = ep;
            ep->connect(con);
        }
        ep->run();
    }

    void on_open(websocketpp::connection_hdl h)
    {
        opened_this_attempt = true;
        int t;
        {
            std::lock_guard lock(mutex);
            connection = h;
            t = heartbeat_timeout;
        }
        // A server with heartbeats switched off announces 0 (or nothing).
        if (t > 0) {
            std::shared_ptr<ws_client> ep;
            {
                std::lock_guard lock(mutex);
                ep = endpoint;
            }
            if (ep) {
                heartbeat = std::make_unique<boost::asio::steady_timer>(ep->get_io_service());
                heartbeat->expires_after(std::chrono::seconds(t / 2));
                wait_heartbeat(t);
            }
        }
        call(open_listener);
    }

    void wait_heartbeat(int t)
    {
        const unsigned generation = ++heartbeat_generation;
        heartbeat->async_wait([this, generation, t](const boost::system::error_code& ec) {
            if (ec || generation != heartbeat_generation || !heartbeat)
                return;
            send("2::");
            heartbeat->expires_at(heartbeat->expiry() + std::chrono::seconds(t));
            wait_heartbeat(t);
        });
    }

    void on_message(const std::string& payload)
    {
        const std::string received_at = local_time_text();
        // Listeners are registered before connect and only read afterwards.
        handle_frame(payload, listeners, received_at);
    }

    void on_close()
    {
        if (heartbeat) {
            heartbeat->cancel();
            ++heartbeat_generation;
            heartbeat.reset();
        }
        {
            std::lock_guard lock(mutex);
            connection.reset();
        }
        call(close_listener);
    }

    // ---- caller's thread ---------------------------------------------------

    void stop_io()
    {
        std::lock_guard lock(mutex);
        if (handshake_io)
            handshake_io->stop();
        if (endpoint)
            endpoint->stop();
    }
};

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
    d_->running = true;
    if (!d_->thread_done)
        return;  // the running thread picks up the new values
    if (d_->thread.joinable())
        d_->thread.join();  // ended by itself earlier; cannot happen while running
    d_->thread_done = false;
    d_->thread = std::thread([this] { d_->run_thread(); });
}

void client::close()
{
    {
        std::lock_guard lock(d_->mutex);
        d_->running = false;
        if (d_->handshake_io)
            d_->handshake_io->stop();
    }
    d_->wake.notify_all();
    d_->send("0::");
    std::shared_ptr<ws_client> ep;
    websocketpp::connection_hdl con;
    {
        std::lock_guard lock(d_->mutex);
        ep = d_->endpoint;
        con = d_->connection;
    }
    // An open websocket gets the chance to close cleanly (the close listener
    // runs); anything else is waiting on the network and is stopped at once.
    bool graceful = false;
    if (ep && !con.expired()) {
        websocketpp::lib::error_code ec;
        ep->close(con, websocketpp::close::status::going_away, "", ec);
        graceful = !ec;
    }
    if (!graceful)
        d_->stop_io();
    if (!d_->thread.joinable())
        return;
    const auto start = std::chrono::steady_clock::now();
    {
        std::unique_lock lock(d_->mutex);
        if (!d_->done.wait_until(lock, start + graceful_close, [this] { return d_->thread_done; })) {
            lock.unlock();
            d_->stop_io();  // every wait of the thread is on one of these two
            lock.lock();
            d_->done.wait_until(lock, start + close_bound, [this] { return d_->thread_done; });
        }
    }
    d_->thread.join();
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
    d_->send(event_packet(message_id, endpoint, write_compact(object)));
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
