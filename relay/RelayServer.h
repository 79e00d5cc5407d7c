#pragma once
// The relay server: socket.io protocol 1 over websocket (handshake at
// "/socket.io/1/", websocket at "/socket.io/1/websocket/<sid>", endpoint
// "/navi"), the phone page at "/imetools/letter/" and, when asked for, the
// picture upload service with the share page (UploadService), all on one port.
// One network thread runs everything; this header keeps websocketpp out of its
// users.
#include "relay/PenaltyBox.h"
#include "relay/RelayHub.h"
#include "relay/UploadService.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qn::relay {

class RelayServer {
public:
    struct Options {
        RelayHub::Limits limits;
        // Heartbeat timeout announced in the handshake ("<sid>:60:60:websocket").
        int heartbeatTimeoutSeconds = 60;
        int closeTimeoutSeconds = 60;
        // A handshake's sid must be used for a websocket within this time.
        std::chrono::seconds handshakeLifetime{10};
        std::chrono::milliseconds tickPeriod{1000};
        // Open sockets (plain HTTP and websockets); always kept below the
        // process's descriptor limit. One client address holds at most its share.
        size_t maxConnections = 20000;
        size_t maxConnectionsPerAddress = 1024;
        size_t maxPendingHandshakes = 20000;
        size_t maxPendingPerAddress = 256;
        // New connections of one client address (not a trusted proxy's own).
        double connectionBurst = 40;
        double connectionRatePerSecond = 20;
        // Memory of the frames being received and waiting to be sent, over all
        // connections: past it large frames are refused and the peers that hold
        // the most are closed.
        size_t memoryBudgetBytes = 64 << 20;
        // A peer that does not read what it is sent is closed past this backlog
        // (real bytes, with each message's own cost).
        size_t maxBacklogBytes = 4 << 20;
        // Websocket pings answered per second and at once; a peer that keeps
        // pinging beyond them, or that does not read its pongs, is closed.
        double pingRatePerSecond = 2;
        double pingBurst = 16;
        // Client addresses whose connections keep breaking the rules are
        // refused for a while (a trusted proxy's clients by their forwarded
        // address, the proxy itself never).
        PenaltyBox::Rules penalties;
        // Reverse proxies (addresses) whose X-Forwarded-For names the client
        // that shares count against; their own sockets count only against
        // the total.
        std::vector<std::string> trustedProxies;
        // Empty: the built-in phone page.
        std::string pageFolder;
        // The picture upload service and share page; off while its store folder is empty.
        UploadService::Options upload;
    };

    struct Stats {
        size_t connections = 0;
        size_t rooms = 0;
        size_t pendingHandshakes = 0;
        size_t sockets = 0;
        size_t memoryBytes = 0;
        size_t connectionLimit = 0;  // as applied: below the descriptor limit
        unsigned long long refusedSockets = 0;  // at accept: no place, or a barred address
        unsigned long long forwarded = 0;
        unsigned long long dropped = 0;
    };

    RelayServer();
    explicit RelayServer(Options options);
    ~RelayServer();  // Stop()
    RelayServer(const RelayServer&) = delete;
    RelayServer& operator=(const RelayServer&) = delete;

    // Listens on address ("0.0.0.0", "127.0.0.1", "::1", ...) and port (0: a free
    // port) and starts the network thread. False with error filled on failure.
    // A server is started once; a stopped one is not started again.
    bool Start(const std::string& address, std::uint16_t port, std::string* error = nullptr);
    // The port listened on (the chosen one when 0 was asked for); 0 before Start.
    std::uint16_t Port() const;
    bool IsRunning() const;
    // Closes every connection (peers get a close frame), waits for them at most
    // one second, then ends the network thread and joins it. Safe to call twice.
    void Stop();
    // Counts as of the last network-thread event.
    Stats GetStats() const;

private:
    class Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace qn::relay
