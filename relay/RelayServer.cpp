#include "relay/RelayServer.h"

#include "relay/PageStore.h"
#include "relay/RandomId.h"
#include "relay/RelayLog.h"

#include <atomic>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <map>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <websocketpp/config/asio_no_tls.hpp>
#include <websocketpp/server.hpp>

namespace qn::relay {

namespace {

using WsServer = websocketpp::server<websocketpp::config::asio>;
using Hdl = websocketpp::connection_hdl;
using Clock = RelayHub::Clock;
namespace asio = boost::asio;

constexpr std::string_view kHandshakePath = "/socket.io/1/";
constexpr std::string_view kWebsocketPath = "/socket.io/1/websocket/";
constexpr std::string_view kPagePath = "/imetools/letter/";

std::string PathOf(const std::string& resource)
{
    return resource.substr(0, resource.find('?'));
}

} // namespace

class RelayServer::Impl final : public RelaySink {
public:
    explicit Impl(Options options) : m_options(std::move(options)), m_hub(*this, m_options.limits), m_pages(m_options.pageFolder), m_tick(m_io) {}

    bool Start(const std::string& address, std::uint16_t port, std::string* error);
    void Stop();
    std::uint16_t Port() const { return m_port; }
    bool IsRunning() const { return m_thread.joinable() && !m_stopped; }
    Stats GetStats() const
    {
        std::lock_guard lock(m_statsMutex);
        return m_stats;
    }

    // RelaySink, network thread only.
    void Send(ConnId conn, const std::string& frame) override;
    void Close(ConnId conn) override;

private:
    struct Peer {
        Hdl hdl;
        std::string sid;
        bool opened = false;
    };

    void OnHttp(Hdl hdl);
    bool OnValidate(Hdl hdl);
    void OnOpen(Hdl hdl);
    void OnGone(Hdl hdl);
    void OnMessage(Hdl hdl, WsServer::message_ptr message);
    void ScheduleTick();
    void Tick();
    void BeginShutdown();
    void AwaitPeers(Clock::time_point deadline);
    void UpdateStats();
    ConnId IdOf(const Hdl& hdl) const;

    Options m_options;
    RelayHub m_hub;
    PageStore m_pages;
    asio::io_context m_io;
    WsServer m_server;
    asio::steady_timer m_tick;
    std::thread m_thread;
    std::uint16_t m_port = 0;
    std::atomic<bool> m_stopped{false};
    bool m_shuttingDown = false;

    ConnId m_nextId = 1;
    std::map<Hdl, ConnId, std::owner_less<Hdl>> m_ids;
    std::unordered_map<ConnId, Peer> m_peers;
    std::unordered_map<std::string, Clock::time_point> m_pending;  // handshaken sids not yet used

