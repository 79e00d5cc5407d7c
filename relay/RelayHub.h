#pragma once
// The relay's rooms and the socket.io packet handling of every connection,
// free of sockets: the server feeds it frames and carries out what it sends.
//
// Roles, decided by a connection's first event on "/navi":
//   "create" [room, null]   -> desktop; the room id must be the connection's own sid
//   "join"   [room, token?] -> phone of that room (one at a time)
// Desktop: "dismiss_guest" [room], "dismiss" [room], only for its own room;
//          "ping" [text] -> its room's phone as "ping" [text], so that the desktop
//          can time the link through a phone that answers;
//          "ink" [room, "#rrggbb"] -> its room's phone as "ink" ["#rrggbb"], now
//          and to every phone that joins later (the page draws in that colour).
// Phone:   "msg" [request] -> forwarded to the room's desktop as "msg", in order.
// The desktop hears "notify" [{"type":"guest_status","online":...}] when a phone
// joins or leaves by itself; a phone hears "joined" [token], "refused" [reason],
// "dismissed" [reason].
#include "relay/PhoneMsgScanner.h"
#include "relay/RelaySink.h"
#include "relay/TokenBucket.h"

#include <chrono>
#include <json/value.h>
#include <string>
#include <string_view>
#include <unordered_map>

namespace qn::relay {

class RelayHub {
public:
    using Clock = std::chrono::steady_clock;

    struct Limits {
        Clock::duration heartbeatInterval = std::chrono::seconds(25);
        // Silence longer than this (no packet at all) ends a connection.
        Clock::duration idleTimeout = std::chrono::seconds(85);
        // A connection that has not created or joined a room, or that has
        // sent nothing but heartbeats, is idle after these.
        Clock::duration idleWithoutRoom = std::chrono::seconds(30);
        Clock::duration heartbeatsOnly = std::chrono::hours(1);
        // Token bucket for the requests of one phone.
        double phoneBurst = 200;
        double phoneRatePerSecond = 50;
        // Token buckets for every frame of every connection, in frames and in
        // bytes, taken before anything is parsed.
        double frameBurst = 400;
        double frameRatePerSecond = 100;
        double byteBurst = 1 << 20;
        double byteRatePerSecond = 256 << 10;
        // Frames dropped in a row over those buckets before the connection is closed.
        unsigned floodCloseAfter = 1600;
        // Client heartbeats: every client sends one now and then (the phone
        // page every 5 s at the most); a connection that sends them faster
        // than this is flooding and closed.
        double heartbeatBurst = 3;
        double heartbeatRatePerSecond = 0.5;
        // Joins refused before the connection is closed (room ids are not for guessing).
        unsigned maxFailedJoins = 8;
    };

    static constexpr size_t kMaxPingBytes = 64;
    // The largest frame a connection may send: a phone's penwork needs more
    // than any other packet, which all stay small.
    static constexpr size_t kPhoneFrameBytes = 256 << 10;
    static constexpr size_t kSmallFrameBytes = 4096;

    RelayHub(RelaySink& sink, Limits limits);
    explicit RelayHub(RelaySink& sink) : RelayHub(sink, Limits{}) {}

    void Opened(ConnId conn, const std::string& sid, Clock::time_point now);
    void Frame(ConnId conn, std::string_view text, Clock::time_point now);
    void Closed(ConnId conn);
    // Heartbeats and idle connections; the server calls it about once a second.
    void Tick(Clock::time_point now);

    // What the next frame of the connection may weigh.
    size_t FrameLimit(ConnId conn) const;

    size_t ConnectionCount() const { return m_conns.size(); }
    size_t RoomCount() const { return m_rooms.size(); }
    bool RoomHasPhone(const std::string& room) const;
    unsigned long long ForwardedCount() const { return m_forwarded; }
    unsigned long long DroppedCount() const { return m_dropped; }
    // Off: every phone request goes through the JSON tree, the reference that
    // tests and the benchmark hold the scanner against.
    void SetFastPath(bool on) { m_fastPath = on; }

private:
    enum class Role { None, Desktop, Phone };

    struct Conn {
        std::string sid;
        Role role = Role::None;
        std::string room;
        bool navi = false;
        bool closing = false;
        Clock::time_point lastSeen;
        Clock::time_point lastEvent;  // the last packet that was not a heartbeat
        Clock::time_point lastHeartbeat;
        TokenBucket requests;  // a phone's requests
        TokenBucket frames;    // every frame, counted
        TokenBucket bytes;     // every frame, weighed
        TokenBucket heartbeats;
        unsigned overRate = 0;  // frames dropped in a row over the buckets
        unsigned failedJoins = 0;
    };

    struct Room {
        ConnId desktop = 0;
        ConnId phone = 0;  // 0: none
        std::string resumeToken;
        std::string ink;  // "#rrggbb", or empty: the page's own colour
    };

    void Event(ConnId id, Conn& conn, const std::string& name, const Json::Value& args, Clock::time_point now);
    void Create(ConnId id, Conn& conn, const Json::Value& args);
    void Join(ConnId id, Conn& conn, const Json::Value& args);
    void DismissGuest(ConnId id, Conn& conn, const Json::Value& args);
    void Dismiss(ConnId id, Conn& conn, const Json::Value& args);
    void Ping(ConnId id, Conn& conn, const Json::Value& args);
    void Ink(ConnId id, Conn& conn, const Json::Value& args);
    void Forward(ConnId id, Conn& conn, const Json::Value& args, Clock::time_point now);
    bool TakeToken(ConnId id, Conn& conn, Clock::time_point now);
    bool TakeFrameTokens(ConnId id, Conn& conn, size_t bytes, Clock::time_point now);
    bool PreCheckEvent(ConnId id, Conn& conn, std::string_view data);
    void RefuseJoin(ConnId id, Conn& conn, const char* what, const char* reason);

    bool OwnsRoom(ConnId id, const Conn& conn, const Json::Value& args, const char* what);
    void SendEvent(ConnId conn, std::string_view name, const Json::Value& args);
    void Refuse(ConnId conn, const char* reason);
    void DropPhone(Room& room, const char* reason);
    void EndRoom(const std::string& roomId, const char* reason);
    void Drop(ConnId id, const Conn& conn, const char* what, const std::string& detail = {});
    void CloseConn(ConnId id);
    void CloseOffender(ConnId id, const Conn& conn, const char* why, bool flooding);

    RelaySink& m_sink;
    Limits m_limits;
    std::unordered_map<ConnId, Conn> m_conns;
    std::unordered_map<std::string, Room> m_rooms;
    unsigned long long m_forwarded = 0;
    unsigned long long m_dropped = 0;
    bool m_fastPath = true;
    PhoneMsgScanner m_scanner;
    std::string m_frame;  // the forwarded frame, its capacity reused
};

} // namespace qn::relay
