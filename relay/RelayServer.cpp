#include "relay/RelayServer.h"

#include "relay/ArrivalRate.h"
#include "relay/ClientAddress.h"
#include "relay/CountedMessages.h"
#include "relay/HandshakePool.h"
#include "relay/PageStore.h"
#include "relay/RandomId.h"
#include "relay/RelayLog.h"
#include "relay/SocketTable.h"
#include "relay/TokenBucket.h"
#include "platform/net/ListenerBlocklist.h"
#include "platform/thread/SignalStack.h"

#include <algorithm>
#include <atomic>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <climits>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <new>
#include <set>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>
#include <unordered_map>
#include <websocketpp/server.hpp>

namespace qn::relay {

namespace {

using WsServer = websocketpp::server<RelayWsConfig>;
using Hdl = websocketpp::connection_hdl;
using Clock = RelayHub::Clock;
using Messages = RelayWsConfig::con_msg_manager_type;
namespace asio = boost::asio;

constexpr std::string_view kHandshakePath = "/socket.io/1/";
constexpr std::string_view kWebsocketPath = "/socket.io/1/websocket/";
constexpr std::string_view kPagePath = "/imetools/letter/";

// Descriptors kept free of sockets: logs, the page folder, the random source,
// the event loop's own.
constexpr size_t kSpareDescriptors = 64;
// A failed accept (descriptors or memory short) is retried after this, not at once.
constexpr std::chrono::milliseconds kAcceptBackoff{100};
// New bars reach the kernel's filter at most this often (each is a new program).
constexpr std::chrono::milliseconds kFilterGap{100};
// A peer whose unsent data is over this gets no more pongs.
constexpr size_t kMaxPongBacklog = 64 << 10;

std::string PathOf(const std::string& resource)
{
    return resource.substr(0, resource.find('?'));
}

// A trusted proxy's sockets are counted apart from its network's, so that its
// exemption covers no other host of it.
std::string SocketKey(const ClientAddress& clients, const asio::ip::address& peer)
{
    return clients.IsTrustedProxy(peer) ? "proxy " + ClientAddress::Key(peer) : ClientAddress::Key(peer);
}

// Refusals come in floods: their warnings are written at most once a second.
bool LogDue(Clock::time_point& last)
{
    const auto now = Clock::now();
    if (now - last < std::chrono::seconds(1))
        return false;
    last = now;
    return true;
}

long long Seconds(Clock::duration d)
{
    return std::chrono::ceil<std::chrono::seconds>(d).count();
}

// The kernel grows a process's descriptor table by doubling it, and in a
// process with threads each growth waits for an RCU grace period: up to tens
// of milliseconds in the accept of the network thread, while every client
// waits. Grown to its full size once, here, the first flood of connections
// does not find it small.
void ReserveDescriptorTable(size_t count)
{
    const int any = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (any < 0)
        return;
    const int last = ::fcntl(any, F_DUPFD_CLOEXEC, int(std::min<size_t>(count, INT_MAX)) - 1);
    if (last >= 0)
        ::close(last);
    ::close(any);
}

size_t DescriptorLimit()
{
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return ~size_t(0);
    return size_t(limit.rlim_cur);
}

} // namespace

class RelayServer::Impl final : public RelaySink {
public:
    explicit Impl(Options options)
        : m_options(std::move(options)), m_hub(*this, m_options.limits), m_pages(m_options.pageFolder),
          m_handshakes(m_options.maxPendingHandshakes, m_options.maxPendingPerAddress, m_options.handshakeLifetime),
          m_penalties(m_options.penalties),
          m_arrivals(m_options.connectionBurst, m_options.connectionRatePerSecond, m_options.penalties.maxAddresses),
          m_budget(std::make_shared<MemoryBudget>(m_options.memoryBudgetBytes)), m_tick(m_io), m_acceptRetry(m_io),
          m_filterTimer(m_io)
    {
        if (!m_options.upload.storeFolder.empty())
            m_upload = std::make_unique<UploadService>(m_options.upload);
    }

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
    void Offence(ConnId conn, const char* what, bool flooding) override;

private:
    struct Peer {
        Hdl hdl;
        std::string sid;
        std::string client;  // its address's key, for shares and bars
        bool opened = false;
        size_t frameLimit = 0;
        TokenBucket pings;
        unsigned pingsRefused = 0;
    };