    mutable std::mutex m_statsMutex;
    Stats m_stats;
};

bool RelayServer::Impl::Start(const std::string& address, std::uint16_t port, std::string* error)
{
    auto fail = [&](const std::string& text) {
        if (error)
            *error = text;
        RelayLog::Write(RelayLog::Warning, "cannot start: %s", text.c_str());
        return false;
    };
    if (m_thread.joinable() || m_stopped)
        return fail("already started");
    boost::system::error_code aec;
    const asio::ip::address ip = asio::ip::make_address(address, aec);
    if (aec)
        return fail("bad address " + address);
    websocketpp::lib::error_code ec;

    m_server.clear_access_channels(websocketpp::log::alevel::all);
    m_server.clear_error_channels(websocketpp::log::elevel::all);
    m_server.init_asio(&m_io, ec);
    if (ec)
        return fail(ec.message());
    m_server.set_reuse_addr(true);
    m_server.set_max_message_size(m_options.maxFrameBytes);
    m_server.set_max_http_body_size(64 * 1024);
    // Small frames both ways: Nagle plus delayed ACKs would add 40 ms stalls.
    // Set once the socket is accepted (the socket init handler runs before, on
    // a socket that is not open yet, where the option does not take).
    m_server.set_tcp_pre_init_handler([this](Hdl h) {
        websocketpp::lib::error_code ec;
        if (WsServer::connection_ptr con = m_server.get_con_from_hdl(h, ec)) {
            boost::system::error_code aec;
            con->get_raw_socket().set_option(asio::ip::tcp::no_delay(true), aec);
            if (aec)
                RelayLog::Write(RelayLog::Warning, "cannot turn off Nagle: %s", aec.message().c_str());
        }
    });
    m_server.set_http_handler([this](Hdl h) { OnHttp(h); });
    m_server.set_validate_handler([this](Hdl h) { return OnValidate(h); });
    m_server.set_open_handler([this](Hdl h) { OnOpen(h); });
    m_server.set_close_handler([this](Hdl h) { OnGone(h); });
    m_server.set_fail_handler([this](Hdl h) { OnGone(h); });
    m_server.set_message_handler([this](Hdl h, WsServer::message_ptr m) { OnMessage(h, m); });

    m_server.listen(asio::ip::tcp::endpoint(ip, port), ec);
    if (ec)
        return fail("listen on " + address + ":" + std::to_string(port) + ": " + ec.message());
    const auto local = m_server.get_local_endpoint(aec);
    if (aec)
        return fail(aec.message());
    m_port = local.port();
    m_server.start_accept(ec);
    if (ec)
        return fail(ec.message());
    ScheduleTick();
    m_thread = std::thread([this] {
        // Handlers report their own errors; anything escaping is a fault in the
        // relay, logged so the thread still ends in an orderly way.
        for (;;) {
            try {
                m_io.run();
                break;
            } catch (const std::exception& e) {
                RelayLog::Write(RelayLog::Warning, "network thread: %s", e.what());
            }
        }
    });
    RelayLog::Write(RelayLog::Info, "listening on %s:%u", address.c_str(), unsigned(m_port));
    return true;
}

void RelayServer::Impl::Stop()
{
    if (!m_thread.joinable())
        return;
    asio::post(m_io, [this] { BeginShutdown(); });
    m_thread.join();
    m_stopped = true;
}

void RelayServer::Impl::BeginShutdown()
{
    m_shuttingDown = true;
    websocketpp::lib::error_code ec;
    m_server.stop_listening(ec);
    m_tick.cancel();
    for (auto& [id, peer] : m_peers) {
        if (auto con = m_server.get_con_from_hdl(peer.hdl, ec))
            con->close(websocketpp::close::status::going_away, "relay stopping", ec);
    }
    AwaitPeers(Clock::now() + std::chrono::seconds(1));
}

// Peers get up to the deadline to finish the close handshake; then the loop
// stops whatever is left.
void RelayServer::Impl::AwaitPeers(Clock::time_point deadline)
{
    if (m_peers.empty() || Clock::now() >= deadline) {
        m_io.stop();
        return;
    }
    auto timer = std::make_shared<asio::steady_timer>(m_io, std::chrono::milliseconds(20));
    timer->async_wait([this, timer, deadline](const boost::system::error_code&) { AwaitPeers(deadline); });
}

void RelayServer::Impl::ScheduleTick()
{
    m_tick.expires_after(m_options.tickPeriod);
    m_tick.async_wait([this](const boost::system::error_code& ec) {
        if (ec || m_shuttingDown)
            return;
        Tick();
        ScheduleTick();
    });
}

void RelayServer::Impl::Tick()
{
    const auto now = Clock::now();
    for (auto it = m_pending.begin(); it != m_pending.end();) {
        if (now - it->second > m_options.handshakeLifetime)
            it = m_pending.erase(it);
        else
            ++it;
    }
    m_hub.Tick(now);
    UpdateStats();
}

void RelayServer::Impl::UpdateStats()
{
    std::lock_guard lock(m_statsMutex);
    m_stats.connections = m_hub.ConnectionCount();
    m_stats.rooms = m_hub.RoomCount();
    m_stats.pendingHandshakes = m_pending.size();
    m_stats.forwarded = m_hub.ForwardedCount();
    m_stats.dropped = m_hub.DroppedCount();
}

void RelayServer::Impl::OnHttp(Hdl hdl)
{
    websocketpp::lib::error_code ec;
    WsServer::connection_ptr con = m_server.get_con_from_hdl(hdl, ec);
    if (!con)
        return;
    const std::string method = con->get_request().get_method();
    const std::string path = PathOf(con->get_resource());
    // websocketpp ends the connection after every plain HTTP answer.
    con->replace_header("Connection", "close");
    con->replace_header("Cache-Control", "no-store");
    con->replace_header("X-Content-Type-Options", "nosniff");

    if (path == kHandshakePath || path + "/" == kHandshakePath) {
        if (method != "GET" && method != "POST") {
            con->set_status(websocketpp::http::status_code::method_not_allowed);
            return;
        }
        if (m_shuttingDown || m_pending.size() >= m_options.maxPendingHandshakes) {
            RelayLog::Write(RelayLog::Warning, "refused a handshake: too many pending");
            con->set_status(websocketpp::http::status_code::service_unavailable);
            return;
        }
        std::string sid;
        try {
            sid = RandomId::Make();
        } catch (const std::exception& e) {
            RelayLog::Write(RelayLog::Warning, "refused a handshake: %s", e.what());
            con->set_status(websocketpp::http::status_code::internal_server_error);
            return;
        }
        m_pending[sid] = Clock::now();
        con->set_status(websocketpp::http::status_code::ok);
        con->replace_header("Content-Type", "text/plain");
        con->replace_header("Access-Control-Allow-Origin", "*");
        con->set_body(sid + ":" + std::to_string(m_options.heartbeatTimeoutSeconds) + ":"
                      + std::to_string(m_options.closeTimeoutSeconds) + ":websocket");
        UpdateStats();
        return;
    }
    if (path.compare(0, kPagePath.size(), kPagePath) == 0) {
        if (method != "GET") {
            con->set_status(websocketpp::http::status_code::method_not_allowed);
            return;
        }
        std::string name = path.substr(kPagePath.size());
        if (name.empty())
            name = "index.html";
        if (const std::optional<std::string> body = m_pages.Read(name)) {
            con->set_status(websocketpp::http::status_code::ok);
            con->replace_header("Content-Type", PageStore::ContentType(name));
            con->replace_header("Content-Security-Policy",
                                "default-src 'self'; connect-src 'self' ws: wss:; img-src 'self' data:; frame-ancestors 'none'");
            con->set_body(*body);
            return;
        }
    }
    con->set_status(websocketpp::http::status_code::not_found);
    con->replace_header("Content-Type", "text/plain");
    con->set_body("not found\n");
}

bool RelayServer::Impl::OnValidate(Hdl hdl)
{
    websocketpp::lib::error_code ec;
    WsServer::connection_ptr con = m_server.get_con_from_hdl(hdl, ec);
    if (!con)
        return false;
    const std::string path = PathOf(con->get_resource());
    const std::string sid = path.compare(0, kWebsocketPath.size(), kWebsocketPath) == 0 ? path.substr(kWebsocketPath.size()) : "";
    const auto pending = m_pending.find(sid);
    if (m_shuttingDown || sid.empty() || pending == m_pending.end()) {
        RelayLog::Write(RelayLog::Warning, "refused a websocket for an unknown session");
        con->set_status(websocketpp::http::status_code::forbidden);
        return false;
    }
    if (m_peers.size() >= m_options.maxConnections) {
        RelayLog::Write(RelayLog::Warning, "refused a websocket: %zu connections", m_peers.size());
        con->set_status(websocketpp::http::status_code::service_unavailable);
        return false;
    }
    m_pending.erase(pending);  // one websocket per handshake
    const ConnId id = m_nextId++;
    m_ids[hdl] = id;
    m_peers[id] = Peer{hdl, sid, false};
    return true;
}

void RelayServer::Impl::OnOpen(Hdl hdl)
{
    const ConnId id = IdOf(hdl);
    if (id == 0)
        return;
    m_peers[id].opened = true;
    m_hub.Opened(id, m_peers[id].sid, Clock::now());
    UpdateStats();
}

void RelayServer::Impl::OnGone(Hdl hdl)
{
    const ConnId id = IdOf(hdl);
    if (id == 0)
        return;
    websocketpp::lib::error_code ec;
    if (WsServer::connection_ptr con = m_server.get_con_from_hdl(hdl, ec)) {
        if (con->get_local_close_code() == websocketpp::close::status::message_too_big)
            RelayLog::Write(RelayLog::Warning, "closed a connection that sent a frame over %zu bytes", m_options.maxFrameBytes);
    }
    const bool opened = m_peers[id].opened;
    m_ids.erase(hdl);
    m_peers.erase(id);
    if (opened)
        m_hub.Closed(id);
    UpdateStats();
}

void RelayServer::Impl::OnMessage(Hdl hdl, WsServer::message_ptr message)
{
    const ConnId id = IdOf(hdl);
    if (id == 0)
        return;
    if (message->get_opcode() != websocketpp::frame::opcode::text) {
        RelayLog::Write(RelayLog::Warning, "dropped a binary frame");
        return;
    }
    m_hub.Frame(id, message->get_payload(), Clock::now());
}

void RelayServer::Impl::Send(ConnId conn, const std::string& frame)
{
    const auto it = m_peers.find(conn);
    if (it == m_peers.end())
        return;
    websocketpp::lib::error_code ec;
    WsServer::connection_ptr con = m_server.get_con_from_hdl(it->second.hdl, ec);
    if (!con || con->get_state() != websocketpp::session::state::open)
        return;
    if (con->get_buffered_amount() > m_options.maxBacklogBytes) {
        RelayLog::Write(RelayLog::Warning, "closing a connection that does not read (%zu bytes waiting)", con->get_buffered_amount());
        con->close(websocketpp::close::status::try_again_later, "backlog", ec);
        return;
    }
    con->send(frame, websocketpp::frame::opcode::text);
}

void RelayServer::Impl::Close(ConnId conn)
{
    const auto it = m_peers.find(conn);
    if (it == m_peers.end())
        return;
    websocketpp::lib::error_code ec;
    if (WsServer::connection_ptr con = m_server.get_con_from_hdl(it->second.hdl, ec))
        con->close(websocketpp::close::status::normal, "", ec);
}

ConnId RelayServer::Impl::IdOf(const Hdl& hdl) const
{
    const auto it = m_ids.find(hdl);
    return it == m_ids.end() ? 0 : it->second;
}

RelayServer::RelayServer() : RelayServer(Options{}) {}
RelayServer::RelayServer(Options options) : m_impl(std::make_unique<Impl>(std::move(options))) {}
RelayServer::~RelayServer()
{
    Stop();
}

bool RelayServer::Start(const std::string& address, std::uint16_t port, std::string* error)
{
    return m_impl->Start(address, port, error);
}

std::uint16_t RelayServer::Port() const
{
    return m_impl->Port();
}

bool RelayServer::IsRunning() const
{
    return m_impl->IsRunning();
}

void RelayServer::Stop()
{
    m_impl->Stop();
}

RelayServer::Stats RelayServer::GetStats() const
{
    return m_impl->GetStats();
}

} // namespace qn::relay