    void Run();
    void Accept(WsServer::connection_ptr spare = nullptr);  // spare: a connection object never started
    void AcceptLater();  // after kAcceptBackoff
    void OnAccepted(WsServer::connection_ptr con, const websocketpp::lib::error_code& ec);
    void OnHttp(Hdl hdl);
    void ServeUpload(const WsServer::connection_ptr& con, const std::string& client);
    bool OnValidate(Hdl hdl);
    void OnOpen(Hdl hdl);
    void OnGone(Hdl hdl);
    bool OnPing(Hdl hdl, const std::string& payload);
    void OnMessage(Hdl hdl, WsServer::message_ptr message);
    std::string ClientKey(const WsServer::connection_ptr& con, const asio::ip::address& peer);
    void Offence(const std::string& client, const char* what);
    bool RefuseIfBarred(const WsServer::connection_ptr& con, const std::string& client);
    void ScheduleFilter(Clock::time_point when);
    void UpdateFilter();
    void ApplyFrameLimit(ConnId id, Peer& peer, const WsServer::connection_ptr& con);
    void KeepWithinBudget();
    void Kill(const WsServer::connection_ptr& con);
    void ScheduleTick();
    void Tick();
    void BeginShutdown();
    void AwaitPeers(Clock::time_point deadline);
    void UpdateStats();
    ConnId IdOf(const Hdl& hdl) const;

    Options m_options;
    RelayHub m_hub;
    PageStore m_pages;
    HandshakePool m_handshakes;
    PenaltyBox m_penalties;
    ArrivalRate m_arrivals;
    ClientAddress m_clients;
    std::shared_ptr<MemoryBudget> m_budget;
    std::shared_ptr<SocketTable> m_sockets;
    std::unique_ptr<UploadService> m_upload;
    asio::io_context m_io;
    WsServer m_server;
    asio::steady_timer m_tick;
    asio::steady_timer m_acceptRetry;
    // Barred addresses are dropped by the listening socket's filter too.
    asio::steady_timer m_filterTimer;
    int m_listener = -1;
    Clock::time_point m_filterDue = Clock::time_point::max();
    Clock::time_point m_lastFilter;
    bool m_filterUsed = false;  // accepted sockets may have inherited it
    std::thread m_thread;
    std::uint16_t m_port = 0;
    std::atomic<bool> m_stopped{false};
    bool m_shuttingDown = false;
    bool m_acceptArmed = false;  // an accept or its retry timer is pending
    unsigned long long m_refusedSockets = 0;
    Clock::time_point m_lastRefusalLog;
    Clock::time_point m_lastBarredLog;
    Clock::time_point m_lastRateLog;
    Clock::time_point m_lastFilterLog;
    std::set<std::string> m_unbarred;  // trusted proxies: a bar on one would be a bar on all its clients
    Clock::time_point m_lastForwardedLog;

    ConnId m_nextId = 1;
    std::map<Hdl, ConnId, std::owner_less<Hdl>> m_ids;
    std::unordered_map<ConnId, Peer> m_peers;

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
    for (const std::string& proxies : m_options.trustedProxies) {
        std::string bad;
        if (!m_clients.TrustProxies(proxies, &bad))
            return fail("bad trusted proxy address \"" + bad + "\"");
    }
    websocketpp::lib::error_code ec;

    const size_t descriptors = DescriptorLimit();
    const size_t cap = std::min(m_options.maxConnections,
                                descriptors > 2 * kSpareDescriptors ? descriptors - kSpareDescriptors : descriptors / 2);
    m_sockets = SocketTable::Make(cap, std::max<size_t>(1, std::min(m_options.maxConnectionsPerAddress, std::max<size_t>(16, cap / 4))));
    m_stats.connectionLimit = cap;
    ReserveDescriptorTable(std::min(descriptors, cap + kSpareDescriptors));
    for (const ClientAddress::Address& proxy : m_clients.Proxies()) {
        m_sockets->Exempt(SocketKey(m_clients, proxy));
        m_unbarred.insert(ClientAddress::Key(proxy));
    }

    m_server.clear_access_channels(websocketpp::log::alevel::all);
    m_server.clear_error_channels(websocketpp::log::elevel::all);
    m_server.init_asio(&m_io, ec);
    if (ec)
        return fail(ec.message());
    m_server.set_reuse_addr(true);
    m_server.set_max_message_size(RelayHub::kSmallFrameBytes);
    // Picture uploads need larger bodies (refused by their declared length
    // before they are read) and more time than a websocket handshake.
    m_server.set_max_http_body_size(m_upload ? m_upload->MaxBodyBytes() : 64 * 1024);
    if (m_upload) {
        m_upload->Open();
        m_server.set_open_handshake_timeout(30000);
    }
    // Small frames both ways: Nagle plus delayed ACKs would add 40 ms stalls.
    // Set once the socket is accepted (the socket init handler runs before, on
    // a socket that is not open yet, where the option does not take).
    m_server.set_tcp_pre_init_handler([this](Hdl h) {
        websocketpp::lib::error_code lookup;
        if (WsServer::connection_ptr con = m_server.get_con_from_hdl(h, lookup)) {
            boost::system::error_code nagle;
            con->get_raw_socket().set_option(asio::ip::tcp::no_delay(true), nagle);
            if (nagle)
                RelayLog::Write(RelayLog::Warning, "cannot turn off Nagle: %s", nagle.message().c_str());
        }
    });
    m_server.set_tcp_pre_bind_handler([this](const auto& acceptor) {
        m_listener = acceptor->native_handle();
        return websocketpp::lib::error_code();
    });
    m_server.set_http_handler([this](Hdl h) { OnHttp(h); });
    m_server.set_validate_handler([this](Hdl h) { return OnValidate(h); });
    m_server.set_open_handler([this](Hdl h) { OnOpen(h); });
    m_server.set_close_handler([this](Hdl h) { OnGone(h); });
    m_server.set_fail_handler([this](Hdl h) { OnGone(h); });
    m_server.set_ping_handler([this](Hdl h, std::string payload) { return OnPing(h, payload); });
    m_server.set_message_handler([this](Hdl h, WsServer::message_ptr m) { OnMessage(h, m); });

    m_server.listen(asio::ip::tcp::endpoint(ip, port), ec);
    if (ec)
        return fail("listen on " + address + ":" + std::to_string(port) + ": " + ec.message());
    const auto local = m_server.get_local_endpoint(aec);
    if (aec)
        return fail(aec.message());
    m_port = local.port();
    asio::post(m_io, [this] { Accept(); });
    ScheduleTick();
    m_thread = qn::StartThread([this] { Run(); });
    RelayLog::Write(RelayLog::Info, "listening on %s:%u (at most %zu connections)", address.c_str(), unsigned(m_port), cap);
    return true;
}

void RelayServer::Impl::Run()
{
    Messages::CurrentBudget() = m_budget;
    // Handlers report their own errors; anything escaping is a fault in the
    // relay or memory running out. The loop goes on, and accepting goes on
    // too: the accept in progress may be the one that was cut short.
    for (;;) {
        try {
            m_io.run();
            break;
        } catch (const std::exception& e) {
            RelayLog::Write(RelayLog::Warning, "network thread: %s", e.what());
            if (!m_acceptArmed && !m_shuttingDown)
                asio::post(m_io, [this] { Accept(); });
        }
    }
    Messages::CurrentBudget().reset();
}

// Accepting is the relay's own loop rather than the library's, so that a
// failure (descriptors or memory short) backs off instead of spinning, and so
// that every socket is admitted against the descriptor limit and its address's
// share before anything is read from it.
void RelayServer::Impl::Accept(WsServer::connection_ptr con)
{
    m_acceptArmed = false;
    if (m_shuttingDown || !m_server.is_listening())
        return;
    websocketpp::lib::error_code ec;
    if (!con) {
        con = m_server.get_connection();
        if (con)
            con->account = Messages::TakeNewAccount();
    }
    if (con) {
        m_server.async_accept(con, [this, con](const websocketpp::lib::error_code& e) { OnAccepted(con, e); }, ec);
        if (!ec) {
            m_acceptArmed = true;
            return;
        }
        con->terminate(ec);
    }
    RelayLog::Write(RelayLog::Warning, "cannot accept: %s", con ? ec.message().c_str() : "no connection object");
    AcceptLater();
}

void RelayServer::Impl::AcceptLater()
{
    m_acceptArmed = true;
    m_acceptRetry.expires_after(kAcceptBackoff);
    m_acceptRetry.async_wait([this](const boost::system::error_code& e) {
        if (!e)
            Accept();
    });
}

void RelayServer::Impl::OnAccepted(WsServer::connection_ptr con, const websocketpp::lib::error_code& ec)
{
    m_acceptArmed = false;
    if (ec == websocketpp::error::operation_canceled || m_shuttingDown)
        return;
    if (ec) {
        // Most likely out of descriptors: wait for some to come back.
        RelayLog::Write(RelayLog::Warning, "accept failed: %s", ec.message().c_str());
        AcceptLater();
        return;
    }
    boost::system::error_code aec;
    const asio::ip::tcp::endpoint remote = con->get_raw_socket().remote_endpoint(aec);
    SocketTable::Refusal why = SocketTable::Refusal::None;
    std::shared_ptr<SocketTable::Slot> slot;
    Clock::duration barred{};
    bool overRate = false;
    const std::string key = aec ? std::string() : ClientAddress::Key(remote.address());
    // A barred address, or one that connects too fast, is refused before
    // anything of it is read; a trusted proxy's clients are known only from
    // their requests.
    if (!aec && !m_clients.IsTrustedProxy(remote.address())) {
        const auto now = Clock::now();
        barred = m_penalties.BarLeft(key, now);
        overRate = barred <= Clock::duration::zero() && !m_arrivals.Take(key, now);
    }
    if (!aec && barred <= Clock::duration::zero() && !overRate) {
        std::weak_ptr<WsServer::connection_type> weak = con;
        slot = m_sockets->Admit(SocketKey(m_clients, remote.address()), [this, weak] {
            if (WsServer::connection_ptr c = weak.lock()) {
                RelayLog::Write(RelayLog::Warning, "closing the oldest connection of the address that holds the most, to make room");
                Kill(c);
            }
        }, &why);
    }
    if (!slot) {
        ++m_refusedSockets;
        if (barred > Clock::duration::zero()) {
            if (LogDue(m_lastBarredLog))
                RelayLog::Write(RelayLog::Warning, "refused connections from %s: barred for %lld s more", key.c_str(), Seconds(barred));
        } else if (overRate) {
            if (LogDue(m_lastRateLog))
                RelayLog::Write(RelayLog::Warning, "refused connections from %s: more than %g a second", key.c_str(),
                                m_options.connectionRatePerSecond);
            Offence(key, "it connects too fast");
        } else if (LogDue(m_lastRefusalLog)) {
            RelayLog::Write(RelayLog::Warning, "refused a connection: %s (%zu open)",
                            why == SocketTable::Refusal::AddressFull ? "its address holds its share" : "at the connection limit",
                            m_sockets->Open());
        }
        // Reset rather than closed in order, and the connection object, never
        // started, waits for the next socket: a flood of refusals costs little.
        boost::system::error_code ignored;
        con->get_raw_socket().set_option(asio::socket_base::linger(true, 0), ignored);
        con->get_raw_socket().close(ignored);
        Accept(con);
        return;
    } else {
        if (m_filterUsed)
            ListenerBlocklist::Detach(con->get_raw_socket().native_handle());
        con->slot = std::move(slot);
        std::weak_ptr<WsServer::connection_type> weak = con;
        con->account->onRefused = [this, weak] {
            // Said now: the library may end the connection itself before the
            // next turn, and then it is gone without a word.
            RelayLog::Write(RelayLog::Warning, "closing a connection: a large frame over the memory budget");
            // Not from inside the library's read: ended on the next turn.
            asio::post(m_io, [this, weak] {
                if (WsServer::connection_ptr c = weak.lock())
                    Kill(c);
            });
        };
        con->start();
    }
    Accept();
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
    m_acceptRetry.cancel();
    m_filterTimer.cancel();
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
    m_handshakes.Expire(now);
    m_penalties.Expire(now);
    m_arrivals.Expire(now);
    m_hub.Tick(now);
    KeepWithinBudget();
    UpdateStats();
}

void RelayServer::Impl::UpdateStats()
{
    std::lock_guard lock(m_statsMutex);
    m_stats.connections = m_hub.ConnectionCount();
    m_stats.rooms = m_hub.RoomCount();
    m_stats.pendingHandshakes = m_handshakes.Size();
    m_stats.forwarded = m_hub.ForwardedCount();
    m_stats.dropped = m_hub.DroppedCount();
    m_stats.sockets = m_sockets ? m_sockets->Open() : 0;
    m_stats.memoryBytes = m_budget->Used();
    m_stats.refusedSockets = m_refusedSockets;
}

// Requests carry one connection each (it closes after the answer), so a
// header not understood is logged at most once per connection; and no more
// than once a second in all.
std::string RelayServer::Impl::ClientKey(const WsServer::connection_ptr& con, const asio::ip::address& peer)
{
    if (!m_clients.TrustsAny())
        return ClientAddress::Key(peer);
    const ClientAddress::Choice client = m_clients.Of(peer, con->get_request_header("X-Forwarded-For"));
    if (client.source == ClientAddress::Source::HeaderMissing || client.source == ClientAddress::Source::HeaderMalformed) {
        if (LogDue(m_lastForwardedLog)) {
            RelayLog::Write(RelayLog::Warning, "a request from proxy %s %s X-Forwarded-For: counted against the proxy",
                            peer.to_string().c_str(),
                            client.source == ClientAddress::Source::HeaderMissing ? "has no" : "has an unreadable");
        }
    }
    return ClientAddress::Key(client.address);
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
    boost::system::error_code aec;
    const asio::ip::tcp::endpoint remote = con->get_raw_socket().remote_endpoint(aec);
    const std::string client = aec ? std::string() : ClientKey(con, remote.address());
    if (RefuseIfBarred(con, client))
        return;

    if (m_upload && UploadService::Handles(path)) {
        ServeUpload(con, client);
        return;
    }
    if (path == kHandshakePath || path + "/" == kHandshakePath) {
        if (method != "GET" && method != "POST") {
            con->set_status(websocketpp::http::status_code::method_not_allowed);
            return;
        }
        // The handshake takes no body; one in chunks would go unread.
        if (!con->get_request_header("Transfer-Encoding").empty()) {
            RelayLog::Write(RelayLog::Warning, "refused a handshake with a chunked body");
            con->set_status(websocketpp::http::status_code::length_required);
            return;
        }
        if (m_shuttingDown || aec) {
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
        const auto admission = m_handshakes.Add(sid, client, Clock::now());
        if (admission == HandshakePool::Admission::AddressFull)
            Offence(client, "too many handshakes pending");
        if (admission != HandshakePool::Admission::Added) {
            if (LogDue(m_lastRefusalLog)) {
                RelayLog::Write(RelayLog::Warning, "refused a handshake: %s",
                                admission == HandshakePool::Admission::AddressFull ? "its address holds its share of pending ones"
                                                                                   : "too many pending");
            }
            con->set_status(websocketpp::http::status_code::service_unavailable);
            return;
        }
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

void RelayServer::Impl::ServeUpload(const WsServer::connection_ptr& con, const std::string& client)
{
    const auto& request = con->get_request();
    boost::system::error_code aec;
    const auto local = con->get_raw_socket().local_endpoint(aec);
    UploadService::Request r;
    r.method = request.get_method();
    r.target = con->get_resource();
    r.host = request.get_header("Host");
    r.contentType = request.get_header("Content-Type");
    r.body = request.get_body();
    // The client a trusted proxy names, so that the proxy's budget is not everyone's.
    r.client = client.empty() ? std::string("?") : client;
    if (!aec) {
        const std::string ip = local.address().to_string();
        r.localAddress = (local.address().is_v6() ? "[" + ip + "]" : ip) + ":" + std::to_string(local.port());
    }
    UploadService::Response answer = m_upload->Serve(r);
    con->set_status(static_cast<websocketpp::http::status_code::value>(answer.status));
    con->replace_header("Content-Type", answer.contentType);
    for (const auto& [name, value] : answer.headers)
        con->replace_header(name, value);
    if (request.get_method() != "HEAD")
        con->set_body(answer.body);
    else
        con->replace_header("Content-Length", std::to_string(answer.body.size()));
}

bool RelayServer::Impl::OnValidate(Hdl hdl)
{
    websocketpp::lib::error_code ec;
    WsServer::connection_ptr con = m_server.get_con_from_hdl(hdl, ec);
    if (!con)
        return false;
    boost::system::error_code aec;
    const asio::ip::tcp::endpoint remote = con->get_raw_socket().remote_endpoint(aec);
    const std::string client = aec ? std::string() : ClientKey(con, remote.address());
    if (RefuseIfBarred(con, client))
        return false;
    const std::string path = PathOf(con->get_resource());
    const std::string sid = path.compare(0, kWebsocketPath.size(), kWebsocketPath) == 0 ? path.substr(kWebsocketPath.size()) : "";
    // One websocket per handshake.
    if (m_shuttingDown || sid.empty() || !m_handshakes.Take(sid, Clock::now())) {
        RelayLog::Write(RelayLog::Warning, "refused a websocket for an unknown session");
        if (!m_shuttingDown)
            Offence(client, "websockets for unknown sessions");
        con->set_status(websocketpp::http::status_code::forbidden);
        return false;
    }
    const ConnId id = m_nextId++;
    m_ids[hdl] = id;
    Peer peer;
    peer.hdl = hdl;
    peer.sid = sid;
    peer.client = client;
    peer.frameLimit = RelayHub::kSmallFrameBytes;
    peer.pings = TokenBucket::Full(m_options.pingBurst, Clock::now());
    m_peers[id] = std::move(peer);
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
        const auto code = con->get_local_close_code();
        if (code == websocketpp::close::status::message_too_big) {
            RelayLog::Write(RelayLog::Warning, "closed a connection that sent a frame over %zu bytes", m_peers[id].frameLimit);
            Offence(m_peers[id].client, "frames over their size");
        } else if (code == websocketpp::close::status::protocol_error || code == websocketpp::close::status::invalid_payload) {
            Offence(m_peers[id].client, "malformed frames");
        }
    }
    const bool opened = m_peers[id].opened;
    m_ids.erase(hdl);
    m_peers.erase(id);
    if (opened)
        m_hub.Closed(id);
    UpdateStats();
}

// Pongs are answered by the library through the same send queue as every
// other frame; here they are kept to a rate, and a peer that pings without
// reading the answers is closed rather than fed.
bool RelayServer::Impl::OnPing(Hdl hdl, const std::string&)
{
    const ConnId id = IdOf(hdl);
    websocketpp::lib::error_code ec;
    WsServer::connection_ptr con = m_server.get_con_from_hdl(hdl, ec);
    if (id == 0 || !con || !con->slot)
        return false;  // unknown, or closed already and its last pings still being read
    Peer& peer = m_peers[id];
    if (con->account->Bytes() > kMaxPongBacklog) {
        RelayLog::Write(RelayLog::Warning, "closing a connection that pings and does not read (%zu bytes waiting)",
                        con->account->Bytes());
        Offence(peer.client, "pings without reading");
        Kill(con);
        return false;
    }
    peer.pings.Refill(m_options.pingBurst, m_options.pingRatePerSecond, Clock::now());
    if (peer.pings.Take()) {
        peer.pingsRefused = 0;
        return true;
    }
    if (++peer.pingsRefused > 4 * m_options.pingBurst) {
        RelayLog::Write(RelayLog::Warning, "closing a connection that floods pings");
        Offence(peer.client, "ping floods");
        Kill(con);
    }
    return false;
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
    const auto it = m_peers.find(id);
    websocketpp::lib::error_code ec;
    if (it != m_peers.end())
        if (WsServer::connection_ptr con = m_server.get_con_from_hdl(hdl, ec))
            ApplyFrameLimit(id, it->second, con);
}

// The library refuses a frame over this from its header on, before it reserves
// or reads anything of it.
void RelayServer::Impl::ApplyFrameLimit(ConnId id, Peer& peer, const WsServer::connection_ptr& con)
{
    const size_t limit = m_hub.FrameLimit(id);
    if (limit != peer.frameLimit) {
        peer.frameLimit = limit;
        con->set_max_message_size(limit);
    }
}

void RelayServer::Impl::Send(ConnId conn, const std::string& frame)
{
    const auto it = m_peers.find(conn);
    if (it == m_peers.end())
        return;
    websocketpp::lib::error_code ec;
    WsServer::connection_ptr con = m_server.get_con_from_hdl(it->second.hdl, ec);
    if (!con || !con->slot || con->get_state() != websocketpp::session::state::open)
        return;
    if (con->account->Bytes() > m_options.maxBacklogBytes) {
        RelayLog::Write(RelayLog::Warning, "closing a connection that does not read (%zu bytes waiting)", con->account->Bytes());
        Kill(con);
        return;
    }
    con->account->sending = true;
    con->send(frame, websocketpp::frame::opcode::text);
    con->account->sending = false;
    if (m_budget->Over())
        KeepWithinBudget();
}

// Over the budget, the peers that hold the most are closed until it is kept.
// A closed peer's memory comes back as soon as the library lets go of its
// frames, which for a peer cut off is at once.
void RelayServer::Impl::KeepWithinBudget()
{
    while (m_budget->Over()) {
        WsServer::connection_ptr greediest;
        websocketpp::lib::error_code ec;
        for (const auto& [id, peer] : m_peers) {
            WsServer::connection_ptr con = m_server.get_con_from_hdl(peer.hdl, ec);
            if (con && con->get_state() != websocketpp::session::state::closed && con->slot
                && (!greediest || con->account->Bytes() > greediest->account->Bytes()))
                greediest = con;
        }
        if (!greediest)
            return;
        RelayLog::Write(RelayLog::Warning, "closing the connection that holds the most memory (%zu bytes; %zu in all)",
                        greediest->account->Bytes(), m_budget->Used());
        const size_t before = m_budget->Used();
        Kill(greediest);
        if (m_budget->Used() >= before)
            return;  // its memory comes back later; the next check goes on
    }
}

// Ends a connection at once, without a close handshake: for peers that do not
// read, a close frame would only queue behind what they do not read. Its
// pending reads and writes end with an error, and the library lets it go.
void RelayServer::Impl::Kill(const WsServer::connection_ptr& con)
{
    con->slot.reset();
    boost::system::error_code ignored;
    con->get_raw_socket().cancel(ignored);
    con->get_raw_socket().shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
}

void RelayServer::Impl::Offence(ConnId conn, const char* what, bool flooding)
{
    const auto it = m_peers.find(conn);
    if (it == m_peers.end())
        return;
    Offence(it->second.client, what);
    if (!flooding)
        return;
    websocketpp::lib::error_code ec;
    if (WsServer::connection_ptr con = m_server.get_con_from_hdl(it->second.hdl, ec))
        Kill(con);
}

void RelayServer::Impl::Offence(const std::string& client, const char* what)
{
    if (client.empty() || m_unbarred.count(client))
        return;
    const Clock::duration bar = m_penalties.Offence(client, Clock::now());
    if (bar <= Clock::duration::zero())
        return;
    RelayLog::Write(RelayLog::Warning, "barring %s for %lld s: its connections keep breaking the rules (the last: %s)",
                    client.c_str(), Seconds(bar), what);
    ScheduleFilter(std::max(Clock::now(), m_lastFilter + kFilterGap));
}

void RelayServer::Impl::ScheduleFilter(Clock::time_point when)
{
    if (m_listener < 0 || m_shuttingDown || when >= m_filterDue)
        return;
    m_filterDue = when;
    m_filterTimer.expires_at(when);
    m_filterTimer.async_wait([this](const boost::system::error_code& e) {
        if (!e && !m_shuttingDown)
            UpdateFilter();
    });
}

// The filter holds the barred addresses until the first of their bars ends,
// then it is made anew. The refusal at accept stays: for the addresses that
// did not fit and the connections made before the filter.
void RelayServer::Impl::UpdateFilter()
{
    const auto now = Clock::now();
    m_filterDue = Clock::time_point::max();
    m_lastFilter = now;
    std::vector<ListenerBlocklist::Network> networks;
    std::vector<Clock::time_point> ends;
    for (const PenaltyBox::Bar& bar : m_penalties.Bars(now)) {
        ListenerBlocklist::Network network;
        if (ListenerBlocklist::Parse(bar.address, network)) {
            networks.push_back(network);
            ends.push_back(bar.until);
        }
    }
    std::string error;
    const int taken = ListenerBlocklist::Apply(m_listener, networks, &error);
    if (taken < 0) {
        if (LogDue(m_lastFilterLog))
            RelayLog::Write(RelayLog::Warning, "cannot filter barred addresses on the listening socket: %s", error.c_str());
        return;
    }
    if (taken > 0) {
        m_filterUsed = true;
        ScheduleFilter(*std::min_element(ends.begin(), ends.begin() + taken));
    }
}

// Requests reach here from a barred address only through a trusted proxy, or
// on a connection accepted before the bar began.
bool RelayServer::Impl::RefuseIfBarred(const WsServer::connection_ptr& con, const std::string& client)
{
    const Clock::duration left = client.empty() ? Clock::duration::zero() : m_penalties.BarLeft(client, Clock::now());
    if (left <= Clock::duration::zero())
        return false;
    if (LogDue(m_lastBarredLog))
        RelayLog::Write(RelayLog::Warning, "refused requests from %s: barred for %lld s more", client.c_str(), Seconds(left));
    con->set_status(websocketpp::http::status_code::too_many_requests);
    con->replace_header("Retry-After", std::to_string(Seconds(left)));
    return true;
}

void RelayServer::Impl::Close(ConnId conn)
{
    const auto it = m_peers.find(conn);
    if (it == m_peers.end())
        return;
    websocketpp::lib::error_code ec;
    WsServer::connection_ptr con = m_server.get_con_from_hdl(it->second.hdl, ec);
    if (con && con->slot)  // else cut off already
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
